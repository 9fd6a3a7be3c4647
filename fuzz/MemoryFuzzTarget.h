#pragma once
#include <cstddef>
#include <cstdint>

namespace ORV2Fuzz {

// Treats the bytes as an archive file held in memory (a MemoryStream: no file, no folder) and
// reads all of it through the archive's readers: the element table and the flat table, which must
// agree, then every entry's frame, of every kind, through the whole-entry reader and the block
// reader, which must give the same verdict, cause and bytes. Many thousands of inputs a second,
// where the extraction target (ArchiveFuzzTarget.h) manages a few hundred. Aborts, with a line on
// stderr, on a disagreement or on framework blocks left behind.
void RunMemoryInput(const uint8_t* data, std::size_t size);

}  // namespace ORV2Fuzz
