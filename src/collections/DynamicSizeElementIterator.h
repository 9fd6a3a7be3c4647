#pragma once
#include <cstdint>

#include "collections/List.h"
#include "core/Element.h"

namespace ORV2 {

// Walks a List and can append, insert, remove and clear (type id 5). The Iterator interface
// is reached with QueryInterface.
class DynamicSizeElementIterator : public Element {
 public:
  static constexpr uint32_t TypeId = TypeDynamicSizeElementIterator;

  virtual List* GetList() = 0;
  virtual Result SetList(List* list) = 0;
  virtual int32_t GetModified() = 0;
  virtual void SetModified(int32_t value) = 0;
  virtual Result SetEntryMode(int32_t mode) = 0;
  virtual int32_t GetEntryMode() = 0;
};

}  // namespace ORV2
