#include "archive/archive_list.h"

#include <cstring>

#include "platform/codepage.h"

int32_t TAbArchiveList::GenerateHash(const std::string& name) {
  // Every entry is hashed once as the directory loads: a name of common length is folded on
  // the stack.
  char buffer[512];
  std::string folded;
  const char* upper = buffer;
  if (name.size() <= sizeof buffer) {
    std::memcpy(buffer, name.data(), name.size());
    AnsiUpperCaseBuffer(buffer, name.size());
  } else {
    folded = AnsiUpperCase(name);
    upper = folded.data();
  }
  uint32_t h = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    h = (h << 4) + static_cast<uint8_t>(upper[i]);
    const uint32_t g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return static_cast<int32_t>(h % HashSize);
}

int32_t TAbArchiveList::Add(TAbArchiveItem* item) { return Add(item, item->GetFileName()); }

int32_t TAbArchiveList::Add(TAbArchiveItem* item, const std::string& fileName) {
  return AddHashed(item, GenerateHash(fileName));
}

int32_t TAbArchiveList::AddHashed(TAbArchiveItem* item, int32_t hash) {
  item->SetNextItem(hashTable_[size_t(hash)]);
  hashTable_[size_t(hash)] = item;
  return list_.Add(item);
}

int32_t TAbArchiveList::Find(const std::string& fileName) const {
  for (TAbArchiveItem* p = hashTable_[size_t(GenerateHash(fileName))]; p != nullptr;
       p = p->GetNextItem())
    if (CompareText(p->GetFileName(), fileName) == 0) return list_.IndexOf(p);
  return -1;
}

bool TAbArchiveList::IsActiveDupe(const std::string& fileName) const {
  for (TAbArchiveItem* p = hashTable_[size_t(GenerateHash(fileName))]; p != nullptr;
       p = p->GetNextItem())
    if (CompareText(p->GetFileName(), fileName) == 0 && p->GetAction() != aaDelete) return true;
  return false;
}

TAbArchiveItem* TAbArchiveList::Get(int32_t index) const {
  return static_cast<TAbArchiveItem*>(list_.Get(index));
}

void TAbArchiveList::Unlink(TAbArchiveItem* item) {
  // Its name's chain first; an entry renamed since it was linked is looked for in every chain,
  // so that no chain is left pointing at a freed entry.
  const int32_t first = GenerateHash(item->GetFileName());
  for (int32_t n = 0; n < HashSize; ++n) {
    const size_t h = size_t((first + n) % HashSize);
    TAbArchiveItem* prev = nullptr;
    for (TAbArchiveItem* p = hashTable_[h]; p != nullptr; prev = p, p = p->GetNextItem()) {
      if (p != item) continue;
      if (prev == nullptr)
        hashTable_[h] = p->GetNextItem();
      else
        prev->SetNextItem(p->GetNextItem());
      item->SetNextItem(nullptr);
      return;
    }
  }
}

void TAbArchiveList::Delete(int32_t index) {
  TAbArchiveItem* item = Get(index);
  if (item != nullptr) {
    Unlink(item);
    delete item;
  }
  list_.Delete(index);
}

void TAbArchiveList::Put(int32_t index, TAbArchiveItem* item) {
  TAbArchiveItem* old = Get(index);
  if (old != nullptr) {
    Unlink(old);
    // Putting an entry back in its own place only files it again under its name: freeing it
    // would leave the list holding a freed entry.
    if (old != item) delete old;
  }
  if (item != nullptr) {
    const int32_t h = GenerateHash(item->GetFileName());
    item->SetNextItem(hashTable_[size_t(h)]);
    hashTable_[size_t(h)] = item;
  }
  list_.Put(index, item);
}

void TAbArchiveList::SetCount(int32_t count) {
  if (count < 0) RaiseListIndexError(count);
  while (list_.Count() > count) list_.Delete(list_.Count() - 1);
  while (list_.Count() < count) list_.Add(nullptr);
}

void TAbArchiveList::Clear() {
  // The entries are not touched: their owner may have freed them already.
  list_.Clear();
  hashTable_.fill(nullptr);
}
