/*
 * Declares the iterator over a StaticElementArray, which also serves the Iterator interface
 * reached through QueryInterface. It keeps its own copy of the array's block pointer and count, a
 * position, an off-the-end flag, and the modified and read-only switches.
 */
#pragma once
#include "collections/Iterator.h"
#include "collections/StaticSizeElementIterator.h"
#include "core/ElementBase.h"
#include "core/ElementRef.h"

namespace ORV2 {

class Core;

class StaticSizeElementIteratorImp : public ElementBase<StaticSizeElementIterator>, public Iterator {
 public:
  explicit StaticSizeElementIteratorImp(Core*) {}

  // Element
  Result Destroy() override;
  uint32_t GetType() override { return TypeStaticSizeElementIterator; }
  void* QueryInterface(uint32_t interfaceId) override;

  // StaticSizeElementIterator
  StaticElementArray* GetArray() override { return m_array.Get(); }
  Result SetArray(StaticElementArray* array) override;
  Result SetEntryMode(int32_t mode) override;
  int32_t GetEntryMode() override { return m_entryMode; }
  int32_t GetModified() override { return m_modified; }
  void SetModified(int32_t value) override { m_modified = value; }
  int32_t GetReadOnly() override { return m_readOnly; }
  void SetReadOnly(int32_t value) override { m_readOnly = value; }

  // Iterator
  void First() override;
  void Next() override;
  // The flag counts as one step past the position: count 3, position 2, flag 1 gives 3 >= 3, at
  // end; widening to 64 bits keeps the sum from wrapping.
  bool IsAtEnd() override { return static_cast<uint64_t>(m_atEnd) + m_position >= m_count; }
  void Last() override;
  void Previous() override;
  // Reports 1 when the flag is set at index 0, which Previous from index 0 and First or Last on an
  // empty block produce.
  int32_t IsBeforeFirst() override { return (m_position == 0 && m_atEnd != 0) ? 1 : 0; }
  Entry GetCurrent() override {
    return (m_atEnd == 0 && m_storage != nullptr && m_position < m_count) ? m_storage[m_position] : nullptr;
  }
  // The length is fixed: single entries cannot be added or removed, only the whole block replaced
  // through SetElements.
  Result Append(Entry) override { return ResultFailed; }
  Result Insert(Entry) override { return ResultFailed; }
  Result Remove() override { return ResultFailed; }
  Result Clear() override;
  uint32_t GetCount() override { return m_count; }
  uint32_t GetPosition() override { return m_position; }
  Result MoveTo(uint32_t index) override;
  Result GetElements(Entry** storage, uint32_t* count) override;
  Result SetElements(Entry* storage, uint32_t count) override;
  Element* AsElement() override { return this; }

 private:
  ~StaticSizeElementIteratorImp() override = default;

  ElementField<StaticElementArray> m_array;
  Entry* m_storage = nullptr;  // borrowed from the array
  uint32_t m_count = 0;
  uint32_t m_position = 0;
  int32_t m_atEnd = 0;
  int32_t m_modified = 0;
  int32_t m_entryMode = EntryModeElements;
  int32_t m_readOnly = 0;
};

}  // namespace ORV2
