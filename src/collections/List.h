#pragma once
#include <cstdint>

#include "collections/ListEntry.h"
#include "core/Element.h"

namespace ORV2 {

// A doubly linked list of ListEntry nodes, each held with one reference (type id 9).
class List : public Element {
 public:
  static constexpr uint32_t TypeId = TypeList;

  virtual ListEntry* GetFirst() = 0;
  virtual ListEntry* GetLast() = 0;
  virtual uint32_t GetCount() = 0;
  virtual Result Append(ListEntry* entry) = 0;
  // Unlinks and releases the entry (not its data); the caller's pointer becomes null.
  virtual Result Remove(ListEntry** entry) = 0;
  virtual Result InsertBefore(ListEntry* before, ListEntry* entry) = 0;
  // The mode in which the list drops its entries' data at teardown.
  virtual Result SetEntryMode(int32_t mode) = 0;
  virtual int32_t GetEntryMode() = 0;
};

}  // namespace ORV2
