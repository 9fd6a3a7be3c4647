/*
 * Wraps malloc and free with a count of live blocks and a test countdown that makes one chosen
 * allocation return null.
 */
#include "core/Memory.h"

#include <atomic>
#include <cstdlib>

namespace ORV2 {

namespace {
std::atomic<uint64_t> g_failCountdown{0};  // 0 = no failure armed
std::atomic<bool> g_fired{false};
std::atomic<int64_t> g_live{0};

bool ShouldFail() {
  uint64_t left = g_failCountdown.load(std::memory_order_relaxed);
  while (left != 0) {
    // Only the call that moves the countdown from 1 to 0 fails: FailAt(3) lets two allocations
    // through, fails the third, and leaves 0 so later ones succeed; a lost compare-exchange
    // reloads left and retries.
    if (g_failCountdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
      if (left == 1) {
        g_fired.store(true, std::memory_order_relaxed);
        return true;
      }
      return false;
    }
  }
  return false;
}
}  // namespace

void* Allocate(std::size_t size) {
  if (ShouldFail()) return nullptr;
  // malloc(0) may legally return null; a zero-sized request still gets a unique block.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) g_live.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void* AllocateArray(std::size_t count, std::size_t size) {
  // With size 0 the division is skipped and the request becomes a one-byte block.
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  return Allocate(count * size);
}

void Free(void* block) {
  if (block == nullptr) return;
  g_live.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

namespace AllocationHooks {
void FailAt(uint64_t n) {
  g_fired.store(false, std::memory_order_relaxed);
  g_failCountdown.store(n, std::memory_order_relaxed);
}
void Clear() {
  g_failCountdown.store(0, std::memory_order_relaxed);
  g_fired.store(false, std::memory_order_relaxed);
}
bool Fired() { return g_fired.load(std::memory_order_relaxed); }
int64_t LiveBlocks() { return g_live.load(std::memory_order_relaxed); }
}  // namespace AllocationHooks

}  // namespace ORV2
