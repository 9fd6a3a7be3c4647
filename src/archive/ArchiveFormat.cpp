/*
 * Encodes and checks the parts of the archive format: the header, the table head and the records
 * when writing, and each frame's place and header against the file. The table decoder reads from a
 * FormatSource into the caller's name buffer and hands each record to a RecordSink. Short reads
 * are padded with zeros, so a truncated record still decodes; only a failed read stops decoding
 * with an error.
 */
#include "archive/ArchiveFormat.h"

#include <cstring>

#include "archive/LzmaFrame.h"

namespace ORV2 {

const char* CheckFramePlace(uint32_t offset, uint32_t frameSize, uint32_t fileSize) {
  if (frameSize < FrameHeaderSize) return "frame shorter than its header";
  // The subtraction form cannot overflow the way offset + frameSize could. With fileSize 100,
  // offset 90 and frameSize 20, the test 20 > 10 fails the frame. An offset of 200 is caught by
  // the first test, before fileSize - offset could wrap.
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
    // Widening to 64 bits keeps the product from overflowing. An empty payload passes only with
    // length 0, since nothing inflates from no bytes.
    bool fits = (payload != 0 || *length == 0) && uint64_t{*length} <= MaxInflateRatio * payload;
    return fits ? nullptr : "length does not fit the compressed data";
  }
  if (std::memcmp(header, FrameTagLzma, 4) == 0) {
    if (payload < LzmaPropsSize) return "frame shorter than its LZMA properties";
    return uint64_t{*length} <= MaxLzmaRatio * payload ? nullptr : "length does not fit the compressed data";
  }
  return "unknown frame tag";
}

void EncodeArchiveHeader(uint8_t* header, uint16_t version, uint16_t revision) {
  std::memcpy(header, ArchiveMagic, sizeof ArchiveMagic);
  header[3] = 0x01;
  // The version word alone is big-endian.
  header[4] = static_cast<uint8_t>(version >> 8);
  header[5] = static_cast<uint8_t>(version);
  header[6] = static_cast<uint8_t>(revision >> 8);
  header[7] = static_cast<uint8_t>(revision);
}

void EncodeTableHead(uint8_t* head, uint32_t tableSize, uint32_t count) {
  std::memcpy(head, ArchiveTableTag, sizeof ArchiveTableTag);
  StoreLE32(head + 4, tableSize);
  StoreLE32(head + 8, count);
}

bool EncodeRecord(uint8_t* record, const char* name, uint32_t nameLength, uint32_t offset, uint32_t size) {
  if (nameLength > MaxRecordName) return false;
  // The length field counts the trailing zero, so a 5-byte name records 6 as bytes 06 00.
  // MaxRecordName keeps nameLength + 1 within 16 bits.
  record[0] = static_cast<uint8_t>(nameLength + 1);
  record[1] = static_cast<uint8_t>((nameLength + 1) >> 8);
  if (nameLength > 0) std::memcpy(record + 2, name, nameLength);
  record[2 + nameLength] = 0;
  EncodeRecordPlace(record + RecordPlaceAt(nameLength), offset, size);
  return true;
}

void EncodeRecordPlace(uint8_t* place, uint32_t offset, uint32_t size) {
  StoreLE32(place, offset);
  StoreLE32(place + 4, size);
}

namespace {

// Reads count bytes, zeros for those past the end of the file; false when a read failed.
bool ReadZeroed(FormatSource& source, uint8_t* into, uint32_t count, uint32_t* got) {
  std::memset(into, 0, count);
  *got = source.Read(into, count);
  return !source.Failed();
}

// A little-endian word of a record: 0 unless read whole.
bool ReadRecordWord(FormatSource& source, uint32_t* value) {
  uint8_t word[4];
  uint32_t got = 0;
  if (!ReadZeroed(source, word, 4, &got)) return false;
  *value = got == 4 ? LoadLE32(word) : 0;
  return true;
}

}  // namespace

const char* DecodeArchiveTable(FormatSource& source, uint32_t fileSize, uint8_t* nameRoom, RecordSink& sink,
                               ArchiveTable* table) {
  *table = ArchiveTable();
  uint32_t got = 0;
  uint8_t magic[4];
  if (!ReadZeroed(source, magic, 4, &got)) return "cannot be read";
  if (std::memcmp(magic, ArchiveMagic, sizeof ArchiveMagic) != 0) return "not an archive";
  // Only a nonzero flag byte brings a version word. Without one, version and revision stay 0 and
  // the table head follows the four magic bytes directly.
  if (magic[3] != 0) {
    uint8_t word[4];
    if (!ReadZeroed(source, word, 4, &got)) return "cannot be read";
    table->version = static_cast<uint16_t>((word[0] << 8) | word[1]);
    table->revision = static_cast<uint16_t>((word[2] << 8) | word[3]);
  }
  uint8_t head[ArchiveTableHeadSize];
  if (!ReadZeroed(source, head, sizeof head, &got)) return "cannot be read";
  if (std::memcmp(head, ArchiveTableTag, sizeof ArchiveTableTag) != 0) return "not an archive";
  // The count is read as signed, so a word with its top bit set counts as negative. That gives an
  // empty table with declared left at 0.
  int32_t count = static_cast<int32_t>(LoadLE32(head + 8));
  if (count <= 0) return nullptr;
  table->declared = static_cast<uint32_t>(count);
  for (int32_t i = 0; i < count; ++i) {
    // The count is not trusted: reading stops where the file ends.
    if (source.Position() >= fileSize) break;
    uint8_t length[2];
    if (!ReadZeroed(source, length, 2, &got)) return "cannot be read";
    uint32_t recorded = length[0] | (uint32_t{length[1]} << 8);
    // recorded is at most 0xFFFF, so the name and the zero written after it fit in nameRoom's
    // RecordNameRoom bytes.
    if (!ReadZeroed(source, nameRoom, recorded, &got)) return "cannot be read";
    // A name cut short by the end of the file is damage and gives no name, as the element's
    // String refuses such a record.
    bool wholeName = got == recorded;
    uint32_t offset = 0;
    uint32_t size = 0;
    if (!ReadRecordWord(source, &offset) || !ReadRecordWord(source, &size)) return "cannot be read";
    uint32_t nameLength = 0;
    while (wholeName && nameLength < recorded && nameRoom[nameLength] != 0) ++nameLength;
    nameRoom[nameLength] = 0;
    if (!sink.Take(reinterpret_cast<const char*>(nameRoom), nameLength, offset, size)) return "out of memory";
    ++table->read;
  }
  return nullptr;
}

}  // namespace ORV2
