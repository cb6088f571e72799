// The terminal of an interactive command-line tool: whether standard error shows on one, how
// wide it is, and reading a password from it without echo.
#pragma once

#include <cstdint>
#include <string>

// Standard error is a terminal (a console on Windows).
bool StdErrIsTerminal();
// Columns of the terminal behind standard error; 80 when it cannot be asked.
int32_t TerminalWidth();
// Writes Prompt to the terminal and reads one line from it with echo off; the line end is not
// part of Password. False when the process has no terminal to ask on.
bool ReadTerminalPassword(const std::string& Prompt, std::string& Password);
