/*
 * Reads archive frames through a read-only file stream of its own. Open must succeed first; until
 * then the other calls fail with "archive not open". ReadHeader checks an entry's place against
 * the file size, and its header against the recorded size. OpenContents then builds a
 * decompressing stream over the same file stream. A failing call leaves its text in m_cause.
 */
#include "Frames.h"

#include <cstdio>
#include <cstring>

#include "archive/ArchiveEntry.h"
#include "archive/FrameCheck.h"
#include "stream/Stream.h"

using namespace ORV2;

namespace OrvPack {

namespace {

uint32_t LoadLE32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24);
}

}  // namespace

bool FrameReader::Fail(const char* cause) {
  std::snprintf(m_cause, sizeof m_cause, "%s", cause);
  return false;
}

bool FrameReader::Open(const char* path) {
  m_file = MakeElement<BinaryStream>();
  if (!m_file || m_file->SetFileName(path) != ResultOk) return Fail("out of memory");
  m_stream = QueryInterfaceOf<Stream>(m_file.Get());
  if (m_stream == nullptr || m_stream->SetMode(Stream::ModeRead) != ResultOk || m_stream->Open() != ResultOk ||
      m_stream->GetSize(&m_fileSize) != ResultOk) {
    m_stream = nullptr;
    return Fail("cannot be opened");
  }
  return true;
}

bool FrameReader::ReadDeclaredCount(uint32_t* count) {
  if (m_stream == nullptr) return Fail("archive not open");
  // The count follows the tag and the table size, which follow the version word when there is one.
  uint8_t flag = 0;
  uint8_t bytes[4] = {};
  // The byte at offset 3 flags a version word, which moves the count from 12 to 16.
  if (m_stream->SetPosition(3) != ResultOk || m_stream->ReadBytes(&flag, 1) != 1 ||
      m_stream->SetPosition(flag != 0 ? 16 : 12) != ResultOk || m_stream->ReadBytes(bytes, 4) != 4) {
    return Fail("header cannot be read");
  }
  // The count is read as signed, so a stored 0xFFFFFFFF is -1 and gives 0.
  int32_t declared = static_cast<int32_t>(LoadLE32(bytes));
  *count = declared > 0 ? static_cast<uint32_t>(declared) : 0;
  return true;
}

bool FrameReader::ReadHeader(ArchiveEntry* entry, uint8_t tag[4], uint32_t* length) {
  if (m_stream == nullptr) return Fail("archive not open");
  uint32_t offset = entry->GetOffset();
  uint32_t size = entry->GetSize();
  // The place is checked before seeking, so a record can never send reads past the file's end.
  if (const char* cause = CheckFramePlace(offset, size, m_fileSize)) return Fail(cause);
  uint8_t header[FrameHeaderSize];
  if (m_stream->SetPosition(offset) != ResultOk || m_stream->ReadBytes(header, FrameHeaderSize) != FrameHeaderSize) {
    return Fail("frame header cannot be read");
  }
  std::memcpy(tag, header, 4);
  if (const char* cause = CheckFrameHeader(header, size, length)) return Fail(cause);
  return true;
}

bool FrameReader::ReadLength(ArchiveEntry* entry, uint32_t* length) {
  uint8_t tag[4];
  return ReadHeader(entry, tag, length);
}

Stream* FrameReader::OpenContents(ArchiveEntry* entry) {
  // Any earlier contents stream is released, so only one exists at a time.
  CloseContents();
  uint8_t tag[4];
  uint32_t length = 0;
  if (!ReadHeader(entry, tag, &length)) return nullptr;
  // ReadHeader left the shared stream just past the header, so it is put back at the frame's start
  // before the decompressing stream takes it over.
  if (m_stream->SetPosition(entry->GetOffset()) != ResultOk) {
    Fail("frame cannot be read");
    return nullptr;
  }
  m_contents = MakeElement<CompressStream>();
  Stream* contents = QueryInterfaceOf<Stream>(m_contents.Get());
  if (contents == nullptr) {
    Fail("out of memory");
    return nullptr;
  }
  m_contents->SetEntry(entry);
  m_contents->SetInputStream(m_stream);
  uint32_t loaded = 0;
  if (contents->SetMode(Stream::ModeRead) != ResultOk || contents->Open() != ResultOk ||
      contents->GetSize(&loaded) != ResultOk) {
    CloseContents();
    // Four bytes are compared, including the terminator, so only the tag "PAC" followed by a zero
    // byte counts as a decompression failure.
    Fail(std::memcmp(tag, "PAC", 4) == 0 ? "cannot be decompressed" : "frame cannot be read");
    return nullptr;
  }
  // For example, a frame recording 100 bytes that yields 98 fails with "holds 98 bytes, not the
  // 100 its frame records".
  if (loaded != length) {
    CloseContents();
    std::snprintf(m_cause, sizeof m_cause, "holds %lu bytes, not the %lu its frame records",
                  static_cast<unsigned long>(loaded), static_cast<unsigned long>(length));
    return nullptr;
  }
  return contents;
}

void FrameReader::CloseContents() { m_contents.Reset(); }

}  // namespace OrvPack
