#include "archive/FrameStream.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "archive/ArchiveEntry.h"
#include "archive/ArchiveFormat.h"
#include "archive/FrameMap.h"
#include "archive/FrameReading.h"
#include "core/Core.h"
#include "core/ElementRef.h"
#include "core/Memory.h"
#include "core/MemoryBlock.h"
#include "stream/CompressStream.h"

namespace ORV2 {

namespace {

// Payload read from the file per block.
constexpr uint32_t kBlock = 64 * 1024;

z_stream* ZStream(void* state) { return static_cast<z_stream*>(state); }

// zlib's blocks come from the framework's allocator too.
voidpf ZAllocate(voidpf, uInt items, uInt size) { return AllocateArray(items, size); }
void ZFree(voidpf, voidpf block) { Free(block); }

}  // namespace

FrameStream::~FrameStream() { Close(); }

Result FrameStream::Close() {
  if (m_inflate != nullptr) {
    inflateEnd(ZStream(m_inflate));
    Free(m_inflate);
    m_inflate = nullptr;
  }
  m_lzma.End();
  Free(m_block);
  m_block = nullptr;
  m_in = nullptr;
  m_inLeft = 0;
  m_file = nullptr;
  return ResultOk;
}

bool FrameStream::Open(Stream* file, ArchiveEntry* entry, const FrameMap* frames, EngineCause* cause) {
  return Open(file, entry->GetOffset(), entry->GetSize(), frames, cause);
}

bool FrameStream::Open(Stream* file, uint32_t offset, uint32_t size, const FrameMap* frames, EngineCause* cause) {
  Close();
  m_damage = nullptr;
  m_produced = 0;
  m_ended = false;
  uint8_t header[FrameHeaderSize];
  if (!ReadFrameHeaderAt(file, offset, size, header, &m_length, cause)) return false;
  if (frames != nullptr && frames->Overlaps(offset, size)) return cause->Fail("frame overlaps another entry's frame");
  m_kind = std::memcmp(header, FrameTagPacked, 4) == 0 ? Kind::Deflated
           : std::memcmp(header, FrameTagLzma, 4) == 0 ? Kind::Lzma
                                                        : Kind::Stored;
  m_next = offset + FrameHeaderSize;
  m_left = size - FrameHeaderSize;
  if (m_kind == Kind::Lzma && !StartLzma(file, cause)) {
    Close();
    return false;
  }
  if (m_kind == Kind::Deflated && m_left > 0) {
    m_block = static_cast<uint8_t*>(Allocate(kBlock));
    // The inflater's state counts as held (and is ended by Close) only once it is initialised.
    void* state = m_block != nullptr ? Allocate(sizeof(z_stream)) : nullptr;
    if (state == nullptr) {
      Close();
      return cause->Fail("out of memory");
    }
    z_stream* z = new (state) z_stream();
    z->zalloc = ZAllocate;
    z->zfree = ZFree;
    if (inflateInit(z) != Z_OK) {
      Free(state);
      Close();
      return cause->Fail("out of memory");
    }
    m_inflate = state;
  }
  m_file = file;
  // Nothing will ever be read of an empty entry: its stream must end at once.
  if (m_length == 0 && !CheckEnd()) {
    const char* why = m_damage;
    Close();
    return cause->Fail(why);
  }
  return true;
}

// The properties first, then the block for the stream and the decoder's state.
bool FrameStream::StartLzma(Stream* file, EngineCause* cause) {
  // The header check made sure the payload holds them.
  uint8_t props[LzmaPropsSize];
  if (file->SetPosition(m_next) != ResultOk || file->ReadBytes(props, LzmaPropsSize) != LzmaPropsSize) {
    return cause->Fail("frame cannot be read");
  }
  m_next += LzmaPropsSize;
  m_left -= LzmaPropsSize;
  m_block = static_cast<uint8_t*>(Allocate(kBlock));
  if (m_block == nullptr) return cause->Fail("out of memory");
  if (const char* why = m_lzma.Begin(props, m_length)) return cause->Fail(why);
  return true;
}

bool FrameStream::Check(EngineCause* cause) {
  uint8_t scratch[4096];
  while (m_produced < m_length) {
    uint32_t want = m_length - m_produced < sizeof scratch ? m_length - m_produced : sizeof scratch;
    if (ReadBytes(scratch, want) != want) break;
  }
  if (m_damage != nullptr) return cause->Fail(m_damage);
  return true;
}

Result FrameStream::GetSize(uint32_t* size) {
  if (size == nullptr || m_file == nullptr) return ResultFailed;
  *size = m_length;
  return ResultOk;
}

Result FrameStream::GetPosition(uint32_t* position) {
  if (position == nullptr || m_file == nullptr) return ResultFailed;
  *position = m_produced;
  return ResultOk;
}

uint32_t FrameStream::Fail(const char* why) {
  if (m_damage == nullptr) m_damage = why;
  return 0;
}

bool FrameStream::Refill() {
  uint32_t n = m_left < kBlock ? m_left : kBlock;
  if (m_file->SetPosition(m_next) != ResultOk || m_file->ReadBytes(m_block, n) != n) {
    Fail("frame cannot be read");
    return false;
  }
  m_next += n;
  m_left -= n;
  if (m_kind == Kind::Deflated) {
    z_stream* z = ZStream(m_inflate);
    z->next_in = m_block;
    z->avail_in = n;
  } else {
    m_in = m_block;
    m_inLeft = n;
  }
  return true;
}

uint32_t FrameStream::Decode(uint8_t* destination, uint32_t count) {
  return m_kind == Kind::Lzma ? DecodeLzma(destination, count) : Inflate(destination, count);
}

// Inflates up to count bytes; short only at the stream's end or on damage.
uint32_t FrameStream::Inflate(uint8_t* destination, uint32_t count) {
  z_stream* z = ZStream(m_inflate);
  z->next_out = destination;
  z->avail_out = count;
  while (z->avail_out > 0 && !m_ended) {
    if (z->avail_in == 0) {
      // A stream that needs more than the payload holds is cut short.
      if (m_left == 0) {
        Fail("cannot be decompressed");
        break;
      }
      if (!Refill()) break;
    }
    int result = inflate(z, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      m_ended = true;
    } else if (result != Z_OK && !(result == Z_BUF_ERROR && z->avail_in == 0)) {
      Fail("cannot be decompressed");
      break;
    }
  }
  return count - z->avail_out;
}

// Decodes up to count bytes of an LZMA stream (never past the length: the decoder stops there);
// short only at an end mark or on damage.
uint32_t FrameStream::DecodeLzma(uint8_t* destination, uint32_t count) {
  uint32_t done = 0;
  while (done < count && !m_ended) {
    if (m_inLeft == 0 && m_left > 0 && !Refill()) break;
    std::size_t inLeft = m_inLeft;
    uint32_t made = 0;
    LzmaDecoder::Outcome outcome = m_lzma.Decode(&m_in, &inLeft, destination + done, count - done, &made);
    m_inLeft = static_cast<uint32_t>(inLeft);
    done += made;
    if (outcome == LzmaDecoder::Outcome::Damaged) {
      Fail("cannot be decompressed");
      break;
    }
    if (outcome == LzmaDecoder::Outcome::Ended) m_ended = true;
    // It took every byte and wants more, and the payload has no more: the stream is cut short.
    if (outcome == LzmaDecoder::Outcome::Going && done < count && m_inLeft == 0 && m_left == 0) {
      Fail("cannot be decompressed");
      break;
    }
  }
  return done;
}

// With the recorded length handed out, the stream must end there: one more byte is damage, as
// whole-entry inflation into a buffer of the length finds it. An LZMA stream must end there too
// (an end mark may follow), and take the rest of the payload: bytes after it are damage.
bool FrameStream::CheckEnd() {
  if (m_kind == Kind::Lzma) {
    if (m_ended) return m_damage == nullptr;
    for (;;) {
      std::size_t inLeft = m_inLeft;
      LzmaDecoder::Outcome outcome = m_lzma.Finish(&m_in, &inLeft);
      m_inLeft = static_cast<uint32_t>(inLeft);
      if (outcome == LzmaDecoder::Outcome::Ended) break;
      if (outcome == LzmaDecoder::Outcome::Damaged || m_left == 0) return Fail("cannot be decompressed"), false;
      if (!Refill()) return false;
    }
    m_ended = true;
    if (m_inLeft != 0 || m_left != 0) Fail("cannot be decompressed");
    return m_damage == nullptr;
  }
  if (m_kind != Kind::Deflated || m_inflate == nullptr || m_ended) return true;
  uint8_t extra = 0;
  if (Inflate(&extra, 1) != 0) Fail("cannot be decompressed");
  return m_damage == nullptr;
}

uint32_t FrameStream::ReadBytes(void* destination, uint32_t count) {
  if (m_file == nullptr || m_damage != nullptr || destination == nullptr) return 0;
  uint32_t want = m_length - m_produced < count ? m_length - m_produced : count;
  uint32_t got = 0;
  if (m_kind == Kind::Stored) {
    // Stored: the header check made sure the payload holds the length.
    if (want > 0 && (m_file->SetPosition(m_next) != ResultOk || m_file->ReadBytes(destination, want) != want)) {
      return Fail("frame cannot be read");
    }
    m_next += want;
    got = want;
  } else if (want > 0) {
    got = Decode(static_cast<uint8_t*>(destination), want);
  }
  m_produced += got;
  // Damage met on the way (the stream's check can fail with the last bytes) spoils the read.
  if (m_damage != nullptr) return 0;
  if (got < want) {
    std::snprintf(m_count, sizeof m_count, "holds %lu bytes, not the %lu its frame records",
                  static_cast<unsigned long>(m_produced), static_cast<unsigned long>(m_length));
    Fail(m_count);
  } else if (m_produced == m_length && !CheckEnd()) {
    // The last bytes are no good when the stream does not end with them (its check fails, or it
    // goes on): the read comes up short.
    return 0;
  }
  return got;
}

CompressStream* DecodeEntryContents(Stream* file, ArchiveEntry* entry, const FrameMap* frames, EngineCause* cause) {
  FrameStream blocks;
  if (!blocks.Open(file, entry, frames, cause)) return nullptr;
  ElementRef<CompressStream> contents(CreateElement<CompressStream>(GetCore()));
  Stream* stream = QueryInterfaceOf<Stream>(contents.Get());
  MemoryBlock block(kBlock);
  if (stream == nullptr || !block || stream->SetAccessHint(CompressStream::HintDetached) != ResultOk ||
      stream->SetMode(Stream::ModeRead) != ResultOk || stream->Open() != ResultOk) {
    cause->Fail("out of memory");
    return nullptr;
  }
  for (uint32_t left = blocks.Length(); left > 0;) {
    uint32_t n = left < kBlock ? left : kBlock;
    if (blocks.ReadBytes(block.Get(), n) != n) {
      cause->Fail(blocks.Damage() != nullptr ? blocks.Damage() : "frame cannot be read");
      return nullptr;
    }
    if (stream->WriteBytes(block.Get(), n) != n) {
      cause->Fail("out of memory");
      return nullptr;
    }
    left -= n;
  }
  if (stream->SetPosition(0) != ResultOk) {
    cause->Fail("out of memory");
    return nullptr;
  }
  return contents.Detach();
}

uint32_t FrameStream::ReadInt16(int16_t* destination) { return ReadBytes(destination, sizeof *destination); }
uint32_t FrameStream::ReadInt32(int32_t* destination) { return ReadBytes(destination, sizeof *destination); }
uint32_t FrameStream::ReadFloat(float* destination) { return ReadBytes(destination, sizeof *destination); }
uint32_t FrameStream::ReadDouble(double* destination) { return ReadBytes(destination, sizeof *destination); }

}  // namespace ORV2
