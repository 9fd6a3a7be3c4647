#include "collections/ListEntryImp.h"

#include <cstring>

#include "core/Memory.h"

namespace ORV2 {

void ListEntryImp::SetData(Entry value, int32_t mode) {
  if (value == nullptr) {
    Entry old = m_data;
    if (old == nullptr) return;
    m_data = nullptr;
    if (mode == EntryModeElements) {
      EntryElement(old)->Release();
    } else if (mode > 0) {
      Free(old);
    }
    return;
  }
  if (mode == EntryModeElements) {
    EntryElement(value)->AddRef();
    m_data = value;
  } else if (mode > 0) {
    // Without storage for the copy the entry stays without data; callers check GetData.
    void* copy = Allocate(static_cast<std::size_t>(mode));
    if (copy == nullptr) return;
    std::memcpy(copy, value, static_cast<std::size_t>(mode));
    m_data = copy;
  } else {
    m_data = value;
  }
}

}  // namespace ORV2
