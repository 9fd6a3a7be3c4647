#pragma once
#include <cstdint>

#include "collections/StaticElementArray.h"
#include "core/Element.h"

namespace ORV2 {

// Walks a StaticElementArray; its content can only be replaced whole (type id 4). The
// Iterator interface is reached with QueryInterface.
class StaticSizeElementIterator : public Element {
 public:
  static constexpr uint32_t TypeId = TypeStaticSizeElementIterator;

  virtual StaticElementArray* GetArray() = 0;
  virtual Result SetArray(StaticElementArray* array) = 0;
  virtual Result SetEntryMode(int32_t mode) = 0;
  virtual int32_t GetEntryMode() = 0;
  virtual int32_t GetModified() = 0;
  virtual void SetModified(int32_t value) = 0;
  virtual int32_t GetReadOnly() = 0;
  virtual void SetReadOnly(int32_t value) = 0;
};

}  // namespace ORV2
