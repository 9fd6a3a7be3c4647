/*
 * Reads and writes the count-prefixed record that String and Buffer share. It can also check the
 * bytes a stream has left and step past a record that was refused.
 */
#include "text/StreamRecord.h"

#include "core/Result.h"
#include "stream/Stream.h"

namespace ORV2 {

uint32_t ReadRecordCount(Stream* stream, uint32_t width) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  // A width above 4 is cut to 4 so the read stays inside bytes. With width 2 the top two bytes
  // stay zero, so 0x34 0x12 gives 0x1234.
  if (width > sizeof bytes) width = sizeof bytes;
  stream->ReadBytes(bytes, width);
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

bool StreamHolds(Stream* stream, uint64_t bytes) {
  uint32_t size = 0;
  uint32_t position = 0;
  if (stream->GetSize(&size) != ResultOk || stream->GetPosition(&position) != ResultOk) return true;
  // A position past the size counts as nothing left rather than wrapping.
  uint64_t left = size > position ? size - position : 0;
  return bytes <= left;
}

void SkipRecordBytes(Stream* stream, uint32_t count) {
  uint8_t scratch[256];
  while (count != 0) {
    uint32_t chunk = count < sizeof scratch ? count : static_cast<uint32_t>(sizeof scratch);
    uint32_t got = stream->ReadBytes(scratch, chunk);
    // A read that gets nothing is the end, so the loop stops instead of spinning.
    if (got == 0) break;
    count -= got < chunk ? got : chunk;
  }
}

int32_t WriteRecord(Stream* stream, uint32_t width, const void* bytes, uint32_t count) {
  if (width > 4) width = 4;
  const uint8_t countBytes[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                                 static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
  bool complete = stream->WriteBytes(countBytes, width) == width;
  if (complete && count != 0) complete = stream->WriteBytes(bytes, count) == count;
  int32_t status = stream->GetStatus();
  if (status == 0 && !complete) return ResultFailed;
  return status;
}

}  // namespace ORV2
