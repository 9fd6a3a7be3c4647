#include "archive/LzmaFrame.h"

#include <cstring>
#include <new>

// The SDK's Types.h includes windows.h on Windows: the platform layer's view of it comes first.
#include "platform/WinApi.h"
#include "core/Memory.h"
#include "lzmasdk/LzmaDec.h"

namespace ORV2 {

namespace {

CLzmaDec* State(void* state) { return static_cast<CLzmaDec*>(state); }

// The SDK's blocks come from the framework's allocator, so allocation-failure walks cover them.
void* SdkAllocate(void*, size_t size) { return Allocate(size); }
void SdkFree(void*, void* block) { Free(block); }
ISzAlloc g_allocator = {SdkAllocate, SdkFree};

}  // namespace

const char* CheckLzmaProps(const uint8_t* props) {
  CLzmaProps decoded;
  if (LzmaProps_Decode(&decoded, props, LzmaPropsSize) != SZ_OK) return "LZMA properties not supported";
  if (decoded.lc + decoded.lp > MaxLzmaLiteralBits) return "LZMA properties not supported";
  if (decoded.dicSize > MaxLzmaDictionary) return "LZMA dictionary larger than 8 MiB";
  return nullptr;
}

const char* LzmaDecoder::Begin(const uint8_t* props, uint32_t length) {
  End();
  if (const char* why = CheckLzmaProps(props)) return why;
  CLzmaProps decoded;
  LzmaProps_Decode(&decoded, props, LzmaPropsSize);
  void* block = Allocate(sizeof(CLzmaDec));
  if (block == nullptr) return "out of memory";
  CLzmaDec* state = new (block) CLzmaDec();
  LzmaDec_Construct(state);
  if (LzmaDec_AllocateProbs(state, props, LzmaPropsSize, &g_allocator) != SZ_OK) {
    Free(block);
    return "out of memory";
  }
  m_state = block;
  // The stream never reaches back further than what it has made, so an entry shorter than the
  // dictionary it names needs a dictionary of its length only.
  uint32_t size = decoded.dicSize < length ? decoded.dicSize : length;
  if (size == 0) size = 1;
  m_dictionary = static_cast<uint8_t*>(Allocate(size));
  if (m_dictionary == nullptr) {
    End();
    return "out of memory";
  }
  state->dic = m_dictionary;
  state->dicBufSize = size;
  LzmaDec_Init(state);
  m_left = length;
  return nullptr;
}

void LzmaDecoder::End() {
  if (m_state != nullptr) {
    CLzmaDec* state = State(m_state);
    // The dictionary is ours, not the SDK's.
    state->dic = nullptr;
    LzmaDec_FreeProbs(state, &g_allocator);
    Free(m_state);
    m_state = nullptr;
  }
  Free(m_dictionary);
  m_dictionary = nullptr;
  m_left = 0;
}

LzmaDecoder::Outcome LzmaDecoder::Decode(const uint8_t** in, std::size_t* inLeft, uint8_t* out, uint32_t count,
                                         uint32_t* made) {
  *made = 0;
  if (m_state == nullptr) return Outcome::Damaged;
  CLzmaDec* state = State(m_state);
  if (count > m_left) count = m_left;
  while (*made < count) {
    // The dictionary is a ring: full, it starts again at its beginning.
    if (state->dicPos == state->dicBufSize) state->dicPos = 0;
    SizeT start = state->dicPos;
    SizeT room = state->dicBufSize - start;
    SizeT want = count - *made;
    SizeT used = *inLeft;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    SRes result = LzmaDec_DecodeToDic(state, start + (want < room ? want : room), *in, &used, LZMA_FINISH_ANY,
                                      &status);
    *in += used;
    *inLeft -= used;
    SizeT got = state->dicPos - start;
    if (got > 0) std::memcpy(out + *made, m_dictionary + start, got);
    *made += static_cast<uint32_t>(got);
    m_left -= static_cast<uint32_t>(got);
    if (result != SZ_OK) return Outcome::Damaged;
    if (status == LZMA_STATUS_FINISHED_WITH_MARK) return Outcome::Ended;
    // It has taken every byte it was given and wants more.
    if (status == LZMA_STATUS_NEEDS_MORE_INPUT) return Outcome::Going;
    // Neither made nor took anything: no call after this one would either.
    if (got == 0 && used == 0) return Outcome::Damaged;
  }
  return Outcome::Going;
}

LzmaDecoder::Outcome LzmaDecoder::Finish(const uint8_t** in, std::size_t* inLeft) {
  if (m_state == nullptr || m_left != 0) return Outcome::Damaged;
  CLzmaDec* state = State(m_state);
  SizeT used = *inLeft;
  ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
  // Not one byte more: a match that runs past the length, or a stream that goes on, is damage.
  SRes result = LzmaDec_DecodeToDic(state, state->dicPos, *in, &used, LZMA_FINISH_END, &status);
  *in += used;
  *inLeft -= used;
  if (result != SZ_OK) return Outcome::Damaged;
  if (status == LZMA_STATUS_FINISHED_WITH_MARK || status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK) {
    return Outcome::Ended;
  }
  return status == LZMA_STATUS_NEEDS_MORE_INPUT ? Outcome::Going : Outcome::Damaged;
}

}  // namespace ORV2
