// The table behind HANDLE values.
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "platform/linux/Internal.h"

namespace ORV2 {
namespace LinuxPlatform {

namespace {

struct Slot {
  HandleKind kind;
  void* object;  // null when free
};

std::mutex g_tableLock;
std::vector<Slot> g_table;

// Slot i is handle 4 * (i + 1): never null, never INVALID_HANDLE_VALUE.
HANDLE HandleOf(std::size_t slot) {
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>((slot + 1) * 4));
}

bool SlotOf(HANDLE handle, std::size_t& slot) {
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if (value == 0 || value % 4 != 0) return false;
  slot = value / 4 - 1;
  return slot < g_table.size();
}

}  // namespace

HANDLE AddHandle(HandleKind kind, void* object) {
  std::lock_guard<std::mutex> hold(g_tableLock);
  for (std::size_t i = 0; i < g_table.size(); ++i) {
    if (g_table[i].object == nullptr) {
      g_table[i] = Slot{kind, object};
      return HandleOf(i);
    }
  }
  try {
    g_table.push_back(Slot{kind, object});
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  return HandleOf(g_table.size() - 1);
}

void* FindHandle(HANDLE handle, HandleKind kind) {
  std::lock_guard<std::mutex> hold(g_tableLock);
  std::size_t slot = 0;
  if (!SlotOf(handle, slot) || g_table[slot].kind != kind) return nullptr;
  return g_table[slot].object;
}

void* RemoveHandle(HANDLE handle, HandleKind kind) {
  std::lock_guard<std::mutex> hold(g_tableLock);
  std::size_t slot = 0;
  if (!SlotOf(handle, slot) || g_table[slot].kind != kind) return nullptr;
  void* object = g_table[slot].object;
  g_table[slot].object = nullptr;
  return object;
}

}  // namespace LinuxPlatform
}  // namespace ORV2
