#pragma once
#include <cstdint>

#include "core/Element.h"

namespace ORV2 {

// Deflate at its best codes a 258-byte match in two bits, so one compressed byte never inflates to
// more than 1032 bytes: data that claims more than that cannot hold what it claims.
constexpr uint64_t MaxInflateRatio = 1032;

// One-shot zlib compression and decompression of whole buffers (type id 19). Results are zlib's
// own codes: 0 on success, -5 when the destination is too small, -3 for damaged input, -4 when
// zlib ran out of memory, -2 for bad arguments.
class CompressDevice : public Element {
 public:
  static constexpr uint32_t TypeId = TypeCompressDevice;

  // destinationLength: in, the destination's capacity; out, the bytes produced. Level 9.
  virtual int32_t Compress(void* destination, uint32_t* destinationLength, const void* source,
                           uint32_t sourceLength) = 0;
  virtual int32_t Uncompress(void* destination, uint32_t* destinationLength, const void* source,
                             uint32_t sourceLength) = 0;
};

}  // namespace ORV2
