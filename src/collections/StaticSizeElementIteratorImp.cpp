/*
 * Steps through the entries of a StaticElementArray that it holds a claim on, reading a borrowed
 * copy of the array's block pointer and length. A position and an off-the-end flag together mark
 * where it stands: Next from the last index or Previous from index 0 only set the flag, and the
 * opposite step clears it without moving. Content changes go through the array, after which the
 * borrowed pointer is read again; read-only mode refuses them.
 */
#include "collections/StaticSizeElementIteratorImp.h"

#include "core/ElementRef.h"

namespace ORV2 {

Result StaticSizeElementIteratorImp::Destroy() {
  SetArray(nullptr);
  return ElementBase<StaticSizeElementIterator>::Destroy();
}

void* StaticSizeElementIteratorImp::QueryInterface(uint32_t interfaceId) {
  if (interfaceId == Iterator::InterfaceId) return static_cast<Iterator*>(this);
  return nullptr;
}

Result StaticSizeElementIteratorImp::SetArray(StaticElementArray* array) {
  // Claimed before the old one is let go, so passing the array already held keeps it alive.
  if (array != nullptr) array->AddRef();
  StaticElementArray* previous = m_array;
  m_array = array;
  ReleaseField(previous);
  // Cleared ahead of every early return, so the iterator never reads a block the released array
  // owned.
  m_storage = nullptr;
  m_count = 0;
  if (array == nullptr) return ResultFailed;
  Entry* storage = nullptr;
  uint32_t count = 0;
  if (array->GetElements(&storage, &count) != ResultOk) return ResultFailed;
  m_storage = storage;
  m_count = storage != nullptr ? count : 0;
  MoveTo(0);
  return ResultOk;
}

Result StaticSizeElementIteratorImp::SetEntryMode(int32_t mode) {
  m_entryMode = mode;
  return ResultOk;
}

void StaticSizeElementIteratorImp::First() {
  m_position = 0;
  m_atEnd = m_count == 0 ? 1 : 0;
}

void StaticSizeElementIteratorImp::Last() {
  m_position = m_count == 0 ? 0 : m_count - 1;
  m_atEnd = m_count == 0 ? 1 : 0;
}

void StaticSizeElementIteratorImp::Next() {
  if (static_cast<uint64_t>(m_position) + 1 < m_count) {
    if (m_atEnd == 0) {
      ++m_position;
    } else {
      m_atEnd = 0;  // steps back onto the position it stood off
    }
  } else {
    m_atEnd = 1;
  }
}

void StaticSizeElementIteratorImp::Previous() {
  if (m_position > 0) {
    if (m_atEnd == 0) {
      --m_position;
    } else {
      m_atEnd = 0;
    }
  } else {
    m_atEnd = 1;
  }
}

Result StaticSizeElementIteratorImp::MoveTo(uint32_t index) {
  if (index >= m_count) return ResultFailed;
  m_position = index;
  m_atEnd = 0;
  return ResultOk;
}

Result StaticSizeElementIteratorImp::Clear() {
  if (m_readOnly != 0) return ResultFailed;
  return SetElements(nullptr, 0);
}

Result StaticSizeElementIteratorImp::GetElements(Entry** storage, uint32_t* count) {
  if (storage != nullptr) *storage = m_storage;
  if (count != nullptr) *count = m_count;
  return ResultOk;
}

Result StaticSizeElementIteratorImp::SetElements(Entry* storage, uint32_t count) {
  if (m_readOnly != 0 || m_array == nullptr) return ResultFailed;
  if (m_array->SetElements(storage, count) != ResultOk) return ResultFailed;
  Entry* renewed = nullptr;
  uint32_t renewedCount = 0;
  // The pointer and length are read back from the array that now owns the block, and a null block
  // counts as empty.
  if (m_array->GetElements(&renewed, &renewedCount) != ResultOk) return ResultFailed;
  m_storage = renewed;
  m_count = renewed != nullptr ? renewedCount : 0;
  m_modified = 1;
  return ResultOk;
}

}  // namespace ORV2
