#include "collections/StaticElementArrayImp.h"

#include "core/Memory.h"

namespace ORV2 {

Result StaticElementArrayImp::Destroy() {
  SetElements(nullptr, 0);
  return ElementBase<StaticElementArray>::Destroy();
}

Result StaticElementArrayImp::SetElements(Entry* storage, uint32_t count) {
  // Handing back the block already held would free it under the new owner.
  if (storage != nullptr && storage == m_storage) return ResultFailed;
  if (storage == nullptr) count = 0;

  // New references first, so an element in both blocks survives the exchange.
  if (storage != nullptr && m_entryMode == EntryModeElements) {
    for (uint32_t i = 0; i < count; ++i) {
      if (storage[i] != nullptr) EntryElement(storage[i])->AddRef();
    }
  }
  Entry* old = m_storage;
  uint32_t oldCount = m_count;
  m_storage = storage;
  m_count = count;
  if (old != nullptr) {
    if (m_entryMode == EntryModeElements) {
      for (uint32_t i = 0; i < oldCount; ++i) {
        Entry entry = old[i];
        old[i] = nullptr;
        if (entry != nullptr) EntryElement(entry)->Release();
      }
    }
    Free(old);
  }
  return ResultOk;
}

Result StaticElementArrayImp::GetElements(Entry** storage, uint32_t* count) {
  if (storage != nullptr) *storage = m_storage;
  if (count != nullptr) *count = m_count;
  return ResultOk;
}

Result StaticElementArrayImp::SetEntryMode(int32_t mode) {
  m_entryMode = mode;
  return ResultOk;
}

}  // namespace ORV2
