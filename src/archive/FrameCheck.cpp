/*
 * Checks an untrusted frame in two steps: first that its place fits the file, then that the
 * header's tag and length fit the payload. Each step returns a reason, or null when the frame
 * passes.
 */
#include "archive/FrameCheck.h"

#include <cstring>

namespace ORV2 {

namespace {
// Deflate turns one byte of input into at most 1032 bytes of output.
constexpr uint64_t kMaxInflateRatio = 1032;
}  // namespace

const char* CheckFramePlace(uint32_t offset, uint32_t frameSize, uint32_t fileSize) {
  if (frameSize < FrameHeaderSize) return "frame shorter than its header";
  // Checking offset first lets fileSize - offset stand in for offset + frameSize, so the sum can
  // never wrap.
  if (offset > fileSize || frameSize > fileSize - offset) return "frame lies outside the file";
  return nullptr;
}

const char* CheckFrameHeader(const uint8_t* header, uint32_t frameSize, uint32_t* length) {
  *length = uint32_t{header[4]} | (uint32_t{header[5]} << 8) | (uint32_t{header[6]} << 16) |
            (uint32_t{header[7]} << 24);
  uint32_t payload = frameSize - FrameHeaderSize;
  if (std::memcmp(header, "RAW", 4) == 0) {
    return *length > payload ? "stored frame shorter than its length" : nullptr;
  }
  if (std::memcmp(header, "PAC", 4) == 0) {
    // For example, 100 payload bytes allow at most 103200 bytes of length, and an empty payload
    // allows only length 0.
    bool fits = (payload != 0 || *length == 0) && uint64_t{*length} <= kMaxInflateRatio * payload;
    return fits ? nullptr : "length does not fit the compressed data";
  }
  return "unknown frame tag";
}

}  // namespace ORV2
