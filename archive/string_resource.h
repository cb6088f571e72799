// Reader of the STR0 message tables carried as named binary resources.
#pragma once

#include <cstdint>
#include <string>

#include "platform/exception.h"
#include "platform/object.h"
#include "platform/resources.h"
#include "platform/sync.h"

class EStringResourceError : public Exception {
public:
  using Exception::Exception;
};

#pragma pack(push, 1)
struct TIndexRec {
  int32_t id;
  int32_t offset;  // from the first byte of the resource
  int32_t length;  // in UTF-16 code units
};
#pragma pack(pop)
static_assert(sizeof(TIndexRec) == 12);

inline constexpr char ResID[4] = {'S', 'T', 'R', '0'};

class TAbStringResource : public TObject {
public:
  TAbStringResource(TModuleHandle instance, const std::string& resourceName);
  ~TAbStringResource() override;

  void ChangeResource(TModuleHandle instance, const std::string& resourceName);
  // The text in the ANSI code page, or empty when the id is missing.
  std::string GetString(int32_t ident);
  char* GetAsciiZ(int32_t ident, char* buffer, int32_t bufferSize);
  char16_t* GetWideChar(int32_t ident, char16_t* buffer, int32_t bufferChars);

private:
  void srOpenResource(TModuleHandle instance, const std::string& resourceName);
  void srLoadResource(TModuleHandle instance, const std::string& resourceName);
  void srCloseResource();
  void srLock();
  void srUnLock();
  void srLeaveLookup() { lookup_.Leave(); }
  const TIndexRec* srFindIdent(int32_t ident) const;
  const char16_t* srText(const TIndexRec& rec) const;

  bool raiseOnMissing_ = false;
  TResourceData handle_ = nullptr;
  const uint8_t* locked_ = nullptr;
  // Lookups lock and unlock the resource and so change locked_: one reader at a time, for the
  // workers of a tool that raise messages at once.
  TRTLCriticalSection lookup_;
  uint32_t size_ = 0;
};

// The reader's own five messages, and the archive layer's message table.
extern TAbStringResource* SrMgrStrings;
extern TAbStringResource* AbStrRes;

// Start-up and shut-down of the two global readers, in dependency order. Create raises
// EStringResourceError when a table cannot be opened.
void AbCreateStringResources();
void AbFreeStringResources();

// Creates the readers for the life of a scope (a program's main).
class TAbStringResourcesScope {
public:
  TAbStringResourcesScope() { AbCreateStringResources(); }
  ~TAbStringResourcesScope() { AbFreeStringResources(); }
  TAbStringResourcesScope(const TAbStringResourcesScope&) = delete;
  TAbStringResourcesScope& operator=(const TAbStringResourcesScope&) = delete;
};
