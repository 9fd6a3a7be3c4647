#pragma once
// How create turns an entry's contents into its frame: zlib's compress2 at level 9, as the Archive
// element does, or, for create --best, libdeflate's zlib encoder at its strongest level. Either
// makes the zlib stream the installer inflates; only the encoder's effort differs.
#include <cstdint>

struct libdeflate_compressor;

namespace OrvPack {

// Whether this orvpack has libdeflate built in (the native build where CMake found it).
bool BestCompressionBuiltIn();

// One thread's compressor: not to be shared between threads.
class FrameCompressor {
 public:
  explicit FrameCompressor(bool best) : m_best(best) {}
  ~FrameCompressor();
  FrameCompressor(const FrameCompressor&) = delete;
  FrameCompressor& operator=(const FrameCompressor&) = delete;

  // The zlib stream of the contents, in a block from ORV2::Allocate that the caller frees; false
  // when there is none (no memory), and the frame stores the contents. With best, a stream that is
  // not smaller than the contents, or that would claim more than a frame may inflate to, is not
  // taken: the entry gets compress2's stream, as without best.
  bool Pack(const uint8_t* contents, uint32_t size, uint8_t** packed, uint32_t* packedSize);

 private:
  bool PackBest(const uint8_t* contents, uint32_t size, uint8_t** packed, uint32_t* packedSize);

  bool m_best;
  libdeflate_compressor* m_deflate = nullptr;  // made at the first entry, kept for the next
};

}  // namespace OrvPack
