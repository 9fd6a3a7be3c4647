#pragma once
#include <cstdint>

#include "core/Element.h"

namespace ORV2 {

// One slot of a collection: a pointer-sized value. How it is held depends on the entry mode of
// the collection that keeps it.
using Entry = void*;

// Entry modes.
constexpr int32_t EntryModeElements = 0;  // Element pointers, each held with one reference
constexpr int32_t EntryModeValues = -4;   // plain 32-bit values (such as serialization indexes)
// A positive mode n: the list form keeps owned copies of n bytes, the array form plain values.

// An element travels as its Element part, so convert derived pointers through these.
inline Entry ElementEntry(Element* element) { return static_cast<void*>(element); }
inline Element* EntryElement(Entry entry) { return static_cast<Element*>(entry); }

// Plain values are sign-extended to the pointer width, so -1 reads back as -1 on 32 and 64 bits.
inline Entry ValueEntry(int32_t value) { return reinterpret_cast<Entry>(static_cast<intptr_t>(value)); }
inline int32_t EntryValue(Entry entry) {
  return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry)));
}

// True when two entry modes hold entries the same way (every negative mode keeps plain values).
inline bool SameHolding(int32_t first, int32_t second) { return first == second || (first < 0 && second < 0); }

}  // namespace ORV2
