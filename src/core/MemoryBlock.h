#pragma once
#include <cstddef>
#include <cstdint>

#include "core/Memory.h"

namespace ORV2 {

// A block from the framework's allocator for the length of a scope; null when the size cannot be
// had (including sizes beyond what this build can address). Release hands the block on.
class MemoryBlock {
 public:
  explicit MemoryBlock(uint64_t size)
      : m_data(size <= SIZE_MAX ? static_cast<uint8_t*>(Allocate(static_cast<std::size_t>(size))) : nullptr) {}
  ~MemoryBlock() { Free(m_data); }
  MemoryBlock(const MemoryBlock&) = delete;
  MemoryBlock& operator=(const MemoryBlock&) = delete;

  uint8_t* Get() const { return m_data; }
  explicit operator bool() const { return m_data != nullptr; }
  uint8_t* Release() {
    uint8_t* data = m_data;
    m_data = nullptr;
    return data;
  }

 private:
  uint8_t* m_data;
};

}  // namespace ORV2
