#pragma once
#include <cstdint>

#include "collections/Entry.h"
#include "core/Element.h"

namespace ORV2 {

// A fixed-length run of entries in one block that its user allocates and hands over whole
// (type id 8).
class StaticElementArray : public Element {
 public:
  static constexpr uint32_t TypeId = TypeStaticElementArray;

  // Takes the block over (it comes from ORV2::Allocate) and drops the one held so far.
  virtual Result SetElements(Entry* storage, uint32_t count) = 0;
  virtual Result GetElements(Entry** storage, uint32_t* count) = 0;
  // Set before the first SetElements: entries already held keep the mode they came with.
  virtual Result SetEntryMode(int32_t mode) = 0;
  virtual int32_t GetEntryMode() = 0;
};

}  // namespace ORV2
