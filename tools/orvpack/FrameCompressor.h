#pragma once
// How create turns an entry's contents into its frame: zlib's compress2 at level 9, as the Archive
// element does, or, for create --best, libdeflate's zlib encoder at its strongest level. Either
// makes the zlib stream the installer inflates; only the encoder's effort differs. create --lzma
// makes LZMA frames instead (the LZMA SDK's encoder, archive/LzmaFrame.h), stored where that is
// not smaller; with --best as well, each entry gets the smaller of the two.
#include <cstdint>

struct libdeflate_compressor;

namespace OrvPack {

// Whether this orvpack has libdeflate built in (the native build where CMake found it).
bool BestCompressionBuiltIn();

// One thread's compressor: not to be shared between threads.
class FrameCompressor {
 public:
  FrameCompressor(bool best, bool lzma) : m_best(best), m_lzma(lzma) {}
  ~FrameCompressor();
  FrameCompressor(const FrameCompressor&) = delete;
  FrameCompressor& operator=(const FrameCompressor&) = delete;

  // The payload of the contents' frame, in a block from ORV2::Allocate that the caller frees, and
  // the frame's tag in *tag; false when there is none (no memory; with lzma, nothing smaller than
  // the contents), and the frame stores the contents. Without lzma it is a zlib stream. With best,
  // a stream that is not smaller than the contents, or that would claim more than a frame may
  // inflate to, is not taken: the entry gets compress2's stream, as without best.
  bool Pack(const uint8_t* contents, uint32_t size, uint8_t** packed, uint32_t* packedSize, const uint8_t** tag);

 private:
  bool PackBest(const uint8_t* contents, uint32_t size, uint8_t** packed, uint32_t* packedSize);
  bool PackLzma(const uint8_t* contents, uint32_t size, uint8_t** packed, uint32_t* packedSize, const uint8_t** tag);

  bool m_best;
  bool m_lzma;
  libdeflate_compressor* m_deflate = nullptr;  // made at the first entry, kept for the next
};

}  // namespace OrvPack
