#pragma once
#include <cstdint>

#include "core/Element.h"

namespace ORV2 {

// An owned block of bytes of exact size (type id 113); serializes as a 32-bit count and the bytes.
class Buffer : public Element {
 public:
  static constexpr uint32_t TypeId = TypeBuffer;

  // The Buffer's own block, valid until the size changes; null when the size is 0.
  virtual uint8_t* GetData() = 0;
  // Replaces the contents with count bytes; nonzero and no change on failure.
  virtual Result SetData(const void* bytes, uint32_t count) = 0;
  virtual Result AppendData(const void* bytes, uint32_t count) = 0;
  virtual uint32_t GetSize() = 0;
  // Keeps the first bytes and fills what is added with zeros; nonzero and no change on failure.
  virtual Result Resize(uint32_t count) = 0;
};

}  // namespace ORV2
