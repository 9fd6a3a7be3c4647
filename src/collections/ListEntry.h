#pragma once
#include <cstdint>

#include "collections/Entry.h"
#include "core/Element.h"

namespace ORV2 {

// A node of a List carrying one data value, owned according to the entry mode it was stored
// with (type id 10).
class ListEntry : public Element {
 public:
  static constexpr uint32_t TypeId = TypeListEntry;

  virtual ListEntry* GetNext() = 0;
  virtual void SetNext(ListEntry* entry) = 0;
  virtual ListEntry* GetPrevious() = 0;
  virtual void SetPrevious(ListEntry* entry) = 0;
  virtual Entry GetData() = 0;
  // A value is stored on an entry without data; null drops the data with the mode it was
  // stored with.
  virtual void SetData(Entry value, int32_t mode) = 0;
};

}  // namespace ORV2
