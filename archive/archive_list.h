// The entries of one archive, in archive order, with a hash table over their stored names.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "archive/archive_item.h"
#include "platform/lists.h"
#include "platform/object.h"

class TAbArchiveList : public TObject {
public:
  // A prime, so that the chains do not follow the low bits of the hash.
  static constexpr int32_t HashSize = 1021;

  TAbArchiveList() = default;
  // Frees the item list, never the entries: they belong to the archive.
  ~TAbArchiveList() override = default;

  // Links Item at the head of its chain and appends it; returns its index. Equal names are
  // accepted.
  int32_t Add(TAbArchiveItem* item);
  // The same for an entry whose GetFileName answers fileName, which the caller has at hand.
  int32_t Add(TAbArchiveItem* item, const std::string& fileName);
  // The same again, with its name's chain (GenerateHash) worked out already.
  int32_t AddHashed(TAbArchiveItem* item, int32_t hash);
  // The index of the entry with that stored name (the one added last among equals), or -1.
  int32_t Find(const std::string& fileName) const;
  // Raise EListError for an index outside 0 to count - 1.
  TAbArchiveItem* Get(int32_t index) const;
  // Frees the entry at Index and puts Item in its place (Item itself there is only refiled).
  void Put(int32_t index, TAbArchiveItem* item);
  // Unlinks and frees the entry at Index; the entries behind it move down by one.
  void Delete(int32_t index);
  int32_t GetCount() const { return list_.Count(); }
  // Changes only the length of the item list; new positions hold null.
  void SetCount(int32_t count);
  // Empties the list and the chains without freeing the entries.
  void Clear();
  // True when an entry of that name exists whose action is not aaDelete.
  bool IsActiveDupe(const std::string& fileName) const;
  // The chain of a name: the ELF hash of its ANSI upper case, mod 1021.
  static int32_t GenerateHash(const std::string& name);

private:
  // Takes the entry out of whatever chain holds it.
  void Unlink(TAbArchiveItem* item);

  TList list_;
  std::array<TAbArchiveItem*, HashSize> hashTable_{};
};
