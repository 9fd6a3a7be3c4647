#pragma once
#include <cstdint>

#include "core/Element.h"

namespace ORV2 {

// A Stream over one growable block of memory, always open (type id 21).
class MemoryStream : public Element {
 public:
  static constexpr uint32_t TypeId = TypeMemoryStream;

  // Replaces the contents with a copy of count bytes; the new block, or null (stream unchanged).
  virtual void* SetData(const void* source, uint32_t count) = 0;
};

}  // namespace ORV2
