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
  uLongf produced = *destinationLength;
  int result = uncompress(static_cast<Bytef*>(destination), &produced, static_cast<const Bytef*>(source),
                          sourceLength);
  if (result == Z_OK) *destinationLength = static_cast<uint32_t>(produced);
  return result;
}

}  // namespace ORV2
