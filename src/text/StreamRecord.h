#pragma once
#include <cstdint>

namespace ORV2 {

class Stream;

// The record shape that String and Buffer share: a little-endian count of `width` bytes (2 or 4),
// then that many bytes.

// Reads a count of `width` bytes; bytes that cannot be read count as zero.
uint32_t ReadRecordCount(Stream* stream, uint32_t width);

// Whether the stream holds at least `bytes` more bytes after its position. A count read from a
// stream is trusted no further than that: a record that claims more is damaged, and is refused
// before any storage for it is asked for. A stream that cannot tell its size or position is
// taken at its word.
bool StreamHolds(Stream* stream, uint64_t bytes);

// Reads past `count` bytes, or to the end of the stream if that comes first, so that the record
// after one whose bytes could not be kept is still read from its start.
void SkipRecordBytes(Stream* stream, uint32_t count);

// Writes `count` as `width` bytes, then the `count` bytes at `bytes`. The result is the stream's
// GetStatus, or 1 when that stays good although a write came up short: a MemoryStream keeps a good
// status when it runs out of memory or stands at its end, and a lost record must not look written.
int32_t WriteRecord(Stream* stream, uint32_t width, const void* bytes, uint32_t count);

}  // namespace ORV2
