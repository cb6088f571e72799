// Windows paths, file names and wildcard masks of the archive layer. Positions count from 1.
#pragma once

#include <cstdint>
#include <string>

#include "platform/lists.h"

enum TAbPathType : uint8_t { ptNone = 0, ptRelative = 1, ptAbsolute = 2 };

bool AbFileMatch(std::string fileName, std::string fileMask);
bool AbPatternMatch(const std::string& source, int32_t sourcePos, const std::string& pattern,
                    int32_t patternPos);
void AbUnfixName(std::string& fileName);
void AbParseFileName(std::string fileSpec, std::string& drive, std::string& path,
                     std::string& name);
int32_t AbFindNthSlash(const std::string& path, int32_t n);
bool AbDirectoryExists(const std::string& directory);
// Creates every missing level; raises EInOutError when one cannot be created.
void AbCreateDirectory(const std::string& directory);
std::string AbAddBackSlash(const std::string& path);
TAbPathType AbGetPathType(const std::string& path);
// Appends the directory names of path to subPaths (a leading backslash gives an empty first one).
void AbParsePath(std::string path, TStringList& subPaths);
void AbStripDots(std::string& fileName);
void AbStripDrive(std::string& fileName);
void AbIncFilename(std::string& fileName, uint16_t value);
// The stored path that extraction may use below the base directory, in backslash form: the
// drive or UNC prefix, leading backslashes, empty components and every component of dots (and
// spaces) only, such as . and .., are dropped. When the name's last component is dropped, the
// result ends with a backslash (it names no file) or is empty. Every other component is made a
// plain file name: colons (streams) become '_', trailing dots and spaces go, and a device name
// (CON, aux.txt, COM1, LPT1.log, CONIN$) gets a leading '_'. The one place that decides whether
// a stored name stays inside the base directory and names files only.
std::string AbSafeStoredPath(const std::string& storedName);
// The same, component by component on every name: what the quick answer for names that need
// no change is held to.
std::string AbSafeStoredPathReference(const std::string& storedName);
