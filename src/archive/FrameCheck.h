#pragma once
#include <cstdint>

namespace ORV2 {

// Every stored item begins with an 8-byte frame header: a tag ("RAW" or "PAC" and a zero byte)
// and the uncompressed length.
constexpr uint32_t FrameHeaderSize = 8;

// Why a frame that its entry record places at offset with frameSize bytes cannot lie in a file of
// fileSize bytes, or null when it can. The record comes from the file, so nothing is trusted.
const char* CheckFramePlace(uint32_t offset, uint32_t frameSize, uint32_t fileSize);

// Why a frame with this header cannot hold what it claims in frameSize bytes, or null when it can;
// *length gets the uncompressed length the header records. A stored frame must hold its bytes, a
// compressed one cannot inflate beyond deflate's ratio (no payload only for length 0), and an
// unknown tag is damage. Checked before anything is allocated from the length.
const char* CheckFrameHeader(const uint8_t* header, uint32_t frameSize, uint32_t* length);

}  // namespace ORV2
