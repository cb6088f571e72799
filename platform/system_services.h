// The outside programs and windows the installer deals with, as whole tasks: start a program
// and learn when it ends, find a top-level window and ask it to close, pause.
#pragma once

#include <cstdint>
#include <string>

using TProcessId = int32_t;
inline constexpr TProcessId kNoProcess = -1;

// Starts the program at its full path as its own process: the path is the application name
// and, quoted, the whole command line, so nothing is looked up on a search path. The
// installer's environment, current directory and inheritable handles; no window state forced.
// Returns the process id, or kNoProcess.
TProcessId StartProgram(const std::string& path);

enum class TProcessState : uint8_t { Running, Ended, Unknown };

// Whether the process has ended and, once it has, its exit code. Unknown when the process
// cannot be asked about (it never started, or is not ours to open).
TProcessState QueryProcess(TProcessId pid, uint32_t& exitCode);
// Waits up to ms milliseconds, returning early when a message arrives for this thread or the
// process ends.
void WaitForProcessOrMessage(TProcessId pid, uint32_t ms);

using TWindowId = intptr_t;

// The top-level window of that class and title, or 0.
TWindowId FindTopWindow(const std::string& className, const std::string& title);
bool WindowExists(TWindowId window);
// Posts WM_CLOSE to the window; the answer is not waited for.
void PostCloseMessage(TWindowId window);

// A plain pause of the calling thread: no messages are handled meanwhile.
void Pause(uint32_t ms);

// The system's Windows directory, without a trailing backslash; empty when unknown.
std::string WindowsDirectory();
// The temporary directory as the system gives it (ending in a backslash), or empty when the
// system gives none.
std::string SystemTempPath();
