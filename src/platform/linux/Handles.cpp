// The table behind every handle the layer hands out: HANDLE, HKEY and HMODULE values.
//
// A handle names a slot and the slot's generation, which goes up each time the slot is freed: a
// closed handle stays invalid after its slot serves another file, so a stale handle fails with
// ERROR_INVALID_HANDLE instead of reaching the file opened after it. Objects are shared: a lookup
// hands out its own claim, so a CloseHandle on another thread empties the slot at once but frees
// the object (closing its descriptor) only when the last call that found it is done.
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/linux/Internal.h"

namespace ORV2 {
namespace LinuxPlatform {

namespace {

struct Slot {
  HandleKind kind = HandleKind::File;
  uint64_t generation = 0;
  HandleRef object;  // null when free
};

// A handle is ((generation << kSlotBits) | (slot + kFirstSlot)) * 4: never null, never
// INVALID_HANDLE_VALUE nor a predefined registry key, a multiple of 4 as on Windows, and never
// below 0x1000, so that no caller mistakes it for one of the small numbers some calls return for
// errors.
constexpr unsigned kSlotBits = 24;
constexpr std::size_t kFirstSlot = 0x400;
constexpr std::size_t kSlotMask = (std::size_t{1} << kSlotBits) - 1;
constexpr std::size_t kMaxSlots = kSlotMask + 1 - kFirstSlot;
constexpr uint64_t kMaxGeneration = (uint64_t{1} << (sizeof(uintptr_t) * 8 - kSlotBits - 3)) - 1;

std::mutex g_tableLock;
std::vector<Slot> g_table;
std::vector<std::size_t> g_free;  // free slots; its capacity always covers the whole table

HANDLE HandleOf(std::size_t slot, uint64_t generation) {
  uintptr_t value = (static_cast<uintptr_t>(generation) << kSlotBits) | static_cast<uintptr_t>(slot + kFirstSlot);
  return reinterpret_cast<HANDLE>(value * 4);
}

// The live slot a handle names, or null.
Slot* SlotOf(HANDLE handle, HandleKind kind) {
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if (value == 0 || value % 4 != 0) return nullptr;
  value /= 4;
  std::size_t index = static_cast<std::size_t>(value & kSlotMask);
  uint64_t generation = static_cast<uint64_t>(value >> kSlotBits);
  if (index < kFirstSlot || index - kFirstSlot >= g_table.size()) return nullptr;
  Slot& slot = g_table[index - kFirstSlot];
  if (!slot.object || slot.kind != kind || slot.generation != generation) return nullptr;
  return &slot;
}

}  // namespace

HANDLE AddHandle(HandleKind kind, HandleRef object) {
  std::lock_guard<std::mutex> hold(g_tableLock);
  std::size_t index = 0;
  if (!g_free.empty()) {
    index = g_free.back();
    g_free.pop_back();
  } else {
    if (g_table.size() >= kMaxSlots) return FailHandle(ERROR_TOO_MANY_OPEN_FILES);
    bool grown = NoThrow(false, [] {
      g_free.reserve(g_table.size() + 1);
      g_table.emplace_back();
      return true;
    });
    if (!grown) return INVALID_HANDLE_VALUE;
    index = g_table.size() - 1;
  }
  Slot& slot = g_table[index];
  slot.kind = kind;
  slot.object = std::move(object);
  return HandleOf(index, slot.generation);
}

HandleRef FindHandle(HANDLE handle, HandleKind kind) {
  std::lock_guard<std::mutex> hold(g_tableLock);
  Slot* slot = SlotOf(handle, kind);
  return slot != nullptr ? slot->object : HandleRef();
}

HandleRef RemoveHandle(HANDLE handle, HandleKind kind) {
  std::lock_guard<std::mutex> hold(g_tableLock);
  Slot* slot = SlotOf(handle, kind);
  if (slot == nullptr) return HandleRef();
  HandleRef object = std::move(slot->object);
  slot->object.reset();
  // A slot whose generations are used up is retired rather than handed out again.
  if (slot->generation < kMaxGeneration) {
    ++slot->generation;
    g_free.push_back(static_cast<std::size_t>(slot - g_table.data()));  // within capacity: cannot throw
  }
  return object;
}

}  // namespace LinuxPlatform
}  // namespace ORV2
