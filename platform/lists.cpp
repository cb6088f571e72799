/*
 * Two lists over vectors, one of untyped pointers and one of strings, that check an index before
 * using it and raise EListError when it is out of range. Searches answer -1 when nothing matches.
 * The pointer list does not own its items: deleting an entry leaves the object it points to alone.
 */
#include "platform/lists.h"

#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/format.h"

void RaiseListIndexError(int32_t index) { throw EListError(Format(SListIndexError, {index})); }

void* TList::Get(int32_t index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  return items_[size_t(index)];
}

void TList::Put(int32_t index, void* item) {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  items_[size_t(index)] = item;
}

int32_t TList::Add(void* item) {
  items_.push_back(item);
  return Count() - 1;
}

void TList::Insert(int32_t index, void* item) {
  // An index equal to Count is allowed here and appends.
  if (index < 0 || index > Count()) RaiseListIndexError(index);
  items_.insert(items_.begin() + index, item);
}

// Later items move down by one, so a loop that deletes while counting upwards would skip the next
// item.
void TList::Delete(int32_t index) {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  items_.erase(items_.begin() + index);
}

int32_t TList::IndexOf(const void* item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == item) return int32_t(i);
  return -1;
}

// Takes out the first match only, leaving duplicates, and answers the index it had, or -1.
int32_t TList::Remove(const void* item) {
  const int32_t index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

const std::string& TStringList::Get(int32_t index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  return items_[size_t(index)];
}

void TStringList::Put(int32_t index, std::string value) {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  items_[size_t(index)] = std::move(value);
}

int32_t TStringList::Add(std::string value) {
  items_.push_back(std::move(value));
  return Count() - 1;
}

void TStringList::Insert(int32_t index, std::string value) {
  if (index < 0 || index > Count()) RaiseListIndexError(index);
  items_.insert(items_.begin() + index, std::move(value));
}

void TStringList::Delete(int32_t index) {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  items_.erase(items_.begin() + index);
}

// Case is ignored for ASCII letters only: "ABC" finds "abc", but accented letters must match
// exactly. The first match wins.
int32_t TStringList::IndexOf(const std::string& value) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (CompareText(items_[i], value) == 0) return int32_t(i);
  return -1;
}
