#pragma once
#include <cstddef>
#include <cstdint>

namespace ORV2 {

// The framework's one allocator. Every block and every element comes from here; failure is a
// null result, never an exception.
void* Allocate(std::size_t size);
void Free(void* block);

// Allocates count * size bytes, or null when that product does not fit a size_t.
void* AllocateArray(std::size_t count, std::size_t size);

// Test hooks. A test can make the Nth allocation from now fail (n = 1 is the very next one),
// then ask whether the failure was actually handed out, and count the blocks still live.
namespace AllocationHooks {
void FailAt(uint64_t n);
void Clear();
bool Fired();
int64_t LiveBlocks();
}  // namespace AllocationHooks

}  // namespace ORV2
