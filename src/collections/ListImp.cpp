/*
 * Keeps a doubly linked chain of ListEntry nodes from m_first to m_last, with a running count.
 * Each linked entry carries one reference, taken by Append or InsertBefore and given back by
 * Remove, and the links are rewired on both neighbours. Destroy drains the chain front to back.
 */
#include "collections/ListImp.h"

namespace ORV2 {

Result ListImp::Destroy() {
  while (m_first != nullptr) {
    ListEntry* entry = m_first;
    // The data goes first, under the list's mode, because the Release inside Remove may destroy
    // the entry.
    entry->SetData(nullptr, m_entryMode);
    Remove(&entry);
  }
  return ElementBase<List>::Destroy();
}

Result ListImp::Append(ListEntry* entry) {
  if (entry == nullptr) return ResultOk;
  ++m_count;
  entry->AddRef();
  if (m_first == nullptr) m_first = entry;
  if (m_last == nullptr) m_last = entry;
  // On the first append m_last was just set to the entry itself, so no self-link is made.
  if (m_last != entry) {
    m_last->SetNext(entry);
    entry->SetPrevious(m_last);
  }
  m_last = entry;
  return ResultOk;
}

Result ListImp::InsertBefore(ListEntry* before, ListEntry* entry) {
  if (entry == nullptr) return ResultOk;
  // Nothing to insert before: the entry goes to the end rather than floating unlinked.
  if (before == nullptr) return Append(entry);
  ListEntry* previous = before->GetPrevious();
  if (previous != nullptr) previous->SetNext(entry);
  before->SetPrevious(entry);
  entry->SetPrevious(previous);
  entry->SetNext(before);
  entry->AddRef();
  if (m_first == before) m_first = entry;
  ++m_count;
  return ResultOk;
}

Result ListImp::Remove(ListEntry** address) {
  if (address == nullptr || *address == nullptr) return ResultOk;
  ListEntry* entry = *address;
  ListEntry* previous = entry->GetPrevious();
  ListEntry* next = entry->GetNext();
  if (previous != nullptr) previous->SetNext(next);
  if (next != nullptr) next->SetPrevious(previous);
  entry->SetNext(nullptr);
  entry->SetPrevious(nullptr);
  if (m_first == entry) m_first = next != nullptr ? next : previous;
  if (m_last == entry) m_last = previous != nullptr ? previous : next;
  *address = nullptr;
  if (m_count != 0) --m_count;
  entry->Release();
  return ResultOk;
}

Result ListImp::SetEntryMode(int32_t mode) {
  m_entryMode = mode;
  return ResultOk;
}

}  // namespace ORV2
