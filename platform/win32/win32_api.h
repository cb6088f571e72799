// The one way into <windows.h>. Only files of platform/win32/ include this header. It asks for
// the slim header set and removes the A/W macros whose names our class library also uses.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef STRICT
#define STRICT
#endif

#include <windows.h>

// Our names; call the A functions explicitly where the system's are meant.
#undef DeleteFile
#undef CreateDirectory
#undef RemoveDirectory
#undef GetCurrentDirectory
#undef GetTempPath
#undef FindResource
#undef MessageBox
#undef GetObject
#undef SendMessage
#undef PostMessage
#undef GetClassName
#undef GetWindowText
#undef SetWindowText
#undef CreateWindow
#undef CopyFile
#undef MoveFile
#undef GetMessage
#undef DispatchMessage
#undef ERROR
#undef near
#undef far
