// Named binary (RCDATA) resources of a module. On Windows these are the executable's resources;
// on POSIX each executable links a table of embedded blobs under the same names.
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

#ifndef _WIN32
// The table an executable links on POSIX (generated at build time).
struct TEmbeddedResource {
  const char* name;
  const unsigned char* data;
  uint32_t size;
};
extern const TEmbeddedResource kEmbeddedResources[];
extern const uint32_t kEmbeddedResourceCount;

// A module handle other than MainInstance() points at one of these: a table of blobs that a
// test or a fuzz target holds in memory, looked up as the executable's own are.
struct TEmbeddedModule {
  const TEmbeddedResource* resources;
  uint32_t count;
};
#endif
