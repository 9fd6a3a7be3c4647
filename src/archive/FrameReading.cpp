#include "archive/FrameReading.h"

#include <cstring>

#include "archive/ArchiveEntry.h"
#include "archive/ArchiveFormat.h"
#include "archive/FrameMap.h"
#include "archive/FrameStream.h"
#include "core/Core.h"
#include "core/ElementRef.h"
#include "stream/CompressStream.h"
#include "stream/Stream.h"

namespace ORV2 {

namespace {

// Reads an entry's frame header after checking where its record places the frame.
bool ReadFrameHeader(Stream* file, ArchiveEntry* entry, uint8_t* header, uint32_t* length, EngineCause* cause) {
  return ReadFrameHeaderAt(file, entry->GetOffset(), entry->GetSize(), header, length, cause);
}

}  // namespace

bool ReadFrameHeaderAt(Stream* file, uint32_t offset, uint32_t size, uint8_t* header, uint32_t* length,
                       EngineCause* cause) {
  uint32_t fileSize = 0;
  if (file == nullptr || file->IsClosed() != 0 || file->GetSize(&fileSize) != ResultOk) {
    return cause->Fail("archive not open");
  }
  if (const char* why = CheckFramePlace(offset, size, fileSize)) return cause->Fail(why);
  if (file->SetPosition(offset) != ResultOk || file->ReadBytes(header, FrameHeaderSize) != FrameHeaderSize) {
    return cause->Fail("frame header cannot be read");
  }
  if (const char* why = CheckFrameHeader(header, size, length)) return cause->Fail(why);
  return true;
}

bool ReadFrameLength(Stream* file, ArchiveEntry* entry, uint32_t* length, EngineCause* cause) {
  return ReadFrameLengthAt(file, entry->GetOffset(), entry->GetSize(), length, cause);
}

bool ReadFrameLengthAt(Stream* file, uint32_t offset, uint32_t size, uint32_t* length, EngineCause* cause) {
  uint8_t header[FrameHeaderSize];
  return ReadFrameHeaderAt(file, offset, size, header, length, cause);
}

CompressStream* OpenEntryContents(Stream* file, ArchiveEntry* entry, const FrameMap* frames, EngineCause* cause) {
  // The record's offset and size come from the file, and the header's length from the frame:
  // both are checked before anything is allocated from them.
  uint8_t header[FrameHeaderSize];
  uint32_t length = 0;
  if (!ReadFrameHeader(file, entry, header, &length, cause)) return nullptr;
  if (frames != nullptr && frames->Overlaps(entry)) {
    cause->Fail("frame overlaps another entry's frame");
    return nullptr;
  }
  // The stream layer loads deflated and stored frames whole; LZMA frames are decoded here.
  if (std::memcmp(header, FrameTagLzma, 4) == 0) return DecodeEntryContents(file, entry, frames, cause);
  if (file->SetPosition(entry->GetOffset()) != ResultOk) {
    cause->Fail("frame cannot be read");
    return nullptr;
  }
  ElementRef<CompressStream> contents(CreateElement<CompressStream>(GetCore()));
  Stream* stream = QueryInterfaceOf<Stream>(contents.Get());
  if (stream == nullptr) {
    cause->Fail("out of memory");
    return nullptr;
  }
  contents->SetEntry(entry);
  contents->SetInputStream(file);
  uint32_t loaded = 0;
  if (stream->SetMode(Stream::ModeRead) != ResultOk || stream->Open() != ResultOk ||
      stream->GetSize(&loaded) != ResultOk) {
    cause->Fail(std::memcmp(header, FrameTagPacked, 4) == 0 ? "cannot be decompressed" : "frame cannot be read");
    return nullptr;
  }
  // The frame must give exactly the length it announces.
  if (loaded != length) {
    cause->FailCount("holds %lu bytes, not the %lu its frame records", loaded, length);
    return nullptr;
  }
  return contents.Detach();
}

}  // namespace ORV2
