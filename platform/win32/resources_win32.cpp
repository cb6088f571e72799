/*
 * Thin wrappers over the Win32 calls for raw data resources. FindRcData locates an entry by name,
 * and its result feeds both SizeofRcData and LoadRcData; LockRcData then turns the loaded handle
 * into a pointer to the bytes.
 */
#include "platform/resources.h"

#include "platform/win32/win32_api.h"

TModuleHandle MainInstance() { return GetModuleHandleA(nullptr); }

TModuleHandle FindResourceHInstance(TModuleHandle instance) { return instance; }

TResourceInfo FindRcData(TModuleHandle module, const char* name) {
  return FindResourceA(static_cast<HMODULE>(module), name, MAKEINTRESOURCEA(10));  // RT_RCDATA
}

TResourceData LoadRcData(TModuleHandle module, TResourceInfo info) {
  return LoadResource(static_cast<HMODULE>(module), static_cast<HRSRC>(info));
}

uint32_t SizeofRcData(TModuleHandle module, TResourceInfo info) {
  return SizeofResource(static_cast<HMODULE>(module), static_cast<HRSRC>(info));
}

// The pointer carries no length and the data need not end in a NUL, so the size must come from
// SizeofRcData.
const void* LockRcData(TResourceData data) { return LockResource(static_cast<HGLOBAL>(data)); }

// A resource needs no unlocking on Win32; the call answers false as UnlockResource does.
bool UnlockRcData(TResourceData /*data*/) { return false; }

void FreeRcData(TResourceData data) { FreeResource(static_cast<HGLOBAL>(data)); }
