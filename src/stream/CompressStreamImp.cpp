/*
 * Runs a Stream over one owned, growable memory buffer; reads, writes and seeks touch only that
 * buffer through m_position, m_size and m_capacity. Open loads the buffer when a reading mode has
 * an entry set, taking either the entry's raw bytes at its offset or one frame (tag, contents
 * length, payload) that is stored or inflated by the CompressDevice. Close saves the buffer when a
 * writing mode is set, as one frame (deflated if the device succeeds, else stored) or as raw
 * bytes, and then frees it. The detached access hint makes both skip the parent streams entirely.
 * Mode, hint and option can change only while the stream is closed.
 */
#include "stream/CompressStreamImp.h"

#include <cstring>

#include "archive/ArchiveEntry.h"
#include "core/Core.h"
#include "core/Memory.h"
#include "core/MemoryBlock.h"
#include "platform/WinApi.h"
#include "stream/CompressDevice.h"

namespace ORV2 {

namespace {

constexpr uint32_t kTagPac = 0x00434150;  // "PAC\0": payload deflated
constexpr uint32_t kTagRaw = 0x00574152;  // "RAW\0": payload stored
// The tag and the contents length, each 32 bits.
constexpr uint32_t kFrameHeader = 8;
// The smallest first block that WriteBytes allocates.
constexpr uint32_t kFirstCapacity = 4096;
// The smallest input size used to size SaveFramed's scratch block.
constexpr uint32_t kMinScratch = 256;

// Serialises decompression across the process. Built during static construction, before any
// stream can be opened, and torn down at exit.
class DecompressionLock {
 public:
  DecompressionLock() { InitializeCriticalSection(&m_section); }
  ~DecompressionLock() { DeleteCriticalSection(&m_section); }
  DecompressionLock(const DecompressionLock&) = delete;
  DecompressionLock& operator=(const DecompressionLock&) = delete;

  // Enters the section on construction and leaves it on destruction, so every return path out of
  // the guarded block releases it.
  class Hold {
   public:
    explicit Hold(DecompressionLock& lock) : m_lock(lock) { EnterCriticalSection(&m_lock.m_section); }
    ~Hold() { LeaveCriticalSection(&m_lock.m_section); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    DecompressionLock& m_lock;
  };

 private:
  CRITICAL_SECTION m_section;
};

// Only the Uncompress call in LoadFramed takes this lock; compression in SaveFramed runs without
// it.
DecompressionLock g_decompressionLock;

// The smallest power of two not below n, worked in 64 bits so that 2^32 does not wrap: 5000 gives
// 8192, and 0 or 1 give 1.
uint64_t Pow2Ceil(uint64_t n) {
  uint64_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

// Bytes between the stream's position and its end, when the stream can tell.
bool BytesLeft(Stream* stream, uint64_t* left) {
  uint32_t size = 0;
  uint32_t position = 0;
  // Fails when either query fails. A position past the size counts as nothing left, not as a
  // wrapped difference.
  if (stream->GetSize(&size) != ResultOk || stream->GetPosition(&position) != ResultOk) return false;
  *left = size > position ? size - position : 0;
  return true;
}


}  // namespace

Result CompressStreamImp::Initialise() {
  // LoadFramed and SaveFramed call m_device without a null check, so a stream must not be used
  // after a failed Initialise.
  m_device.Set(Make<CompressDevice>());
  return m_device ? ResultOk : ResultFailed;
}

Result CompressStreamImp::Destroy() {
  Close();  // a stream still open for writing saves its frame here
  m_device.Clear();
  FreeBuffer();
  return ElementBase<CompressStream>::Destroy();
}

// Only the Stream interface is handed out; every other id gives null.
void* CompressStreamImp::QueryInterface(uint32_t interfaceId) {
  return interfaceId == InterfaceStream ? static_cast<Stream*>(this) : nullptr;
}

Result CompressStreamImp::SetInputStream(Stream* stream) {
  // The parents are borrowed and can be swapped at any time. Open and Close read them when they
  // run.
  m_input = stream;
  return ResultOk;
}

Result CompressStreamImp::SetOutputStream(Stream* stream) {
  m_output = stream;
  return ResultOk;
}

Result CompressStreamImp::SetEntry(ArchiveEntry* entry) {
  // Close clears the entry, so each Open that should load needs SetEntry again first.
  m_entry = entry;
  return ResultOk;
}

Result CompressStreamImp::SetUnframed(int32_t flag) {
  m_unframed = flag;
  return ResultOk;
}

// Takes ownership of block and frees the old buffer. The position is left as it is.
void CompressStreamImp::TakeBuffer(uint8_t* block, uint32_t capacity, uint32_t size) {
  Free(m_buffer);
  m_buffer = block;
  m_capacity = capacity;
  m_size = size;
}

// Size and capacity stay as they were, so GetSize still reports the old size after Close. Open
// resets both when it finds no buffer.
void CompressStreamImp::FreeBuffer() {
  Free(m_buffer);
  m_buffer = nullptr;
}

// m_closed is cleared only after every step succeeds, so a failed Open leaves this stream closed,
// though a parent it opened stays open. In ModeReadWrite both parents are needed, and the output
// is checked first.
Result CompressStreamImp::Open() {
  if (!m_closed) return ResultFailed;
  // Close freed the contents but kept their numbers; a stream opened again must not read or copy
  // through them.
  if (m_buffer == nullptr) {
    m_size = 0;
    m_capacity = 0;
    m_position = 0;
  }
  if (IsDetached()) {
    m_closed = 0;
    return ResultOk;
  }
  if (IsWriting()) {
    if (m_output == nullptr) return ResultFailed;
    if (m_output->IsClosed() != 0) {
      Result result = m_output->Open();
      if (result != ResultOk) return result;
    }
  }
  if (IsReading()) {
    if (m_input == nullptr) return ResultFailed;
    if (m_input->IsClosed() != 0) {
      Result result = m_input->Open();
      if (result != ResultOk) return result;
    }
    // In a reading mode with no entry set, the stream opens empty.
    if (m_entry != nullptr) {
      Result result = m_unframed ? LoadUnframed() : LoadFramed();
      if (result != ResultOk) return result;
    }
  }
  m_closed = 0;
  return ResultOk;
}

// Loads exactly the entry's size bytes from its offset, with no frame.
Result CompressStreamImp::LoadUnframed() {
  uint32_t size = m_entry->GetSize();
  uint32_t offset = m_entry->GetOffset();
  // The entry's numbers come from the file: check them against the file before allocating.
  uint32_t inputSize = 0;
  // The sum is taken in 64 bits: offset 0xFFFFFFF0 with size 0x20 gives 0x100000010, which no
  // 32-bit size can hold. If the input cannot report its size, the check is skipped.
  if (m_input->GetSize(&inputSize) == ResultOk && uint64_t{offset} + size > inputSize) return ResultFailed;
  MemoryBlock block(size);
  if (block.Get() == nullptr) return ResultFailed;
  if (m_input->SetPosition(offset) != ResultOk) return ResultFailed;
  uint32_t got = m_input->ReadBytes(block.Get(), size);
  // A short read or a bad input status fails, and MemoryBlock frees the block.
  if (got != size || m_input->GetStatus() != 0) return ResultFailed;
  TakeBuffer(block.Release(), size, size);
  return ResultOk;
}

// Reads from wherever the input currently stands; unlike LoadUnframed it does not seek to the
// entry's offset. Both header fields are read in native byte order.
Result CompressStreamImp::LoadFramed() {
  uint32_t tag = 0;
  uint32_t length = 0;
  // Without its whole header there is no frame here: opening it as an unknown tag would pass off
  // a missing entry as an empty one.
  if (m_input->ReadBytes(&tag, sizeof tag) != sizeof tag) return ResultFailed;
  if (m_input->ReadBytes(&length, sizeof length) != sizeof length) return ResultFailed;

  uint64_t left = 0;
  bool leftKnown = BytesLeft(m_input, &left);

  if (tag == kTagRaw) {
    // Stored bytes: take what the frame claims, but never more than the input still holds.
    uint32_t want = (leftKnown && left < length) ? static_cast<uint32_t>(left) : length;
    MemoryBlock block(want);
    if (block.Get() == nullptr) return ResultFailed;
    // With a claimed length of 1000 and 600 bytes left, want is 600. A zero want skips the read.
    uint32_t got = want == 0 ? 0 : m_input->ReadBytes(block.Get(), want);
    // A short read is kept, not failed: the capacity is want and the size is whatever arrived.
    TakeBuffer(block.Release(), want, got);
    return ResultOk;
  }

  if (tag == kTagPac) {
    // The payload's length is known only from the entry: its size less the frame's header.
    uint32_t entrySize = m_entry->GetSize();
    // The header does not record the payload's length; SaveFramed writes only the tag and the
    // contents size. An entry of 108 bytes thus gives a 100-byte payload, and one of 8 bytes or
    // fewer gives none.
    uint32_t payloadLength = entrySize > kFrameHeader ? entrySize - kFrameHeader : 0;
    if (payloadLength == 0) {
      if (length != 0) return ResultFailed;
      // An empty payload is valid only for empty contents. Success then rests on Allocate(0)
      // returning a non-null block.
      TakeBuffer(static_cast<uint8_t*>(Allocate(0)), 0, 0);
      return m_buffer != nullptr ? ResultOk : ResultFailed;
    }
    if (leftKnown && payloadLength > left) return ResultFailed;
    // Bounds the claimed contents size by the payload before that size is allocated.
    if (length > MaxInflateRatio * payloadLength) return ResultFailed;

    MemoryBlock payload(payloadLength);
    if (payload.Get() == nullptr) return ResultFailed;
    if (m_input->ReadBytes(payload.Get(), payloadLength) != payloadLength) return ResultFailed;
    MemoryBlock contents(length);
    if (contents.Get() == nullptr) return ResultFailed;
    // produced goes in as the capacity and comes back as the count actually inflated.
    uint32_t produced = length;
    int32_t zresult;
    {
      DecompressionLock::Hold hold(g_decompressionLock);
      zresult = m_device->Uncompress(contents.Get(), &produced, payload.Get(), payloadLength);
    }
    // The buffer keeps the claimed length as its capacity and the inflated count as its size.
    if (zresult != 0 || produced > length) return ResultFailed;
    TakeBuffer(contents.Release(), length, produced);
    return ResultOk;
  }

  // A tag we do not know is not an error: the stream opens with nothing loaded.
  return ResultOk;
}

// A second Close reports failure but still frees the buffer and clears the entry. A failed save
// also ends with the stream closed and its contents freed.
Result CompressStreamImp::Close() {
  Result result = ResultOk;
  if (m_closed) {
    result = ResultFailed;
  } else if (!IsDetached() && IsWriting()) {
    result = m_unframed ? SaveUnframed() : SaveFramed();
  }
  m_closed = 1;
  FreeBuffer();
  m_entry = nullptr;
  return result;
}

Result CompressStreamImp::SaveFramed() {
  if (m_output == nullptr) return ResultFailed;
  static const uint8_t kNothing = 0;
  // When nothing was ever written there is no buffer; kNothing gives the device a valid pointer to
  // zero bytes.
  const uint8_t* contents = m_buffer != nullptr ? m_buffer : &kNothing;
  uint64_t m = m_size < kMinScratch ? kMinScratch : m_size;
  // The scratch block is 1.5 times the larger of the size and 256, capped at 32 bits: 100 bytes
  // give 384 and 10000 give 15000.
  uint64_t scratchSize = m + m / 2;
  if (scratchSize > UINT32_MAX) scratchSize = UINT32_MAX;
  MemoryBlock scratch(scratchSize);
  if (scratch.Get() == nullptr) return ResultFailed;
  uint32_t produced = static_cast<uint32_t>(scratchSize);
  int32_t zresult = m_device->Compress(scratch.Get(), &produced, contents, m_size);

  // Any nonzero device result falls back to storing the contents unchanged. Either way the
  // header's length field is the uncompressed size m_size.
  uint32_t tag = zresult == 0 ? kTagPac : kTagRaw;
  const uint8_t* payload = zresult == 0 ? scratch.Get() : contents;
  uint32_t payloadLength = zresult == 0 ? produced : m_size;
  // A frame cut short is a lost entry: every write must go through in full.
  bool complete = m_output->WriteBytes(&tag, sizeof tag) == sizeof tag &&
                  m_output->WriteBytes(&m_size, sizeof m_size) == sizeof m_size &&
                  m_output->WriteBytes(payload, payloadLength) == payloadLength;
  return complete ? ResultOk : ResultFailed;
}

Result CompressStreamImp::SaveUnframed() {
  // Unlike SaveFramed, this fails when the stream has no buffer, that is, when nothing was written
  // or loaded.
  if (m_output == nullptr || m_buffer == nullptr) return ResultFailed;
  return m_output->WriteBytes(m_buffer, m_size) == m_size ? ResultOk : ResultFailed;
}

Result CompressStreamImp::GetSize(uint32_t* size) {
  // Works while closed as well, reporting the size kept from the last open.
  if (size == nullptr) return ResultFailed;
  *size = m_size;
  return ResultOk;
}

Result CompressStreamImp::GetPosition(uint32_t* position) {
  if (m_closed || position == nullptr) return ResultFailed;
  *position = m_position;
  // Querying a position below the size clears both end (1) and allocation (2) status.
  if (m_position < m_size) m_status = 0;
  return ResultOk;
}

Result CompressStreamImp::SetPosition(uint32_t position) {
  // The position can never pass the size, which keeps position ≤ size ≤ capacity while a buffer is
  // held.
  if (m_closed || position > m_size) return ResultFailed;
  m_position = position;
  if (m_position < m_size) m_status = 0;
  return ResultOk;
}

Result CompressStreamImp::SetOption(int32_t value) {
  // Mode, option and hint are fixed while open, so Close saves under the same settings Open loaded
  // under.
  if (!m_closed) return ResultFailed;
  m_option = value;
  return ResultOk;
}

Result CompressStreamImp::SetMode(int32_t mode) {
  if (!m_closed) return ResultFailed;
  m_mode = mode;
  return ResultOk;
}

Result CompressStreamImp::SetAccessHint(int32_t hint) {
  if (!m_closed) return ResultFailed;
  m_accessHint = hint;
  return ResultOk;
}

uint32_t CompressStreamImp::WriteBytes(const void* source, uint32_t count) {
  if (m_closed) return 0;
  if (m_buffer == nullptr) {
    uint64_t capacity = m_capacity;
    // The first block is m_capacity if one was set, else 4096 or the power of two covering count:
    // 5000 gives 8192. It is sized from count alone; the growth step below covers a larger
    // position.
    if (capacity == 0) capacity = count < kFirstCapacity ? kFirstCapacity : Pow2Ceil(count);
    if (capacity > UINT32_MAX) capacity = UINT32_MAX;
    MemoryBlock block(capacity);
    if (block.Get() == nullptr) {
      m_status = 2;
      return 0;
    }
    m_buffer = block.Release();
    m_capacity = static_cast<uint32_t>(capacity);
  }
  uint64_t end = uint64_t{m_position} + count;
  if (end > m_capacity) {
    // Positions are 32-bit: contents can never pass 4 GiB.
    if (end > UINT32_MAX) {
      m_status = 2;
      return 0;
    }
    // The block grows by doubling, or jumps to the power of two covering end. At capacity 4096 and
    // position 4000, a 200-byte write gives end 4200 and capacity 8192, and a 10000-byte write
    // gives end 14000 and capacity 16384.
    uint64_t capacity = uint64_t{m_capacity} * 2;
    if (capacity < end) capacity = Pow2Ceil(end);
    if (capacity > UINT32_MAX) capacity = UINT32_MAX;
    MemoryBlock block(capacity);
    if (block.Get() == nullptr) {
      m_status = 2;
      return 0;
    }
    // Copying only up to the position loses nothing, because end exceeds the old capacity and so
    // also the size: the write itself covers everything from the position on.
    std::memcpy(block.Get(), m_buffer, m_position);
    Free(m_buffer);
    m_buffer = block.Release();
    m_capacity = static_cast<uint32_t>(capacity);
  }
  // A status left by an earlier failed allocation or a read at the end refuses the write even
  // after a block was allocated.
  if (m_status != 0) return 0;
  if (count != 0) std::memcpy(m_buffer + m_position, source, count);
  m_position += count;
  if (m_position > m_size) m_size = m_position;
  return count;
}

uint32_t CompressStreamImp::ReadBytes(void* destination, uint32_t count) {
  if (m_closed || m_status != 0) return 0;
  if (m_position >= m_size) return 0;
  // A read that reaches or passes the last byte clips and sets status 1. With size 10 and position
  // 6, a 4-byte read returns 4 and marks the end. Later reads return 0 until a position query or
  // seek below the size clears the status.
  if (uint64_t{m_position} + count >= m_size) {
    m_status = 1;
    count = m_size - m_position;
  }
  std::memcpy(destination, m_buffer + m_position, count);
  m_position += count;
  return count;
}

// The typed writes store the value's bytes in native order and return the count written, 0 on
// failure.
uint32_t CompressStreamImp::WriteInt16(int16_t value) { return WriteBytes(&value, sizeof value); }
uint32_t CompressStreamImp::WriteInt32(int32_t value) { return WriteBytes(&value, sizeof value); }
uint32_t CompressStreamImp::WriteFloat(float value) { return WriteBytes(&value, sizeof value); }
uint32_t CompressStreamImp::WriteDouble(double value) { return WriteBytes(&value, sizeof value); }
// The typed reads can return fewer bytes than the type's size when the contents end mid-value.
uint32_t CompressStreamImp::ReadInt16(int16_t* destination) { return ReadBytes(destination, sizeof *destination); }
uint32_t CompressStreamImp::ReadInt32(int32_t* destination) { return ReadBytes(destination, sizeof *destination); }
uint32_t CompressStreamImp::ReadFloat(float* destination) { return ReadBytes(destination, sizeof *destination); }
uint32_t CompressStreamImp::ReadDouble(double* destination) { return ReadBytes(destination, sizeof *destination); }

}  // namespace ORV2
