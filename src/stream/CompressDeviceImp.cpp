#include "stream/CompressDeviceImp.h"

#include <zlib.h>

namespace ORV2 {

// zlib's length type is unsigned long (32 bits on Windows, 64 on Linux): wide enough for ours.
int32_t CompressDeviceImp::Compress(void* destination, uint32_t* destinationLength, const void* source,
                                    uint32_t sourceLength) {
  if (destinationLength == nullptr) return Z_STREAM_ERROR;
  uLongf produced = *destinationLength;
  int result = compress2(static_cast<Bytef*>(destination), &produced, static_cast<const Bytef*>(source),
                         sourceLength, 9);
  if (result == Z_OK) *destinationLength = static_cast<uint32_t>(produced);
  return result;
}

int32_t CompressDeviceImp::Uncompress(void* destination, uint32_t* destinationLength, const void* source,
                                      uint32_t sourceLength) {
  if (destinationLength == nullptr) return Z_STREAM_ERROR;
  // Given no room, zlib inflates into a byte of its own and reports success whatever the stream
  // holds. One byte of room here instead: a stream that fills it does not fit.
  Bytef spare = 0;
  bool noRoom = *destinationLength == 0;
  uLongf produced = noRoom ? 1 : *destinationLength;
  int result = uncompress(noRoom ? &spare : static_cast<Bytef*>(destination), &produced,
                          static_cast<const Bytef*>(source), sourceLength);
  if (result == Z_OK && noRoom && produced != 0) return Z_BUF_ERROR;
  if (result == Z_OK) *destinationLength = static_cast<uint32_t>(produced);
  return result;
}

}  // namespace ORV2
