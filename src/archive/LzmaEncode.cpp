// The LZMA encoder of orvpack's create --lzma, apart from the decoder so that programs that only
// read (the installer) do not link it.
#include <cstring>

#include "archive/LzmaFrame.h"
// The SDK's Types.h includes windows.h on Windows: the platform layer's view of it comes first.
#include "platform/WinApi.h"
#include "core/Memory.h"
#include "lzmasdk/LzmaEnc.h"

namespace ORV2 {

namespace {

void* SdkAllocate(void*, size_t size) { return Allocate(size); }
void SdkFree(void*, void* block) { Free(block); }
ISzAlloc g_allocator = {SdkAllocate, SdkFree};

// The smallest dictionary the format names.
constexpr uint32_t kMinDictionary = 4096;

}  // namespace

bool EncodeLzma(const uint8_t* contents, uint32_t size, const LzmaSettings& settings, uint32_t limit,
                uint8_t** payload, uint32_t* payloadSize) {
  if (limit <= LzmaPropsSize || contents == nullptr) return false;
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = 9;
  // The whole entry within reach, up to the cap every reader holds to; the encoder rounds it up
  // to the next size the properties can name (2 or 3 times a power of two).
  props.dictSize = size < kMinDictionary ? kMinDictionary : (size < MaxLzmaDictionary ? size : MaxLzmaDictionary);
  props.reduceSize = size;
  props.lc = settings.lc;
  props.lp = settings.lp;
  props.pb = settings.pb;
  props.algo = 1;
  props.btMode = 1;
  props.numHashBytes = 4;
  props.fb = settings.fastBytes;
  props.mc = 0;  // the SDK's depth for the level and fastBytes
  props.writeEndMark = 0;
  props.numThreads = 1;

  CLzmaEncHandle encoder = LzmaEnc_Create(&g_allocator);
  if (encoder == nullptr) return false;
  uint8_t* out = static_cast<uint8_t*>(Allocate(limit));
  bool made = out != nullptr && LzmaEnc_SetProps(encoder, &props) == SZ_OK;
  SizeT propsSize = LzmaPropsSize;
  made = made && LzmaEnc_WriteProperties(encoder, out, &propsSize) == SZ_OK && propsSize == LzmaPropsSize;
  // Room for one byte less than the limit: a stream that does not fit there is not taken.
  SizeT streamSize = limit - 1 - LzmaPropsSize;
  made = made && LzmaEnc_MemEncode(encoder, out + LzmaPropsSize, &streamSize, contents, size, 0, nullptr,
                                   &g_allocator, &g_allocator) == SZ_OK;
  LzmaEnc_Destroy(encoder, &g_allocator, &g_allocator);
  // The readers' bounds hold for every frame made here: the encoder asks for no larger
  // dictionary, and its streams stay far inside the ratio.
  made = made && CheckLzmaProps(out) == nullptr && uint64_t{size} <= MaxLzmaRatio * (LzmaPropsSize + streamSize);
  if (!made) {
    Free(out);
    return false;
  }
  *payload = out;
  *payloadSize = static_cast<uint32_t>(LzmaPropsSize + streamSize);
  return true;
}

}  // namespace ORV2
