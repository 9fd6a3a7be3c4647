/*
 * Implements the list iterator. It holds a reference to one List, a cursor entry with its index,
 * an at-end flag that lets the cursor stand off either end while still pointing at the end entry,
 * and a count kept in step by every append, insert, remove and clear. SetList resets all of this
 * and goes to the first entry. Each move or edit ends with Refresh, which caches the current
 * entry's data, or null when off the end or empty. Edits set the modified flag, and the entry mode
 * decides how values are handed to entries and let go.
 */
#include "collections/DynamicSizeElementIteratorImp.h"

#include "core/ElementRef.h"
#include "core/Memory.h"

namespace ORV2 {

Result DynamicSizeElementIteratorImp::Destroy() {
  // Detaching first drops this iterator's reference to its list before the base destroys the
  // element.
  SetList(nullptr);
  return ElementBase<DynamicSizeElementIterator>::Destroy();
}

void* DynamicSizeElementIteratorImp::QueryInterface(uint32_t interfaceId) {
  if (interfaceId == Iterator::InterfaceId) return static_cast<Iterator*>(this);
  return nullptr;
}

void DynamicSizeElementIteratorImp::Refresh() {
  m_currentElement = (m_atEnd == 0 && m_count != 0 && m_current != nullptr) ? m_current->GetData() : nullptr;
}

Result DynamicSizeElementIteratorImp::SetList(List* list) {
  // The new list is claimed before the old one is released, so setting the same list again never
  // lets its count of references reach zero in between.
  if (list != nullptr) list->AddRef();
  List* previous = m_list;
  m_list = list;
  ReleaseField(previous);
  m_count = 0;
  m_current = nullptr;
  m_position = 0;
  m_atEnd = 0;
  if (list != nullptr) {
    // The list keeps its count (entries added minus removed), so attaching costs O(1) and the
    // count is always the list's own, whoever changed it.
    m_count = list->GetCount();
    First();
  }
  Refresh();
  m_modified = 0;
  return ResultOk;
}

Result DynamicSizeElementIteratorImp::SetEntryMode(int32_t mode) {
  m_entryMode = mode;
  return ResultOk;
}

void DynamicSizeElementIteratorImp::First() {
  m_position = 0;
  m_atEnd = m_count == 0 ? 1 : 0;
  m_current = m_list != nullptr ? m_list->GetFirst() : nullptr;
  Refresh();
}

void DynamicSizeElementIteratorImp::Last() {
  m_position = m_count == 0 ? 0 : m_count - 1;
  m_atEnd = m_count == 0 ? 1 : 0;
  m_current = m_list != nullptr ? m_list->GetLast() : nullptr;
  Refresh();
}

void DynamicSizeElementIteratorImp::Next() {
  ListEntry* next = m_current != nullptr ? m_current->GetNext() : nullptr;
  if (next != nullptr) {
    if (m_atEnd == 0) {
      ++m_position;
      m_current = next;
    } else {
      m_atEnd = 0;  // steps back onto the entry it stood off
    }
  } else {
    // With no next entry the cursor stays on the last entry and only the flag marks the end, so
    // Previous steps back onto it without moving.
    m_atEnd = 1;
  }
  Refresh();
}

void DynamicSizeElementIteratorImp::Previous() {
  ListEntry* previous = m_current != nullptr ? m_current->GetPrevious() : nullptr;
  if (previous != nullptr) {
    if (m_atEnd == 0) {
      --m_position;
      m_current = previous;
    } else {
      m_atEnd = 0;
    }
  } else {
    m_atEnd = 1;
  }
  Refresh();
}

bool DynamicSizeElementIteratorImp::IsAtEnd() {
  if (m_current == nullptr) return true;
  if (m_current->GetNext() != nullptr) return false;
  return m_atEnd != 0;
}

Result DynamicSizeElementIteratorImp::MoveTo(uint32_t index) {
  First();
  uint32_t remaining = index;
  // Example with three entries: index 2 takes two Next calls and returns Ok on the last entry.
  // Index 3 also returns Ok, with the cursor off the end. Index 4 breaks with one step remaining
  // and fails.
  while (!IsAtEnd()) {
    if (remaining == 0) return ResultOk;
    --remaining;
    Next();
    if (IsAtEnd()) break;
  }
  return remaining != 0 ? ResultFailed : ResultOk;
}

ListEntry* DynamicSizeElementIteratorImp::MakeEntry(Entry value) {
  ListEntry* entry = Make<ListEntry>();
  if (entry == nullptr) return nullptr;
  entry->SetData(value, m_entryMode);
  if (value != nullptr && entry->GetData() == nullptr) {
    // The owned copy could not be had: an entry without its value would lose it silently.
    ReleaseField(entry);
    return nullptr;
  }
  return entry;
}

Result DynamicSizeElementIteratorImp::Append(Entry value) {
  if (m_list == nullptr) return ResultFailed;
  ListEntry* entry = MakeEntry(value);
  if (entry == nullptr) return ResultFailed;
  m_list->Append(entry);  // the list's reference is the entry's only one
  ++m_count;
  // Last puts the cursor on the new entry, at position count - 1.
  Last();
  m_modified = 1;
  return ResultOk;
}

Result DynamicSizeElementIteratorImp::Insert(Entry value) {
  if (m_list == nullptr) return ResultFailed;
  // Off the end there is no entry to insert before, so the value is appended instead.
  if (IsAtEnd()) return Append(value);
  ListEntry* entry = MakeEntry(value);
  if (entry == nullptr) return ResultFailed;
  m_list->InsertBefore(m_current, entry);
  ++m_count;
  m_current = entry;  // takes the position; the old current entry moves one on
  m_modified = 1;
  Refresh();
  return ResultOk;
}

Result DynamicSizeElementIteratorImp::Remove() {
  if (m_list == nullptr || m_current == nullptr) return ResultFailed;  // nothing to act on
  ListEntry* removed = m_current;
  m_current = removed->GetNext();
  // Unlike Clear, the value is let go under the iterator's own entry mode before the list drops
  // the entry.
  removed->SetData(nullptr, m_entryMode);
  m_list->Remove(&removed);
  if (m_count != 0) --m_count;
  m_modified = 1;
  // Removing the last entry leaves the cursor on the new last entry, flagged at end. If the list
  // is now empty, the cursor is null.
  if (m_current == nullptr) {
    m_current = m_list->GetLast();
    m_position = m_count == 0 ? 0 : m_count - 1;
    m_atEnd = 1;
  }
  Refresh();
  return ResultOk;
}

Result DynamicSizeElementIteratorImp::Clear() {
  if (m_list == nullptr) return ResultFailed;
  while (ListEntry* entry = m_list->GetFirst()) {
    Entry data = entry->GetData();
    entry->SetData(nullptr, EntryModeValues);  // empties the field without dropping the data
    m_list->Remove(&entry);
    if (data == nullptr) continue;
    // Values are let go here by mode: elements are released, positive modes freed, and any other
    // mode leaves them alone.
    if (m_entryMode == EntryModeElements) {
      EntryElement(data)->Release();
    } else if (m_entryMode > 0) {
      Free(data);
    }
  }
  m_count = 0;
  m_position = 0;
  m_atEnd = 1;
  m_current = nullptr;
  m_modified = 1;
  Refresh();
  return ResultOk;
}

}  // namespace ORV2
