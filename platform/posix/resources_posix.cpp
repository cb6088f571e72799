/*
 * Looks resources up in tables of blobs linked into the executable, so a found resource is simply
 * a pointer to its table entry. FindRcData yields that pointer, LoadRcData passes it on unchanged,
 * and SizeofRcData and LockRcData read the size and the bytes out of it. Nothing is allocated on
 * the way, so FreeRcData has nothing to release.
 */
#include "platform/resources.h"

#include <cstring>

#include "platform/posix/embedded_resources.h"

namespace {

// A non-null module handle for "this executable".
int mainModule;

}  // namespace

TModuleHandle MainInstance() { return &mainModule; }

TModuleHandle FindResourceHInstance(TModuleHandle instance) { return instance; }

TResourceInfo FindRcData(TModuleHandle module, const char* name) {
  if (module == nullptr) return nullptr;
  const TEmbeddedResource* table = kEmbeddedResources;
  uint32_t count = kEmbeddedResourceCount;
  // A handle that is neither null nor MainInstance() is cast unchecked, so it must really point to
  // a TEmbeddedModule.
  if (module != MainInstance()) {
    const auto* other = static_cast<const TEmbeddedModule*>(module);
    table = other->resources;
    count = other->count;
  }
  for (uint32_t i = 0; i < count; ++i)
    if (std::strcmp(table[i].name, name) == 0) return const_cast<TEmbeddedResource*>(&table[i]);
  return nullptr;
}

TResourceData LoadRcData(TModuleHandle /*module*/, TResourceInfo info) { return info; }

uint32_t SizeofRcData(TModuleHandle /*module*/, TResourceInfo info) {
  return info != nullptr ? static_cast<const TEmbeddedResource*>(info)->size : 0;
}

const void* LockRcData(TResourceData data) {
  return data != nullptr ? static_cast<const TEmbeddedResource*>(data)->data : nullptr;
}

bool UnlockRcData(TResourceData /*data*/) { return false; }

void FreeRcData(TResourceData /*data*/) {}
