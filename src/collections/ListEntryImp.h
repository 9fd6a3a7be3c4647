/*
 * A doubly linked list node: the neighbour links are plain pointers that the owning list rewires,
 * while ownership of the data follows the mode given to SetData (element reference, owned copy of
 * that many bytes, or borrowed pointer).
 */
#pragma once
#include "collections/ListEntry.h"
#include "core/ElementBase.h"

namespace ORV2 {

class Core;

class ListEntryImp : public ElementBase<ListEntry> {
 public:
  explicit ListEntryImp(Core*) {}

  uint32_t GetType() override { return TypeListEntry; }

  ListEntry* GetNext() override { return m_next; }
  void SetNext(ListEntry* entry) override { m_next = entry; }
  ListEntry* GetPrevious() override { return m_previous; }
  void SetPrevious(ListEntry* entry) override { m_previous = entry; }
  Entry GetData() override { return m_data; }
  void SetData(Entry value, int32_t mode) override;

 private:
  ~ListEntryImp() override = default;

  ListEntry* m_next = nullptr;
  ListEntry* m_previous = nullptr;
  Entry m_data = nullptr;
};

}  // namespace ORV2
