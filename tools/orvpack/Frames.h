#pragma once
#include <cstdint>

#include "core/ElementRef.h"
#include "stream/BinaryStream.h"
#include "stream/CompressStream.h"

namespace ORV2 {
class ArchiveEntry;
class Stream;
}  // namespace ORV2

namespace OrvPack {

// Reads an archive's frames one entry at a time through a read-only stream of its own, so that
// every entry can be reached, also one whose name an earlier entry shadows. Whatever a record
// or a frame header claims is checked against the file before anything is allocated from it.
class FrameReader {
 public:
  // The archive file, as a Windows path; false when it cannot be opened.
  bool Open(const char* path);

  // The number of entries the archive's header declares (0 for none or a negative number).
  bool ReadDeclaredCount(uint32_t* count);

  // The entry's uncompressed length as its frame header gives it; false with a cause when the
  // header cannot be had or does not fit its frame.
  bool ReadLength(ORV2::ArchiveEntry* entry, uint32_t* length);

  // The entry's whole contents, checked against the recorded length; null with a cause when
  // they cannot be had. The stream stays valid until the next OpenContents or CloseContents.
  ORV2::Stream* OpenContents(ORV2::ArchiveEntry* entry);
  void CloseContents();

  // Why the last call failed.
  const char* Cause() const { return m_cause; }

 private:
  bool ReadHeader(ORV2::ArchiveEntry* entry, uint8_t tag[4], uint32_t* length);
  bool Fail(const char* cause);

  ORV2::ElementRef<ORV2::BinaryStream> m_file;
  ORV2::Stream* m_stream = nullptr;
  uint32_t m_fileSize = 0;
  ORV2::ElementRef<ORV2::CompressStream> m_contents;
  char m_cause[96] = {};
};

}  // namespace OrvPack
