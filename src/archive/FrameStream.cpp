#include "archive/FrameStream.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "archive/ArchiveEntry.h"
#include "archive/ArchiveFormat.h"
#include "archive/FrameMap.h"
#include "archive/FrameReading.h"
#include "core/Memory.h"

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
  Free(m_block);
  m_block = nullptr;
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
  m_packed = std::memcmp(header, FrameTagPacked, 4) == 0;
  m_next = offset + FrameHeaderSize;
  m_left = size - FrameHeaderSize;
  if (m_packed && m_left > 0) {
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
  z_stream* z = ZStream(m_inflate);
  uint32_t n = m_left < kBlock ? m_left : kBlock;
  if (m_file->SetPosition(m_next) != ResultOk || m_file->ReadBytes(m_block, n) != n) {
    Fail("frame cannot be read");
    return false;
  }
  m_next += n;
  m_left -= n;
  z->next_in = m_block;
  z->avail_in = n;
  return true;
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

// With the recorded length handed out, the stream must end there: one more byte is damage, as
// whole-entry inflation into a buffer of the length finds it.
bool FrameStream::CheckEnd() {
  if (!m_packed || m_inflate == nullptr || m_ended) return true;
  uint8_t extra = 0;
  if (Inflate(&extra, 1) != 0) Fail("cannot be decompressed");
  return m_damage == nullptr;
}

uint32_t FrameStream::ReadBytes(void* destination, uint32_t count) {
  if (m_file == nullptr || m_damage != nullptr || destination == nullptr) return 0;
  uint32_t want = m_length - m_produced < count ? m_length - m_produced : count;
  uint32_t got = 0;
  if (!m_packed) {
    // Stored: the header check made sure the payload holds the length.
    if (want > 0 && (m_file->SetPosition(m_next) != ResultOk || m_file->ReadBytes(destination, want) != want)) {
      return Fail("frame cannot be read");
    }
    m_next += want;
    got = want;
  } else if (want > 0) {
    got = Inflate(static_cast<uint8_t*>(destination), want);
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

uint32_t FrameStream::ReadInt16(int16_t* destination) { return ReadBytes(destination, sizeof *destination); }
uint32_t FrameStream::ReadInt32(int32_t* destination) { return ReadBytes(destination, sizeof *destination); }
uint32_t FrameStream::ReadFloat(float* destination) { return ReadBytes(destination, sizeof *destination); }
uint32_t FrameStream::ReadDouble(double* destination) { return ReadBytes(destination, sizeof *destination); }

}  // namespace ORV2
