// Ordered lists of the class library: pointers and strings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/object.h"

// An ordered list of untyped pointers; it owns none of them.
class TList : public TObject {
public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  void* Get(int32_t index) const;
  void Put(int32_t index, void* item);
  int32_t Add(void* item);
  void Insert(int32_t index, void* item);
  void Delete(int32_t index);
  int32_t IndexOf(const void* item) const;
  int32_t Remove(const void* item);
  void Clear() { items_.clear(); }

private:
  std::vector<void*> items_;
};

class TStringList : public TObject {
public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  const std::string& Get(int32_t index) const;
  void Put(int32_t index, std::string value);
  int32_t Add(std::string value);
  void Insert(int32_t index, std::string value);
  void Delete(int32_t index);
  int32_t IndexOf(const std::string& value) const;  // case-insensitive, as CompareText
  void Clear() { items_.clear(); }
  const std::vector<std::string>& Items() const { return items_; }

private:
  std::vector<std::string> items_;
};

[[noreturn]] void RaiseListIndexError(int32_t index);
