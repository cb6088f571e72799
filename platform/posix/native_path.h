// The POSIX boundary: Windows-form ANSI names to native UTF-8 paths and back.
#pragma once

#include <string>

std::string ToNativePath(const std::string& windowsName);
std::string FromNativePath(const std::string& nativePath);
// Records errno as the Windows error number it stands for.
void SetLastOSErrorFromErrno();
