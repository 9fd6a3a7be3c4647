/*
 * Declares the list that ListImp.cpp implements: the first and last pointers and the count are all
 * it stores, and the entry mode (element references by default) tells Destroy how each entry's
 * data is given back.
 */
#pragma once
#include "collections/List.h"
#include "core/ElementBase.h"

namespace ORV2 {

class Core;

class ListImp : public ElementBase<List> {
 public:
  explicit ListImp(Core*) {}

  Result Destroy() override;
  uint32_t GetType() override { return TypeList; }

  ListEntry* GetFirst() override { return m_first; }
  ListEntry* GetLast() override { return m_last; }
  uint32_t GetCount() override { return m_count; }
  Result Append(ListEntry* entry) override;
  Result Remove(ListEntry** entry) override;
  Result InsertBefore(ListEntry* before, ListEntry* entry) override;
  Result SetEntryMode(int32_t mode) override;
  int32_t GetEntryMode() override { return m_entryMode; }

 private:
  ~ListImp() override = default;

  ListEntry* m_first = nullptr;
  ListEntry* m_last = nullptr;
  uint32_t m_count = 0;
  int32_t m_entryMode = EntryModeElements;
};

}  // namespace ORV2
