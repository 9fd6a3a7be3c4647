#include "collections/ElementContainerImp.h"

#include <cstring>

#include "core/ElementRef.h"
#include "core/Memory.h"
#include "stream/Stream.h"
#include "text/StreamRecord.h"

namespace ORV2 {

namespace {

// Serialized counts and values are at most this many: beyond it the storage of the values no
// longer fits 32 bits, whatever the pointer width of the build.
constexpr uint32_t MaxSerializedCount = 0x40000000u;
constexpr uint32_t ChunkBytes = 1024;

Iterator* IteratorOf(Element* element) {
  return element == nullptr ? nullptr : static_cast<Iterator*>(element->QueryInterface(Iterator::InterfaceId));
}

// How the entries that an array view walks are held: by the array's own mode, which is the one
// they were stored with. A view whose array cannot be told is read as plain values, which are
// never touched as elements.
int32_t HoldingOf(Iterator* view) {
  Element* element = view->AsElement();
  if (element != nullptr && element->GetType() == TypeStaticSizeElementIterator) {
    StaticElementArray* array = static_cast<StaticSizeElementIterator*>(element)->GetArray();
    if (array != nullptr) return array->GetEntryMode();
  }
  return EntryModeValues;
}

// The number that stands for an entry in the serialized form and in comparisons.
int32_t SerialValueOf(Entry entry, int32_t holding) {
  if (holding != EntryModeElements) return EntryValue(entry);
  if (entry == nullptr) return -1;
  Crunch* crunch = QueryInterfaceOf<Crunch>(EntryElement(entry));
  return crunch != nullptr ? crunch->GetSerialIndex() : -1;
}

void PutLittleEndian(uint8_t* at, uint32_t value, uint32_t width) {
  for (uint32_t i = 0; i < width; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLittleEndian(const uint8_t* at, uint32_t width) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < width; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
  return value;
}

void GetElementsOf(Iterator* view, Entry** storage, uint32_t* count) {
  *storage = nullptr;
  *count = 0;
  if (view->GetElements(storage, count) != ResultOk || *storage == nullptr) {
    *storage = nullptr;
    *count = 0;  // no storage is an empty sequence
  }
}

}  // namespace

Result ElementContainerImp::Initialise() {
  m_ownListIterator.Set(Make<DynamicSizeElementIterator>());
  m_ownArrayIterator.Set(Make<StaticSizeElementIterator>());
  return (m_ownListIterator && m_ownArrayIterator) ? ResultOk : ResultFailed;
}

Result ElementContainerImp::Destroy() {
  m_ownListIterator.Clear();
  m_ownArrayIterator.Clear();
  ReleaseField(m_array);
  ReleaseField(m_list);
  return ElementBase<ElementContainer>::Destroy();
}

Result ElementContainerImp::SetParameter(int32_t value) {
  m_shortIndexes = value;
  return ResultOk;
}

void* ElementContainerImp::QueryInterface(uint32_t interfaceId) {
  if (interfaceId == Crunch::InterfaceId) return static_cast<Crunch*>(this);
  if (interfaceId == IO::InterfaceId) return static_cast<IO*>(this);
  return nullptr;
}

// ---- forms ----

bool ElementContainerImp::EnsureListForm() {
  if (m_list != nullptr) return true;
  List* list = Make<List>();
  if (list == nullptr) return false;
  list->SetEntryMode(m_entryMode);
  if (m_array != nullptr) {
    Entry* storage = nullptr;
    uint32_t count = 0;
    m_array->GetElements(&storage, &count);
    for (uint32_t i = 0; storage != nullptr && i < count; ++i) {
      ListEntry* entry = Make<ListEntry>();
      if (entry != nullptr) entry->SetData(storage[i], m_entryMode);
      if (entry == nullptr || (storage[i] != nullptr && entry->GetData() == nullptr)) {
        // A list that lacks an entry would lose it for good once the list is changed.
        ReleaseField(entry);
        ReleaseField(list);
        return false;
      }
      list->Append(entry);
    }
  }
  list->AddRef();
  m_list = list;
  return true;
}

bool ElementContainerImp::EnsureArrayForm() {
  if (m_array != nullptr) return true;
  StaticElementArray* array = Make<StaticElementArray>();
  if (array == nullptr) return false;
  array->SetEntryMode(m_entryMode);
  if (m_list != nullptr) {
    Entry* storage = static_cast<Entry*>(AllocateArray(m_count, sizeof(Entry)));
    if (storage == nullptr) {
      ReleaseField(array);
      return false;
    }
    // The walk stops with the list, so a count that overstates it yields nulls, never a read
    // beyond the last entry.
    ListEntry* entry = m_list->GetFirst();
    for (uint32_t i = 0; i < m_count; ++i) {
      storage[i] = entry != nullptr ? entry->GetData() : nullptr;
      if (entry != nullptr) entry = entry->GetNext();
    }
    array->SetElements(storage, m_count);
  }
  array->AddRef();
  m_array = array;
  return true;
}

bool ElementContainerImp::ArrayFormShared() {
  int32_t expected = 1 + (m_ownArrayIterator->GetArray() == m_array ? 1 : 0);
  return m_array->GetRefCount() > expected;
}

void ElementContainerImp::DropArrayForm() {
  // An idle own iterator would keep the old form (and, in entry mode 0, its elements) alive.
  if (m_ownArrayIterator->GetRefCount() == 1 && m_ownArrayIterator->GetArray() != nullptr) {
    m_ownArrayIterator->SetArray(nullptr);
  }
  ReleaseField(m_array);
  m_writerOut = false;
}

void ElementContainerImp::DropListForm() {
  m_ownListIterator->SetList(nullptr);
  ReleaseField(m_list);
}

void ElementContainerImp::DropContent() {
  m_count = 0;
  m_ownListIterator->SetList(nullptr);
  m_ownArrayIterator->SetArray(nullptr);
  ReleaseField(m_array);
  ReleaseField(m_list);
  m_writerOut = false;
}

// ---- views ----

Iterator* ElementContainerImp::GetIterator(uint32_t kind, ElementFilter* filter) {
  switch (kind) {
    case ReadArray: {
      if (filter == nullptr) return LendArrayIterator();
      // The caller's reference to the filter is the container's from here; it goes at return,
      // whatever fails.
      ElementRef<ElementFilter> filterHeld(filter);
      return FilteredView(filter);
    }
    case EditList:
      return LendListIterator();
    case WriteArray:
      return WritableView();
    case ClearContent:
      DropContent();
      return nullptr;
    default:
      return nullptr;
  }
}

Iterator* ElementContainerImp::LendListIterator() {
  if (!EnsureListForm()) return nullptr;
  if (m_ownListIterator->GetRefCount() == 1) {
    // Attached afresh each time it is lent: it takes the list's own count and stands at the
    // first entry, whatever other iterators did to the list meanwhile.
    m_ownListIterator->SetEntryMode(m_entryMode);
    m_ownListIterator->SetList(m_list);
    m_ownListIterator->AddRef();
    return IteratorOf(m_ownListIterator.Get());
  }
  DynamicSizeElementIterator* view = Make<DynamicSizeElementIterator>();
  if (view == nullptr) return nullptr;
  view->SetEntryMode(m_entryMode);
  view->AddRef();
  view->SetList(m_list);
  return IteratorOf(view);
}

Iterator* ElementContainerImp::LendArrayIterator() {
  if (m_writerOut) return nullptr;
  if (!EnsureArrayForm()) return nullptr;
  if (m_ownArrayIterator->GetRefCount() == 1) {
    m_ownArrayIterator->AddRef();
    m_ownArrayIterator->SetArray(m_array);
    m_ownArrayIterator->SetReadOnly(1);
    return IteratorOf(m_ownArrayIterator.Get());
  }
  StaticSizeElementIterator* view = Make<StaticSizeElementIterator>();
  if (view == nullptr) return nullptr;
  view->AddRef();
  view->SetReadOnly(1);
  view->SetArray(m_array);
  return IteratorOf(view);
}

Iterator* ElementContainerImp::FilteredView(ElementFilter* filter) {
  StaticElementArray* array = Make<StaticElementArray>();
  if (array == nullptr) return nullptr;
  array->SetEntryMode(m_entryMode);

  // Drawn from the list form, or from the array form when the content is only there, so a
  // filtered view never misses content because of the form it happens to be in.
  Entry* source = nullptr;
  uint32_t sourceCount = 0;
  if (m_list == nullptr && m_array != nullptr) m_array->GetElements(&source, &sourceCount);
  if (source == nullptr) sourceCount = 0;

  uint32_t kept = 0;
  if (m_list != nullptr) {
    for (ListEntry* entry = m_list->GetFirst(); entry != nullptr; entry = entry->GetNext()) {
      if (filter->Check(entry->GetData()) == 0) ++kept;
    }
  } else {
    for (uint32_t i = 0; i < sourceCount; ++i) {
      if (filter->Check(source[i]) == 0) ++kept;
    }
  }
  if (m_list != nullptr || sourceCount != 0) {
    Entry* storage = static_cast<Entry*>(AllocateArray(kept, sizeof(Entry)));
    if (storage == nullptr) {
      ReleaseField(array);
      return nullptr;
    }
    std::memset(storage, 0, static_cast<std::size_t>(kept) * sizeof(Entry));
    // Every entry is asked again; one that changes its mind cannot push the fill past the
    // storage.
    uint32_t filled = 0;
    if (m_list != nullptr) {
      for (ListEntry* entry = m_list->GetFirst(); entry != nullptr; entry = entry->GetNext()) {
        if (filter->Check(entry->GetData()) == 0 && filled < kept) storage[filled++] = entry->GetData();
      }
    } else {
      for (uint32_t i = 0; i < sourceCount; ++i) {
        if (filter->Check(source[i]) == 0 && filled < kept) storage[filled++] = source[i];
      }
    }
    array->SetElements(storage, filled);
  }

  StaticSizeElementIterator* view = Make<StaticSizeElementIterator>();
  if (view == nullptr) {
    ReleaseField(array);
    return nullptr;
  }
  view->AddRef();
  view->SetArray(array);  // the view's reference is the array's only one
  return IteratorOf(view);
}

Iterator* ElementContainerImp::WritableView() {
  if (m_ownArrayIterator->GetRefCount() != 1) return nullptr;
  // Replacing the storage under another reader or writer would leave it a freed block.
  if (m_array != nullptr && ArrayFormShared()) return nullptr;
  // Built from the list form when missing, so the two forms never disagree about the content.
  if (!EnsureArrayForm()) return nullptr;
  StaticSizeElementIterator* view = Make<StaticSizeElementIterator>();
  if (view == nullptr) return nullptr;
  view->AddRef();
  view->SetReadOnly(0);
  view->SetArray(m_array);
  m_writerOut = true;
  return IteratorOf(view);
}

Result ElementContainerImp::ReleaseIterator(Iterator** address) {
  if (address == nullptr || *address == nullptr) return ResultOk;
  Element* element = (*address)->AsElement();
  *address = nullptr;
  if (element == nullptr) return ResultOk;

  if (element->GetType() == TypeDynamicSizeElementIterator) {
    auto* view = static_cast<DynamicSizeElementIterator*>(element);
    // Changes to a list that is no longer the list form say nothing about the content.
    if (view->GetModified() != 0 && m_list != nullptr && view->GetList() == m_list) {
      m_count = IteratorOf(view)->GetCount();
      view->SetModified(0);
      DropArrayForm();  // no longer matches the list form
    }
  } else if (element->GetType() == TypeStaticSizeElementIterator) {
    auto* view = static_cast<StaticSizeElementIterator*>(element);
    if (view->GetReadOnly() == 0) {
      bool onArrayForm = m_array != nullptr && view->GetArray() == m_array;
      bool modified = view->GetModified() != 0;
      if (modified) view->SetModified(0);
      view->SetArray(nullptr);
      m_ownListIterator->SetList(nullptr);
      if (onArrayForm) {
        m_writerOut = false;
        // The list form still holds the content as it was before the replacement.
        if (modified) DropListForm();
      }
    }
  }
  ReleaseField(element);
  return ResultOk;
}

Result ElementContainerImp::SetEntryMode(int32_t mode) {
  // Entries are held the way their mode said when they were stored; they cannot be read under
  // another, so content held differently is given up rather than misread.
  if (!SameHolding(mode, m_entryMode) && (m_array != nullptr || m_list != nullptr)) DropContent();
  m_entryMode = mode;
  m_ownListIterator->SetEntryMode(mode);
  m_ownArrayIterator->SetEntryMode(mode);
  if (m_list != nullptr) m_list->SetEntryMode(mode);
  return ResultOk;
}

// ---- Crunch ----

Result ElementContainerImp::CompareContent(Element* other) {
  if (other == nullptr || other->GetType() != TypeElementContainer) return ResultDifferent;
  auto* otherContainer = static_cast<ElementContainer*>(other);

  Iterator* mine = GetIterator(ReadArray, nullptr);
  if (mine == nullptr) return ResultDifferent;  // cannot tell: never reported as equal
  Iterator* theirs = otherContainer->GetIterator(ReadArray, nullptr);
  if (theirs == nullptr) {
    ReleaseIterator(&mine);
    return ResultDifferent;
  }

  Entry* a = nullptr;
  uint32_t countA = 0;
  Entry* b = nullptr;
  uint32_t countB = 0;
  GetElementsOf(mine, &a, &countA);
  GetElementsOf(theirs, &b, &countB);
  int32_t holdingA = HoldingOf(mine);
  int32_t holdingB = HoldingOf(theirs);

  Result result = ResultOk;
  if (countA < countB) {
    result = ResultDifferent;
  } else {
    for (uint32_t i = 0; i < countB; ++i) {
      if (SerialValueOf(a[i], holdingA) != SerialValueOf(b[i], holdingB)) {
        result = ResultDifferent;
        break;
      }
    }
  }
  otherContainer->ReleaseIterator(&theirs);
  ReleaseIterator(&mine);
  return result;
}

// ---- IO ----

int32_t ElementContainerImp::WriteTo(Stream* stream, int32_t) {
  if (stream == nullptr) return ResultFailed;
  Iterator* view = GetIterator(ReadArray, nullptr);
  if (view == nullptr) return stream->GetStatus();
  Entry* storage = nullptr;
  uint32_t count = 0;
  GetElementsOf(view, &storage, &count);
  int32_t holding = HoldingOf(view);

  uint8_t chunk[ChunkBytes];
  PutLittleEndian(chunk, count, 4);
  stream->WriteBytes(chunk, 4);
  const uint32_t width = m_shortIndexes != 0 ? 2 : 4;
  uint32_t used = 0;
  for (uint32_t i = 0; i < count; ++i) {
    PutLittleEndian(chunk + used, static_cast<uint32_t>(SerialValueOf(storage[i], holding)), width);
    used += width;
    if (used == ChunkBytes) {
      stream->WriteBytes(chunk, used);
      used = 0;
    }
  }
  if (used != 0) stream->WriteBytes(chunk, used);

  ReleaseIterator(&view);
  return stream->GetStatus();
}

Result ElementContainerImp::ReadFrom(Stream* stream, int32_t) {
  if (stream == nullptr) return ResultOk;
  uint8_t chunk[ChunkBytes] = {};
  stream->ReadBytes(chunk, 4);
  const uint32_t count = GetLittleEndian(chunk, 4);
  if (count == 0) {
    SetEntryMode(EntryModeValues);
    return ResultOk;
  }
  // The array form cannot be replaced while a view of it is out.
  if (m_ownArrayIterator->GetRefCount() != 1 || (m_array != nullptr && ArrayFormShared()) || m_writerOut) {
    SetEntryMode(EntryModeValues);
    return ResultOk;
  }

  // The count comes from outside. One whose storage cannot be had, or that promises more values
  // than the stream holds, leaves the container as it was.
  const uint32_t width = m_shortIndexes != 0 ? 2 : 4;
  if (count >= MaxSerializedCount) return ResultOk;
  if (!StreamHolds(stream, static_cast<uint64_t>(count) * width)) return ResultOk;
  Entry* storage = static_cast<Entry*>(AllocateArray(count, sizeof(Entry)));
  if (storage == nullptr) return ResultOk;
  StaticElementArray* array = Make<StaticElementArray>();
  if (array == nullptr) {
    Free(storage);
    return ResultOk;
  }
  array->SetEntryMode(EntryModeValues);

  const uint32_t perChunk = ChunkBytes / width;
  for (uint32_t done = 0; done < count;) {
    uint32_t take = count - done < perChunk ? count - done : perChunk;
    std::memset(chunk, 0, ChunkBytes);  // a short read leaves zeros, as if read
    stream->ReadBytes(chunk, take * width);
    for (uint32_t i = 0; i < take; ++i) {
      uint32_t raw = GetLittleEndian(chunk + i * width, width);
      int32_t value = width == 2 ? (raw == 0xFFFFu ? -1 : static_cast<int32_t>(raw)) : static_cast<int32_t>(raw);
      storage[done + i] = ValueEntry(value);
    }
    done += take;
  }
  array->SetElements(storage, count);

  // Everything needed is in hand: replace the content.
  SetEntryMode(EntryModeValues);
  DropListForm();  // it holds the content as it was
  DropArrayForm();
  array->AddRef();
  m_array = array;
  return ResultOk;
}

}  // namespace ORV2
