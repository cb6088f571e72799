// The table of embedded blobs that each POSIX executable links (generated at build time by
// tools/gen/embed_resources.py); the POSIX resource functions look names up in it.
#pragma once

#include <cstdint>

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
