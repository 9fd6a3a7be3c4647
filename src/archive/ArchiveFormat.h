#pragma once
// The payload archive's file format, in one place for every reader and writer of it.
//
//   header   "ORV", a version flag (nonzero: a version word follows), the version word (version
//            and revision, each big-endian 16-bit)
//   table    "RAW\0", the table size T (bytes from the tag to the end of the last record), the
//            entry count N, then N records: name length L (16-bit, the name's length + 1), the
//            name and a zero byte, the frame's offset and the frame's size
//   data     one frame per entry, at 8 + T: a tag ("PAC\0" deflated, "RAW\0" stored), the
//            uncompressed length, the payload
// Every number but the version word is little-endian.
#include <cstdint>

namespace ORV2 {

inline constexpr uint8_t ArchiveMagic[3] = {'O', 'R', 'V'};
inline constexpr uint8_t ArchiveTableTag[4] = {'R', 'A', 'W', 0};
inline constexpr uint8_t FrameTagPacked[4] = {'P', 'A', 'C', 0};
inline constexpr uint8_t FrameTagStored[4] = {'R', 'A', 'W', 0};

// Magic and flag, then the version word.
constexpr uint32_t ArchiveHeaderSize = 8;
// The table's tag, size and count, before its records.
constexpr uint32_t ArchiveTableHeadSize = 12;
// Every stored item begins with an 8-byte frame header: its tag and the uncompressed length.
constexpr uint32_t FrameHeaderSize = 8;
// Deflate at its best codes a 258-byte match in two bits, so one payload byte never inflates to
// more than 1032 bytes.
constexpr uint64_t MaxInflateRatio = 1032;
// The file stream takes positions as signed 32-bit distances.
constexpr uint32_t MaxArchivePosition = 0x7FFFFFFF;

inline uint32_t LoadLE32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24);
}

inline void StoreLE32(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
  bytes[2] = static_cast<uint8_t>(value >> 16);
  bytes[3] = static_cast<uint8_t>(value >> 24);
}

// Why a frame that its entry record places at offset with frameSize bytes cannot lie in a file of
// fileSize bytes, or null when it can. The record comes from the file, so nothing is trusted.
const char* CheckFramePlace(uint32_t offset, uint32_t frameSize, uint32_t fileSize);

// Why a frame with this header cannot hold what it claims in frameSize bytes, or null when it can;
// *length gets the uncompressed length the header records. A stored frame must hold its bytes, a
// compressed one cannot inflate beyond deflate's ratio (no payload only for length 0), and an
// unknown tag is damage. Checked before anything is allocated from the length.
const char* CheckFrameHeader(const uint8_t* header, uint32_t frameSize, uint32_t* length);

}  // namespace ORV2
