#pragma once
// The payload archive's file format, in one place for every reader and writer of it.
//
//   header   "ORV", a version flag (nonzero: a version word follows), the version word (version
//            and revision, each big-endian 16-bit)
//   table    "RAW\0", the table size T (bytes from the tag to the end of the last record), the
//            entry count N, then N records: name length L (16-bit, the name's length + 1), the
//            name and a zero byte, the frame's offset and the frame's size
//   data     one frame per entry, at 8 + T: a tag ("PAC\0" deflated, "RAW\0" stored, "LZM\0"
//            LZMA: see LzmaFrame.h), the uncompressed length, the payload
// Every number but the version word is little-endian.
#include <cstdint>

#include "stream/CompressDevice.h"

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

// What a table's start says: the version word (zeros without one) and the entry count.
struct ArchiveTable {
  uint16_t version = 0;
  uint16_t revision = 0;
  uint32_t declared = 0;  // the header's count (0 for none or a negative number)
  uint32_t read = 0;      // records read before the file ended
};

// ---- Writing

// The header, ArchiveHeaderSize bytes: the magic, the flag and the version word.
void EncodeArchiveHeader(uint8_t* header, uint16_t version, uint16_t revision);
// The table's head, ArchiveTableHeadSize bytes; tableSize counts from the tag to the end of the
// last record.
void EncodeTableHead(uint8_t* head, uint32_t tableSize, uint32_t count);
// The longest name a record holds: its length + 1 is a 16-bit number.
constexpr uint32_t MaxRecordName = 0xFFFE;
// A record's bytes for a name of nameLength bytes, and where its frame's place (offset, then size)
// lies in it.
constexpr uint32_t RecordPlaceAt(uint32_t nameLength) { return 2 + nameLength + 1; }
constexpr uint32_t RecordSize(uint32_t nameLength) { return RecordPlaceAt(nameLength) + 8; }
// Writes a record of RecordSize(nameLength) bytes (a null name is ""); false, writing nothing, for
// a name longer than MaxRecordName.
bool EncodeRecord(uint8_t* record, const char* name, uint32_t nameLength, uint32_t offset, uint32_t size);
// Writes a frame's place (8 bytes) where a record keeps it.
void EncodeRecordPlace(uint8_t* place, uint32_t offset, uint32_t size);

// ---- Reading

// Where a reader's bytes come from, front to back. Read copies up to count bytes and says how many
// it got: fewer where the file ends, or when a read failed (Failed then says so).
class FormatSource {
 public:
  virtual uint32_t Read(uint8_t* into, uint32_t count) = 0;
  virtual bool Failed() const = 0;
  // Bytes read so far, from the file's start.
  virtual uint64_t Position() const = 0;

 protected:
  ~FormatSource() = default;
};

// Takes each record as it is read; false when it cannot be kept (out of memory).
class RecordSink {
 public:
  virtual bool Take(const char* name, uint32_t nameLength, uint32_t offset, uint32_t size) = 0;

 protected:
  ~RecordSink() = default;
};

// Room for the longest name a record can carry, and its zero.
constexpr uint32_t RecordNameRoom = 0x10000;

// Reads the header and the records from the file's start, handing each record to sink; null, or
// why not ("not an archive", "cannot be read", "out of memory"). The count is not trusted: reading
// stops where the file (fileSize bytes) ends; a record cut short by the end still makes an entry
// (a missing or partly read number reads as 0, a missing name byte as a zero); a name ends at its
// first zero byte. nameRoom holds RecordNameRoom bytes.
const char* DecodeArchiveTable(FormatSource& source, uint32_t fileSize, uint8_t* nameRoom, RecordSink& sink,
                               ArchiveTable* table);

// Why a frame that its entry record places at offset with frameSize bytes cannot lie in a file of
// fileSize bytes, or null when it can. The record comes from the file, so nothing is trusted.
const char* CheckFramePlace(uint32_t offset, uint32_t frameSize, uint32_t fileSize);

// Why a frame with this header cannot hold what it claims in frameSize bytes, or null when it can;
// *length gets the uncompressed length the header records. A stored frame must hold its bytes, a
// deflated one cannot inflate beyond deflate's ratio (no payload only for length 0), an LZMA one
// holds its properties and cannot decode beyond LZMA's ratio (MaxLzmaRatio), and an unknown tag
// is damage. Checked before anything is allocated from the length.
const char* CheckFrameHeader(const uint8_t* header, uint32_t frameSize, uint32_t* length);

}  // namespace ORV2
