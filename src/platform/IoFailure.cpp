// The I/O failure hook (IoFailure.h): counters shared by both sides of the platform layer.
#include "platform/IoFailure.h"

#include <atomic>

namespace ORV2 {
namespace IoHooks {

namespace {

std::atomic<bool> g_armed{false};
std::atomic<bool> g_fired{false};
std::atomic<bool> g_persists{false};
std::atomic<uint64_t> g_target{0};
std::atomic<uint64_t> g_calls{0};
std::atomic<uint32_t> g_mask{0};
std::atomic<uint32_t> g_error{0};
std::atomic<void (*)()> g_notice{nullptr};

// g_armed is cleared before the other fields change and set again only afterwards, and only when n
// is non-zero. So FailAt(0, ...) leaves the hook disarmed.
void Arm(uint64_t n, uint32_t error, uint32_t calls, bool persists) {
  g_armed.store(false);
  g_persists.store(persists);
  g_calls.store(0);
  g_fired.store(false);
  g_target.store(n);
  g_error.store(error);
  g_mask.store(calls);
  g_armed.store(n != 0);
}

}  // namespace

void FailAt(uint64_t n, uint32_t error, uint32_t calls) { Arm(n, error, calls, false); }

void FailFrom(uint64_t n, uint32_t error, uint32_t calls) { Arm(n, error, calls, true); }

void Clear() {
  g_armed.store(false);
  g_fired.store(false);
  g_calls.store(0);
  g_target.store(0);
}

void NoticeWhenFired(void (*notice)()) { g_notice.store(notice); }

bool Fired() { return g_fired.load(); }

uint64_t Calls() { return g_calls.load(); }

bool FailureDue(Call call, uint32_t* error) {
  if (!g_armed.load(std::memory_order_relaxed)) return false;
  if ((g_mask.load() & call) == 0) return false;
  // Only calls whose kind is in the mask get a number. Numbers start at 1, so n = 1 means the very
  // next counted call.
  uint64_t number = g_calls.fetch_add(1) + 1;
  uint64_t target = g_target.load();
  // With target 3, calls 1 and 2 pass and call 3 fails. Call 4 fails only in the persisting mode
  // set by FailFrom.
  if (g_persists.load() ? number < target : number != target) return false;
  g_fired.store(true);
  *error = g_error.load();
  if (void (*notice)() = g_notice.load()) notice();
  return true;
}

}  // namespace IoHooks
}  // namespace ORV2
