/*
 * Tests List, ListEntry and StaticElementArray directly, without an iterator. NewEntry makes value
 * entries, and Forward walks the next links while checking each previous link and the last
 * pointer. The tests cover type ids and defaults, link upkeep on append, insert and remove, and
 * how entry data is held in each mode: as a reference, an owned byte copy or a plain value. They
 * also check that list teardown drops each entry and its data once, and how an array owns and
 * exchanges its blocks.
 */
#include <cstring>

#include "collections/List.h"
#include "collections/ListEntry.h"
#include "collections/StaticElementArray.h"
#include "common/CoreTest.h"
#include "Probes.h"

using namespace ORV2;
using namespace CollectionsTest;
using ORV2Test::CoreTest;

namespace {

class ListTest : public CoreTest {
 protected:
  // The reference CreateElement returns is the one the list takes over when the entry is linked
  // (see the count of 1 after InsertBefore).
  ListEntry* NewEntry(int32_t value) {
    ListEntry* entry = CreateElement<ListEntry>(core);
    entry->SetData(ValueEntry(value), EntryModeValues);
    return entry;
  }
  // The values from first to last, checking the backward links on the way.
  std::vector<int32_t> Forward(List* list) {
    std::vector<int32_t> values;
    ListEntry* previous = nullptr;
    // Walking from GetFirst through GetNext, every entry's GetPrevious must be the entry just
    // visited, and the last one visited must be GetLast.
    for (ListEntry* e = list->GetFirst(); e != nullptr; e = e->GetNext()) {
      EXPECT_EQ(e->GetPrevious(), previous);
      values.push_back(EntryValue(e->GetData()));
      previous = e;
    }
    EXPECT_EQ(list->GetLast(), previous);
    return values;
  }
};

}  // namespace

TEST_F(ListTest, KindsAndDefaults) {
  ElementRef<List> list(CreateElement<List>(core));
  ElementRef<ListEntry> entry(CreateElement<ListEntry>(core));
  ElementRef<StaticElementArray> array(CreateElement<StaticElementArray>(core));
  ASSERT_TRUE(list && entry && array);
  // Each class reports its own type id and answers none of the interface ids below.
  EXPECT_EQ(list->GetType(), 9u);
  EXPECT_EQ(entry->GetType(), 10u);
  EXPECT_EQ(array->GetType(), 8u);
  for (Element* e : {static_cast<Element*>(list.Get()), static_cast<Element*>(entry.Get()),
                     static_cast<Element*>(array.Get())}) {
    for (uint32_t id : {6u, 8u, 12u, 13u}) EXPECT_EQ(e->QueryInterface(id), nullptr);
  }
  EXPECT_EQ(list->GetFirst(), nullptr);
  EXPECT_EQ(list->GetCount(), 0u);
  EXPECT_EQ(list->GetEntryMode(), 0);
  Entry* storage = reinterpret_cast<Entry*>(1);
  uint32_t count = 7;
  // An empty array still succeeds and overwrites both out-parameters, with null storage and a
  // count of 0.
  EXPECT_EQ(array->GetElements(&storage, &count), ResultOk);
  EXPECT_EQ(storage, nullptr);
  EXPECT_EQ(count, 0u);
}

TEST_F(ListTest, AppendInsertAndRemoveKeepTheLinks) {
  ElementRef<List> list(CreateElement<List>(core));
  list->SetEntryMode(EntryModeValues);
  ListEntry* a = NewEntry(1);
  ListEntry* b = NewEntry(2);
  ListEntry* c = NewEntry(3);
  list->Append(a);
  list->Append(b);
  list->Append(c);
  EXPECT_EQ(Forward(list.Get()), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(list->GetCount(), 3u);
  EXPECT_EQ(c->GetNext(), nullptr);

  ListEntry* x = NewEntry(9);
  // Trace: 1,2,3 becomes 9,1,2,3 here, then inserting 8 before 3 gives 9,1,2,8,3.
  list->InsertBefore(a, x);  // before the head: the new head
  EXPECT_EQ(list->GetFirst(), x);
  ListEntry* y = NewEntry(8);
  list->InsertBefore(c, y);
  EXPECT_EQ(Forward(list.Get()), (std::vector<int32_t>{9, 1, 2, 8, 3}));
  EXPECT_EQ(list->GetCount(), 5u);

  ListEntry* victim = b;
  // Remove takes the address of the caller's pointer and nulls it.
  list->Remove(&victim);  // a middle entry: its neighbours join
  EXPECT_EQ(victim, nullptr);
  EXPECT_EQ(Forward(list.Get()), (std::vector<int32_t>{9, 1, 8, 3}));
  victim = x;
  list->Remove(&victim);
  victim = c;
  list->Remove(&victim);
  EXPECT_EQ(Forward(list.Get()), (std::vector<int32_t>{1, 8}));
  EXPECT_EQ(list->GetCount(), 2u);

  // Nothing to insert before in a list that has entries: the entry goes to the end, linked and
  // counted, instead of floating outside the list.
  ListEntry* z = NewEntry(5);
  list->InsertBefore(nullptr, z);
  EXPECT_EQ(Forward(list.Get()), (std::vector<int32_t>{1, 8, 5}));
  EXPECT_EQ(list->GetCount(), 3u);
}

TEST_F(ListTest, EmptyListInsertAndRemoveOfTheOnlyEntry) {
  ElementRef<List> list(CreateElement<List>(core));
  int destroyed = 0;
  ListEntry* only = NewEntry(4);
  list->InsertBefore(nullptr, only);
  EXPECT_EQ(list->GetFirst(), only);
  EXPECT_EQ(list->GetLast(), only);
  EXPECT_EQ(list->GetCount(), 1u);
  EXPECT_EQ(only->GetRefCount(), 1);  // the list's reference is the only one

  Element* watched = NewProbe(&destroyed);
  // Switching modes on one entry: setting null in values mode holds nothing, element mode then
  // takes a reference to the probe, and null in element mode releases it, so the later Release
  // destroys the probe.
  only->SetData(nullptr, EntryModeValues);
  only->SetData(ElementEntry(watched), EntryModeElements);
  only->SetData(nullptr, EntryModeElements);
  ListEntry* address = only;
  list->Remove(&address);
  EXPECT_EQ(address, nullptr);
  EXPECT_EQ(list->GetFirst(), nullptr);
  EXPECT_EQ(list->GetLast(), nullptr);
  EXPECT_EQ(list->GetCount(), 0u);
  watched->Release();
  EXPECT_EQ(destroyed, 1);
}

TEST_F(ListTest, DataIsHeldAsItsModeSays) {
  int destroyed = 0;
  Element* element = NewProbe(&destroyed);
  ElementRef<ListEntry> entry(CreateElement<ListEntry>(core));

  entry->SetData(ElementEntry(element), EntryModeElements);
  // 2 counts the test's own reference plus the entry's.
  EXPECT_EQ(element->GetRefCount(), 2);
  entry->SetData(nullptr, EntryModeElements);
  EXPECT_EQ(element->GetRefCount(), 1);
  EXPECT_EQ(entry->GetData(), nullptr);

  char bytes[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  entry->SetData(bytes, 8);
  ASSERT_NE(entry->GetData(), nullptr);
  EXPECT_NE(entry->GetData(), static_cast<void*>(bytes));
  // Changing the caller's buffer after SetData leaves the entry's copy as it was.
  bytes[0] = 'z';
  EXPECT_EQ(std::memcmp(entry->GetData(), "abcdefgh", 8), 0);
  entry->SetData(nullptr, 8);  // the copy goes back (the fixture counts blocks)

  entry->SetData(ValueEntry(-7), EntryModeValues);
  EXPECT_EQ(EntryValue(entry->GetData()), -7);
  entry->SetData(nullptr, EntryModeValues);
  element->Release();
  EXPECT_EQ(destroyed, 1);
}

TEST_F(ListTest, TeardownDropsEveryEntryAndItsDataOnce) {
  for (int32_t mode : {EntryModeElements, 16, EntryModeValues}) {
    int destroyed = 0;
    Element* element = NewProbe(&destroyed);
    char bytes[16] = {};
    ListEntry* kept = nullptr;
    {
      ElementRef<List> list(CreateElement<List>(core));
      list->SetEntryMode(mode);
      for (int i = 0; i < 3; ++i) {
        ListEntry* entry = CreateElement<ListEntry>(core);
        entry->SetData(mode == EntryModeElements ? ElementEntry(element) : mode > 0 ? bytes : ValueEntry(i), mode);
        list->Append(entry);
        if (i == 1) {
          kept = entry;
          kept->AddRef();  // somebody else holds this entry: it outlives the list
        }
      }
      if (mode == EntryModeElements) {
        // 4 counts the test's reference plus one per entry.
        EXPECT_EQ(element->GetRefCount(), 4);
      }
    }
    // After the list is gone, the kept entry survives on its extra reference alone, and its data
    // has been dropped in every mode.
    EXPECT_EQ(element->GetRefCount(), 1) << mode;
    EXPECT_EQ(kept->GetRefCount(), 1) << mode;
    EXPECT_EQ(kept->GetData(), nullptr) << mode;
    kept->Release();
    element->Release();
    EXPECT_EQ(destroyed, 1);
  }
}

// In the default mode the array takes a reference for each non-null slot: 1 + 2 = 3, with the null
// slot skipped. SetElements(nullptr, 0) releases both.
TEST_F(ListTest, ArrayHoldsReferencesInModeZeroOnly) {
  int destroyed = 0;
  Element* e = NewProbe(&destroyed);
  ElementRef<StaticElementArray> array(CreateElement<StaticElementArray>(core));
  Entry* block = static_cast<Entry*>(AllocateArray(3, sizeof(Entry)));
  block[0] = ElementEntry(e);
  block[1] = nullptr;
  block[2] = ElementEntry(e);
  EXPECT_EQ(array->SetElements(block, 3), ResultOk);
  EXPECT_EQ(e->GetRefCount(), 3);
  EXPECT_EQ(array->SetElements(nullptr, 0), ResultOk);
  EXPECT_EQ(e->GetRefCount(), 1);

  ElementRef<StaticElementArray> values(CreateElement<StaticElementArray>(core));
  values->SetEntryMode(EntryModeValues);
  EXPECT_EQ(values->GetEntryMode(), EntryModeValues);
  Entry* numbers = static_cast<Entry*>(AllocateArray(2, sizeof(Entry)));
  numbers[0] = ValueEntry(5);
  numbers[1] = ValueEntry(9);
  values->SetElements(numbers, 2);
  Entry* storage = nullptr;
  uint32_t count = 0;
  // In values mode GetElements hands back the very block passed in, not a copy.
  values->GetElements(&storage, &count);
  EXPECT_EQ(storage, numbers);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(EntryValue(storage[1]), 9);
  e->Release();
  EXPECT_EQ(destroyed, 1);
}

// The new block is taken before the old one is released, so a probe whose only reference sat in
// the old block stays alive (destroyed 0, count 1).
TEST_F(ListTest, ArrayExchangeKeepsAnElementInBothBlocks) {
  int destroyed = 0;
  Element* e = NewProbe(&destroyed);
  ElementRef<StaticElementArray> array(CreateElement<StaticElementArray>(core));
  Entry* first = static_cast<Entry*>(AllocateArray(1, sizeof(Entry)));
  first[0] = ElementEntry(e);
  array->SetElements(first, 1);
  e->Release();  // the array holds the only reference now
  EXPECT_EQ(destroyed, 0);
  Entry* second = static_cast<Entry*>(AllocateArray(1, sizeof(Entry)));
  second[0] = ElementEntry(e);
  array->SetElements(second, 1);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(e->GetRefCount(), 1);
  // Handing back the block it holds would free it under its new owner: refused.
  EXPECT_EQ(array->SetElements(second, 1), ResultFailed);
  EXPECT_EQ(e->GetRefCount(), 1);
  // No storage holds no entries, whatever count comes with it.
  EXPECT_EQ(array->SetElements(nullptr, 3), ResultOk);
  EXPECT_EQ(destroyed, 1);
  Entry* storage = second;
  uint32_t count = 9;
  array->GetElements(&storage, &count);
  EXPECT_EQ(storage, nullptr);
  EXPECT_EQ(count, 0u);
}
