#pragma once
#include "collections/DynamicSizeElementIterator.h"
#include "collections/Iterator.h"
#include "core/ElementBase.h"
#include "core/ElementRef.h"

namespace ORV2 {

class Core;

class DynamicSizeElementIteratorImp : public ElementBase<DynamicSizeElementIterator>, public Iterator {
 public:
  explicit DynamicSizeElementIteratorImp(Core*) {}

  // Element
  Result Destroy() override;
  uint32_t GetType() override { return TypeDynamicSizeElementIterator; }
  void* QueryInterface(uint32_t interfaceId) override;

  // DynamicSizeElementIterator
  List* GetList() override { return m_list.Get(); }
  Result SetList(List* list) override;
  int32_t GetModified() override { return m_modified; }
  void SetModified(int32_t value) override { m_modified = value; }
  Result SetEntryMode(int32_t mode) override;
  int32_t GetEntryMode() override { return m_entryMode; }

  // Iterator
  void First() override;
  void Next() override;
  bool IsAtEnd() override;
  void Last() override;
  void Previous() override;
  int32_t IsBeforeFirst() override { return (m_position == 0 && m_atEnd != 0) ? 1 : 0; }
  Entry GetCurrent() override { return m_currentElement; }
  Result Append(Entry entry) override;
  Result Insert(Entry entry) override;
  Result Remove() override;
  Result Clear() override;
  uint32_t GetCount() override { return m_count; }
  uint32_t GetPosition() override { return m_position; }
  Result MoveTo(uint32_t index) override;
  Result GetElements(Entry**, uint32_t*) override { return ResultFailed; }
  Result SetElements(Entry*, uint32_t) override { return ResultFailed; }
  Element* AsElement() override { return this; }

 private:
  ~DynamicSizeElementIteratorImp() override = default;
  // Keeps the current element equal to the current entry's data while the cursor stands on it.
  void Refresh();
  // A new entry carrying the value, or null when the entry or its copy cannot be had.
  ListEntry* MakeEntry(Entry value);

  ElementField<List> m_list;
  ListEntry* m_current = nullptr;  // borrowed from the list
  Entry m_currentElement = nullptr;
  uint32_t m_position = 0;
  uint32_t m_count = 0;
  int32_t m_atEnd = 0;
  int32_t m_modified = 0;
  int32_t m_entryMode = EntryModeElements;
};

}  // namespace ORV2
