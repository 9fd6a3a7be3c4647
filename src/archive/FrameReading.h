#pragma once
// Reading an entry's frame: its place and header checked against the file, and its whole
// contents, with causes. (FrameStream reads a frame in bounded blocks instead.)
#include <cstdint>

#include "archive/EngineCause.h"

namespace ORV2 {

class ArchiveEntry;
class CompressStream;
class FrameMap;
class Stream;

// Reads the header of the frame a record places at offset with size bytes, after checking that
// place against the file, and checks the header against the frame; *length is what it records.
bool ReadFrameHeaderAt(Stream* file, uint32_t offset, uint32_t size, uint8_t* header, uint32_t* length,
                       EngineCause* cause);

// The uncompressed length an entry's frame header records, checked against the file and the frame.
bool ReadFrameLength(Stream* file, ArchiveEntry* entry, uint32_t* length, EngineCause* cause);
// The same for a record kept flat (its offset and size).
bool ReadFrameLengthAt(Stream* file, uint32_t offset, uint32_t size, uint32_t* length, EngineCause* cause);

// The entry's whole contents in a new, unclaimed CompressStream positioned at 0, checked to be
// exactly the length its frame records (and, with frames, to lie in a frame of its own); null with
// a cause when they cannot be had. The file's position moves.
CompressStream* OpenEntryContents(Stream* file, ArchiveEntry* entry, const FrameMap* frames, EngineCause* cause);

}  // namespace ORV2
