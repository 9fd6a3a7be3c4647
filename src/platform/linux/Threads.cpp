// Thread-local slots and critical sections.
#include <mutex>
#include <new>

#include "platform/WinApi.h"

namespace {

// Windows guarantees at least 64 slots per process; so do we.
constexpr DWORD kSlotCount = 64;

std::mutex g_slotLock;
bool g_slotTaken[kSlotCount];
thread_local LPVOID t_slots[kSlotCount];

}  // namespace

DWORD TlsAlloc() {
  std::lock_guard<std::mutex> hold(g_slotLock);
  for (DWORD i = 0; i < kSlotCount; ++i) {
    if (!g_slotTaken[i]) {
      g_slotTaken[i] = true;
      t_slots[i] = nullptr;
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
  t_slots[index] = value;
  return TRUE;
}

LPVOID TlsGetValue(DWORD index) {
  if (index >= kSlotCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);  // Windows clears it so that a null value can be told from a failure
  return t_slots[index];
}

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  section->lock = new (std::nothrow) std::recursive_mutex();
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  delete static_cast<std::recursive_mutex*>(section->lock);
  section->lock = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
  static_cast<std::recursive_mutex*>(section->lock)->lock();
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  static_cast<std::recursive_mutex*>(section->lock)->unlock();
}
