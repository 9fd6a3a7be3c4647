// Thread-local slots and critical sections.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#include "platform/WinApi.h"

namespace {

// Windows guarantees at least 64 slots per process; so do we.
constexpr DWORD kSlotCount = 64;

// A slot handed out again must read null in every thread, not what a thread stored under its
// earlier owner: each allocation starts a new generation of the slot, and a thread's value counts
// only while it was stored in the current generation.
struct SlotValue {
  uint64_t generation;
  LPVOID value;
};

std::mutex g_slotLock;
bool g_slotTaken[kSlotCount];
std::atomic<uint64_t> g_slotGeneration[kSlotCount];
thread_local SlotValue t_slots[kSlotCount];

}  // namespace

DWORD TlsAlloc() {
  std::lock_guard<std::mutex> hold(g_slotLock);
  for (DWORD i = 0; i < kSlotCount; ++i) {
    if (!g_slotTaken[i]) {
      g_slotTaken[i] = true;
      g_slotGeneration[i].fetch_add(1, std::memory_order_release);
      return i;
    }
  }
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD index) {
  std::lock_guard<std::mutex> hold(g_slotLock);
  if (index >= kSlotCount || !g_slotTaken[index]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  g_slotTaken[index] = false;
  return TRUE;
}

BOOL TlsSetValue(DWORD index, LPVOID value) {
  if (index >= kSlotCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  t_slots[index] = SlotValue{g_slotGeneration[index].load(std::memory_order_acquire), value};
  return TRUE;
}

LPVOID TlsGetValue(DWORD index) {
  if (index >= kSlotCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);  // Windows clears it so that a null value can be told from a failure
  const SlotValue& slot = t_slots[index];
  return slot.generation == g_slotGeneration[index].load(std::memory_order_acquire) ? slot.value : nullptr;
}

namespace {

using SectionLock = std::recursive_mutex;
static_assert(sizeof(SectionLock) <= sizeof(CRITICAL_SECTION::lock), "the section's lock does not fit");
static_assert(alignof(SectionLock) <= 8, "the section's lock is aligned more strictly");

SectionLock* LockOf(LPCRITICAL_SECTION section) {
  return std::launder(reinterpret_cast<SectionLock*>(section->lock));
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) { new (section->lock) SectionLock(); }

void DeleteCriticalSection(LPCRITICAL_SECTION section) { LockOf(section)->~SectionLock(); }

void EnterCriticalSection(LPCRITICAL_SECTION section) { LockOf(section)->lock(); }

void LeaveCriticalSection(LPCRITICAL_SECTION section) { LockOf(section)->unlock(); }
