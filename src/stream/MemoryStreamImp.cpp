#include "stream/MemoryStreamImp.h"

#include <cstring>

namespace ORV2 {

namespace {

constexpr uint64_t FirstBlock = 4096;
constexpr uint64_t MaxCapacity = UINT32_MAX;

// The smallest power of two not below n, worked in 64 bits so that nothing wraps.
uint64_t Pow2Ceil(uint64_t n) {
  uint64_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

// The capacity that a write needing `needed` bytes (position + count) grows to. The first
// block is 4096 bytes or the power of two that covers the need (the same size as a first block
// for the count followed by a growth to the position, in one allocation); later blocks double,
// or jump to the power of two that covers the need. Positions and sizes are 32-bit, so the
// capacity is capped at the largest 32-bit count instead of wrapping to 2^32 = 0.
uint64_t GrownCapacity(uint64_t capacity, bool firstBlock, uint64_t needed) {
  uint64_t grown = firstBlock ? FirstBlock : capacity * 2;
  if (grown < needed) grown = Pow2Ceil(needed);
  return grown > MaxCapacity ? MaxCapacity : grown;
}

}  // namespace

Result MemoryStreamImp::Destroy() {
  Free(m_buffer);
  m_buffer = nullptr;
  return ElementBase<MemoryStream>::Destroy();
}

void* MemoryStreamImp::QueryInterface(uint32_t interfaceId) {
  return interfaceId == Stream::InterfaceId ? static_cast<Stream*>(this) : nullptr;
}

void* MemoryStreamImp::SetData(const void* source, uint32_t count) {
  if (source == nullptr && count != 0) return nullptr;
  uint8_t* block = static_cast<uint8_t*>(Allocate(count));
  if (block == nullptr) return nullptr;
  if (count != 0) std::memcpy(block, source, count);
  Free(m_buffer);
  m_buffer = block;
  m_size = count;
  m_capacity = count;
  return block;
}

Result MemoryStreamImp::GetSize(uint32_t* size) {
  if (size == nullptr) return ResultFailed;
  *size = m_size;
  return ResultOk;
}

Result MemoryStreamImp::GetPosition(uint32_t* position) {
  if (position == nullptr) return ResultFailed;
  *position = m_position;
  ClearStateBelowSize();
  return ResultOk;
}

Result MemoryStreamImp::SetPosition(uint32_t position) {
  m_position = position;
  ClearStateBelowSize();
  return ResultOk;
}

uint32_t MemoryStreamImp::WriteBytes(const void* source, uint32_t count) {
  if (m_state != StateGood) return 0;
  if (source == nullptr && count != 0) return 0;
  uint64_t needed = static_cast<uint64_t>(m_position) + count;
  if (needed > MaxCapacity) {
    // The position after the write would not fit a 32-bit position.
    m_state = StateOutOfMemory;
    return 0;
  }
  if (m_buffer == nullptr || needed > m_capacity) {
    uint64_t grown = GrownCapacity(m_capacity, m_buffer == nullptr, needed);
    // On 32-bit builds a 4 GiB block cannot exist; size_t still holds the request exactly,
    // because the capacity is capped to 32 bits.
    uint8_t* block = static_cast<uint8_t*>(Allocate(static_cast<std::size_t>(grown)));
    if (block == nullptr) {
      // The old block and capacity stay.
      m_state = StateOutOfMemory;
      return 0;
    }
    // Only the valid bytes are worth keeping; a position beyond the old block is not.
    if (m_size != 0) std::memcpy(block, m_buffer, m_size);
    Free(m_buffer);
    m_buffer = block;
    m_capacity = static_cast<uint32_t>(grown);
  }
  // A write beyond the size leaves no stale memory in between: the gap reads as zeros.
  if (m_position > m_size) std::memset(m_buffer + m_size, 0, m_position - m_size);
  if (count != 0) std::memcpy(m_buffer + m_position, source, count);
  m_position += count;
  if (m_position > m_size) m_size = m_position;
  return count;
}

uint32_t MemoryStreamImp::ReadBytes(void* destination, uint32_t count) {
  if (m_position >= m_size) return 0;
  if (destination == nullptr) return 0;
  uint32_t left = m_size - m_position;
  if (count >= left) {
    // The read that delivers the last byte marks the end.
    m_state = StateEnd;
    count = left;
  }
  std::memcpy(destination, m_buffer + m_position, count);
  m_position += count;
  return count;
}

}  // namespace ORV2
