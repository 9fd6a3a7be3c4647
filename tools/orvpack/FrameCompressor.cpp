#include "FrameCompressor.h"

#include <zlib.h>

#include "archive/ArchiveFormat.h"
#include "archive/LzmaFrame.h"
#include "core/Memory.h"

#ifdef ORV2_ORVPACK_BEST
#include <libdeflate.h>
#endif

namespace OrvPack {

namespace {

using ORV2::Allocate;
using ORV2::Free;

// Its strongest level: slow, and what every download gains from.
constexpr int kBestLevel = 12;

}  // namespace

bool BestCompressionBuiltIn() {
#ifdef ORV2_ORVPACK_BEST
  return true;
#else
  return false;
#endif
}

FrameCompressor::~FrameCompressor() {
#ifdef ORV2_ORVPACK_BEST
  if (m_deflate != nullptr) libdeflate_free_compressor(m_deflate);
#endif
}

bool FrameCompressor::Pack(const uint8_t* contents, uint32_t size, uint8_t** packed, uint32_t* packedSize,
                           const uint8_t** tag) {
  if (m_lzma) return PackLzma(contents, size, packed, packedSize, tag);
  *tag = ORV2::FrameTagPacked;
  if (m_best && PackBest(contents, size, packed, packedSize)) return true;
  static const Bytef kNothing = 0;
  uLong bound = compressBound(size);
  if (bound > UINT32_MAX) return false;
  uint8_t* out = static_cast<uint8_t*>(Allocate(bound));
  if (out == nullptr) return false;
  uLongf produced = bound;
  if (compress2(out, &produced, contents != nullptr ? contents : &kNothing, size, 9) != Z_OK) {
    Free(out);
    return false;
  }
  *packed = out;
  *packedSize = static_cast<uint32_t>(produced);
  return true;
}

bool FrameCompressor::PackLzma(const uint8_t* contents, uint32_t size, uint8_t** packed, uint32_t* packedSize,
                               const uint8_t** tag) {
  // With --best as well, libdeflate's stream first: LZMA must then beat it to be taken.
  uint8_t* deflated = nullptr;
  uint32_t deflatedSize = 0;
  if (m_best && !PackBest(contents, size, &deflated, &deflatedSize)) deflated = nullptr;
  uint32_t limit = deflated != nullptr ? deflatedSize : size;
  if (ORV2::EncodeLzma(contents, size, ORV2::LzmaSettings(), limit, packed, packedSize)) {
    Free(deflated);
    *tag = ORV2::FrameTagLzma;
    return true;
  }
  if (deflated == nullptr) return false;
  *packed = deflated;
  *packedSize = deflatedSize;
  *tag = ORV2::FrameTagPacked;
  return true;
}

bool FrameCompressor::PackBest(const uint8_t* contents, uint32_t size, uint8_t** packed, uint32_t* packedSize) {
#ifdef ORV2_ORVPACK_BEST
  // A zlib stream is 6 bytes at least, so contents this short never shrink.
  if (size <= 6 || contents == nullptr) return false;
  if (m_deflate == nullptr) m_deflate = libdeflate_alloc_compressor(kBestLevel);
  if (m_deflate == nullptr) return false;
  // Room for one byte less than the contents: libdeflate gives up (0) on what does not fit.
  uint8_t* out = static_cast<uint8_t*>(Allocate(size - 1));
  if (out == nullptr) return false;
  std::size_t produced = libdeflate_zlib_compress(m_deflate, contents, size, out, size - 1);
  // Readers refuse a frame that claims more than deflate can inflate a byte to; no stream of
  // deflate's own reaches that, but the frame is held to it here rather than trusted.
  if (produced == 0 || uint64_t{size} > ORV2::MaxInflateRatio * produced) {
    Free(out);
    return false;
  }
  *packed = out;
  *packedSize = static_cast<uint32_t>(produced);
  return true;
#else
  (void)contents;
  (void)size;
  (void)packed;
  (void)packedSize;
  return false;
#endif
}

}  // namespace OrvPack
