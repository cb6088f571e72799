// Named binary (RCDATA) resources of a module. On Windows these are the executable's resources;
// on POSIX each executable links a table of embedded blobs under the same names
// (platform/posix/embedded_resources.h).
#pragma once

#include <cstdint>

using TModuleHandle = void*;
using TResourceInfo = void*;  // what FindResource answers
using TResourceData = void*;  // what LoadResource answers

TModuleHandle MainInstance();
TModuleHandle FindResourceHInstance(TModuleHandle instance);
// RT_RCDATA resource of that name, or null.
TResourceInfo FindRcData(TModuleHandle module, const char* name);
TResourceData LoadRcData(TModuleHandle module, TResourceInfo info);
uint32_t SizeofRcData(TModuleHandle module, TResourceInfo info);
const void* LockRcData(TResourceData data);
// Answers false, as the Windows call does on success.
bool UnlockRcData(TResourceData data);
void FreeRcData(TResourceData data);
