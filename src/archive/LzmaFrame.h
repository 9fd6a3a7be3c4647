#pragma once
// The LZMA frame: after the frame header ("LZM\0" and the uncompressed length), the five property
// bytes of an LZMA stream (lc, lp and pb in one byte, then the dictionary size, little-endian),
// then the raw stream, which the header's length ends (the writer puts no end mark; a reader takes
// one that comes exactly at the length). Read with the LZMA SDK's decoder a block at a time, and
// made by orvpack's create --lzma with the SDK's encoder.
#include <cstddef>
#include <cstdint>

namespace ORV2 {

inline constexpr uint8_t FrameTagLzma[4] = {'L', 'Z', 'M', 0};
constexpr uint32_t LzmaPropsSize = 5;

// The largest dictionary a frame may ask for: a decoder holds one dictionary, so this bounds a
// reader's memory whatever a frame claims. A frame asking for more is damaged.
constexpr uint32_t MaxLzmaDictionary = 8u << 20;
// lc + lp at most 4, as LZMA2 has it: the decoder's probability tables then take 28 KB, where the
// format's own limits (lc 8, lp 4) would let a frame ask for 6 MB of them.
constexpr uint32_t MaxLzmaLiteralBits = 4;

// No LZMA stream makes more than about 7,640 bytes of one byte of payload: its cheapest step, a
// repeat of the last match of the longest length (273 bytes), is 13 binary decisions, and the
// range coder's probabilities stop at 2017/2048, so a decision costs at least 0.022 bits and the
// step 0.286. A frame that claims more than this many times its payload (properties included)
// cannot hold what it claims, and is refused before anything is allocated or written from it.
constexpr uint64_t MaxLzmaRatio = 8192;

// Why a frame's five property bytes are not acceptable (an unsupported byte, lc + lp over
// MaxLzmaLiteralBits, a dictionary over MaxLzmaDictionary), or null.
const char* CheckLzmaProps(const uint8_t* props);

// One LZMA stream decoded a piece at a time. Its memory, from the framework's allocator: the
// dictionary (the entry's length, at most the frame's dictionary size, so at most
// MaxLzmaDictionary) and the probability tables.
class LzmaDecoder {
 public:
  LzmaDecoder() = default;
  ~LzmaDecoder() { End(); }
  LzmaDecoder(const LzmaDecoder&) = delete;
  LzmaDecoder& operator=(const LzmaDecoder&) = delete;

  // Starts a stream that must make exactly length bytes; null, or why not (the properties, or
  // "out of memory").
  const char* Begin(const uint8_t* props, uint32_t length);
  void End();

  enum class Outcome {
    Going,    // more to come: more output wanted, or more input needed
    Ended,    // an end mark came: the stream makes no more
    Damaged,  // the stream is no LZMA stream
  };
  // Decodes into out, at most count bytes and never past the length, from *in (*inLeft bytes),
  // taking the input it uses; *made gets what it wrote. Input it cannot use yet is kept within.
  Outcome Decode(const uint8_t** in, std::size_t* inLeft, uint8_t* out, uint32_t count, uint32_t* made);
  // With the length made: whether the stream ends here, taking an end mark if one follows.
  // Going when it needs more input to tell.
  Outcome Finish(const uint8_t** in, std::size_t* inLeft);

 private:
  void* m_state = nullptr;  // the SDK's CLzmaDec
  uint8_t* m_dictionary = nullptr;
  uint32_t m_left = 0;  // bytes still to make
};

// ---- Writing (orvpack's create --lzma)

// The encoder's settings, the same on every system so that every orvpack makes the same bytes:
// the SDK's level 9 (binary-tree match finder with 4-byte hashes, the optimising parser) with the
// longest matches it can look for (273 bytes; the SDK's level 9 stops at 64), its match search
// depth following from that (16 + 273 / 2 = 152 cycles). On the benchmark's DLLs that is as small
// as xz -9e per file, in less processor time.
struct LzmaSettings {
  int fastBytes = 273;
  int lc = 3;
  int lp = 0;
  int pb = 2;
};

// The frame's payload for contents (the properties, then the stream), in a block from
// ORV2::Allocate that the caller frees, its dictionary sized to the contents up to
// MaxLzmaDictionary; false when it is no smaller than limit bytes (the caller stores the contents
// then) or memory ran out.
bool EncodeLzma(const uint8_t* contents, uint32_t size, const LzmaSettings& settings, uint32_t limit,
                uint8_t** payload, uint32_t* payloadSize);

}  // namespace ORV2
