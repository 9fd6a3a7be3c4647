#include "archive/ArchiveFormat.h"

#include <cstring>

namespace ORV2 {

const char* CheckFramePlace(uint32_t offset, uint32_t frameSize, uint32_t fileSize) {
  if (frameSize < FrameHeaderSize) return "frame shorter than its header";
  if (offset > fileSize || frameSize > fileSize - offset) return "frame lies outside the file";
  return nullptr;
}

const char* CheckFrameHeader(const uint8_t* header, uint32_t frameSize, uint32_t* length) {
  *length = LoadLE32(header + 4);
  uint32_t payload = frameSize - FrameHeaderSize;
  if (std::memcmp(header, FrameTagStored, 4) == 0) {
    return *length > payload ? "stored frame shorter than its length" : nullptr;
  }
  if (std::memcmp(header, FrameTagPacked, 4) == 0) {
    bool fits = (payload != 0 || *length == 0) && uint64_t{*length} <= MaxInflateRatio * payload;
    return fits ? nullptr : "length does not fit the compressed data";
  }
  return "unknown frame tag";
}

}  // namespace ORV2
