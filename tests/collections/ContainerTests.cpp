/*
 * Checks ElementContainer, which keeps its entries in a list form (reached through EditList views)
 * and an array form (read through ReadArray views, replaced through a WriteArray view), builds
 * either from the other on demand, and drops the other when one changes. The entry mode decides
 * what an entry is: a reference-counted element in mode 0, a plain value in the values mode, or,
 * in a positive mode, the container's own copy of that many bytes. IO writes and reads a record: a
 * little-endian 32-bit count, then one index per entry, 4 bytes wide or 2 when the creation
 * parameter is 1. The tests count references, live blocks and filter destructions to show that
 * every path, including refused input and failed allocations, keeps the content and releases each
 * held element once.
 */
#include "collections/DynamicSizeElementIterator.h"
#include "collections/StaticSizeElementIterator.h"
#include "common/AllocationWalk.h"
#include "common/CoreTest.h"
#include "Probes.h"
#include "stream/MemoryStream.h"
#include "text/IO.h"

using namespace ORV2;
using namespace CollectionsTest;
using ORV2Test::CoreTest;
using Bytes = std::vector<uint8_t>;

namespace {

class ContainerTest : public CoreTest {
 protected:
  // The creation parameter is 1 for 2-byte indexes in the record and 0 for 4-byte ones.
  ElementContainer* NewContainer(int32_t shortIndexes = 0) {
    return static_cast<ElementContainer*>(core->Create(TypeElementContainer, shortIndexes));
  }

  // Appends through a kind 2 view and hands it back.
  static void AppendAll(ElementContainer* container, const std::vector<Entry>& entries) {
    // The ASSERTs inside this helper end only the helper on failure, not the calling test.
    Iterator* view = container->GetIterator(ElementContainer::EditList, nullptr);
    ASSERT_NE(view, nullptr);
    for (Entry entry : entries) ASSERT_EQ(view->Append(entry), ResultOk);
    container->ReleaseIterator(&view);
    // ReleaseIterator clears the caller's pointer as well as taking the view back.
    EXPECT_EQ(view, nullptr);
  }

  // Reads through an EditList view, so the list form is what is seen, built from the array form
  // when only that is held.
  static std::vector<Entry> ListAll(ElementContainer* container) { return ReadAll(container, ElementContainer::EditList); }

  // A memory stream holding the bytes, positioned at its start.
  ElementRef<MemoryStream> StreamOf(const Bytes& bytes) {
    // An empty byte list skips the write; the stream is rewound either way, so a read starts at
    // its first byte.
    ElementRef<MemoryStream> stream(static_cast<MemoryStream*>(core->Create(TypeMemoryStream, 0)));
    EXPECT_TRUE(stream);
    if (stream && !bytes.empty()) QueryInterfaceOf<Stream>(stream.Get())->WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (stream) QueryInterfaceOf<Stream>(stream.Get())->SetPosition(0);
    return stream;
  }

  static Bytes Written(MemoryStream* stream) {
    Stream* s = QueryInterfaceOf<Stream>(stream);
    uint32_t size = 0;
    s->GetSize(&size);
    Bytes bytes(size);
    // Rewinds first, since the stream's position is at the end after a write.
    s->SetPosition(0);
    if (size != 0) s->ReadBytes(bytes.data(), size);
    return bytes;
  }

  Bytes WriteOut(ElementContainer* container) {
    ElementRef<MemoryStream> stream = StreamOf({});
    // Written from the stream's current position, which is the start of a fresh empty stream.
    EXPECT_EQ(QueryInterfaceOf<IO>(container)->WriteTo(QueryInterfaceOf<Stream>(stream.Get()), 0), 0);
    return Written(stream.Get());
  }

  void ReadIn(ElementContainer* container, const Bytes& bytes) {
    ElementRef<MemoryStream> stream = StreamOf(bytes);
    EXPECT_EQ(QueryInterfaceOf<IO>(container)->ReadFrom(QueryInterfaceOf<Stream>(stream.Get()), 0), ResultOk);
  }

  static StaticElementArray* ArrayOf(Iterator* view) {
    // A ReadArray view's element is a StaticSizeElementIterator, and its array is the container's
    // array form itself, so tests can compare it by address to see whether it was rebuilt.
    return static_cast<StaticSizeElementIterator*>(view->AsElement())->GetArray();
  }
};

ElementFilter* NewFilter(int* destroyed, std::function<int32_t(Entry)> check) {
  // The filter counts its destruction in *destroyed; check returns 0 to keep an entry and anything
  // else to drop it.
  return new (std::nothrow) FilterImp(destroyed, std::move(check));
}

}  // namespace

TEST_F(ContainerTest, KindParameterAndSecondaryInterfaces) {
  ElementRef<ElementContainer> plain(NewContainer(0));
  ElementRef<ElementContainer> shortOnes(NewContainer(1));
  ASSERT_TRUE(plain && shortOnes);
  EXPECT_EQ(plain->GetType(), 3u);
  EXPECT_EQ(plain->GetParameter(), 0);
  EXPECT_EQ(shortOnes->GetParameter(), 1);
  EXPECT_EQ(plain->SetParameter(5), ResultOk);
  EXPECT_EQ(plain->GetParameter(), 5);
  // Crunch and IO are reached at different addresses, so they are separate interfaces of the one
  // element.
  Crunch* crunch = QueryInterfaceOf<Crunch>(plain.Get());
  ASSERT_NE(crunch, nullptr);
  EXPECT_NE(static_cast<void*>(crunch), static_cast<void*>(QueryInterfaceOf<IO>(plain.Get())));
  // A container is not itself an iterator; views are obtained from it with GetIterator.
  EXPECT_EQ(plain->QueryInterface(InterfaceIterator), nullptr);
  EXPECT_EQ(crunch->CheckKind(0, 2), ResultOk);
  EXPECT_EQ(crunch->CheckKind(0, 3), ResultOk);
  EXPECT_EQ(crunch->Reserved(1, 2), ResultOk);
  // The serial index starts at -1 until one is set.
  EXPECT_EQ(crunch->GetSerialIndex(), -1);
  crunch->SetSerialIndex(7);
  EXPECT_EQ(crunch->GetSerialIndex(), 7);
  EXPECT_EQ(plain->GetEntryMode(), 0);
}

TEST_F(ContainerTest, NewContainerIsEmptyAndUnknownKindsGiveNothing) {
  ElementRef<ElementContainer> container(NewContainer());
  Iterator* view = container->GetIterator(ElementContainer::ReadArray, nullptr);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->IsAtEnd());
  EXPECT_EQ(view->GetCount(), 0u);
  container->ReleaseIterator(&view);
  // Only kinds 1 to 3 give a view; ClearContent also gives null but empties the container, so it
  // is left out here.
  for (uint32_t kind : {0u, 4u, 5u, 6u, 99u}) EXPECT_EQ(container->GetIterator(kind, nullptr), nullptr) << kind;
  // An empty container writes only its count, four zero bytes.
  EXPECT_EQ(WriteOut(container.Get()), (Bytes{0, 0, 0, 0}));
}

TEST_F(ContainerTest, ElementsHeldInBothFormsAreReleasedOnce) {
  int destroyed = 0;
  Element* a = NewProbe(&destroyed, 1);
  Element* b = NewProbe(&destroyed, 2);
  Element* c = NewProbe(&destroyed, 3);
  ElementRef<ElementContainer> container(NewContainer());
  AppendAll(container.Get(), {ElementEntry(a), ElementEntry(b), ElementEntry(c)});

  // The first ReadArray view builds the array form from the list; the second view below gets the
  // same array, not a new one.
  Iterator* first = container->GetIterator(ElementContainer::ReadArray, nullptr);
  EXPECT_EQ(Walk(first), (std::vector<Entry>{a, b, c}));
  StaticElementArray* built = ArrayOf(first);
  container->ReleaseIterator(&first);
  Iterator* again = container->GetIterator(ElementContainer::ReadArray, nullptr);
  EXPECT_EQ(ArrayOf(again), built);  // built once
  container->ReleaseIterator(&again);
  // Each probe is held by the test, by the list form and by the array form.
  for (Element* e : {a, b, c}) EXPECT_EQ(e->GetRefCount(), 3);  // ours, the list's, the array's

  // Removing through the list drops the array form, and with it the array's reference.
  Iterator* edit = container->GetIterator(ElementContainer::EditList, nullptr);
  // Position 1 is b; removing it changes the list, so the array form no longer matches and is
  // dropped.
  edit->MoveTo(1);
  EXPECT_EQ(edit->Remove(), ResultOk);
  container->ReleaseIterator(&edit);
  // B lost both the list's and the array's references; a lost only the array's.
  EXPECT_EQ(b->GetRefCount(), 1);
  EXPECT_EQ(a->GetRefCount(), 2);
  EXPECT_EQ(ReadAll(container.Get()), (std::vector<Entry>{a, c}));

  container.Reset();
  for (Element* e : {a, b, c}) {
    EXPECT_EQ(e->GetRefCount(), 1);
    e->Release();
  }
  EXPECT_EQ(destroyed, 3);
}

TEST_F(ContainerTest, OwnIteratorsAreLentOneAtATime) {
  ElementRef<ElementContainer> container(NewContainer());
  container->SetEntryMode(EntryModeValues);
  AppendAll(container.Get(), {ValueEntry(1), ValueEntry(2)});
  for (uint32_t kind : {ElementContainer::ReadArray, ElementContainer::EditList}) {
    // The first view of a kind is the container's own iterator; a second while that is out must be
    // a new one.
    Iterator* first = container->GetIterator(kind, nullptr);
    Iterator* second = container->GetIterator(kind, nullptr);
    ASSERT_TRUE(first && second);
    Element* own = first->AsElement();
    EXPECT_NE(second->AsElement(), own) << kind;
    EXPECT_EQ(Values(Walk(second)), (std::vector<int32_t>{1, 2}));
    // Moving the own iterator to its last entry before handing it back shows below that it is
    // reset when lent again.
    first->Last();
    container->ReleaseIterator(&first);
    Iterator* third = container->GetIterator(kind, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->AsElement(), own) << "lent again once handed back";
    EXPECT_EQ(third->GetCurrent(), ValueEntry(1)) << "a lent iterator stands at its first entry";
    container->ReleaseIterator(&second);
    container->ReleaseIterator(&third);
  }
}

TEST_F(ContainerTest, WritableViewWaitsForEveryReader) {
  ElementRef<ElementContainer> container(NewContainer());
  // Count 2, values 5 and 9: reading in leaves only the array form.
  ReadIn(container.Get(), {2, 0, 0, 0, 5, 0, 0, 0, 9, 0, 0, 0});
  Iterator* own = container->GetIterator(ElementContainer::ReadArray, nullptr);
  // No WriteArray view while a ReadArray reader is out, since the writer could replace the array
  // it reads.
  EXPECT_EQ(container->GetIterator(ElementContainer::WriteArray, nullptr), nullptr);
  Iterator* other = container->GetIterator(ElementContainer::ReadArray, nullptr);
  container->ReleaseIterator(&own);
  // The second reader still borrows the array's storage: replacing it now would free it.
  EXPECT_EQ(container->GetIterator(ElementContainer::WriteArray, nullptr), nullptr);
  container->ReleaseIterator(&other);

  Iterator* writer = container->GetIterator(ElementContainer::WriteArray, nullptr);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(Values(Walk(writer)), (std::vector<int32_t>{5, 9}));
  EXPECT_EQ(container->GetIterator(ElementContainer::ReadArray, nullptr), nullptr) << "no reader while a writer is out";
  // The block is handed to the writer with SetElements and is not freed by the test.
  Entry* block = static_cast<Entry*>(AllocateArray(1, sizeof(Entry)));
  block[0] = ValueEntry(4);
  EXPECT_EQ(writer->SetElements(block, 1), ResultOk);
  container->ReleaseIterator(&writer);
  EXPECT_EQ(Values(ReadAll(container.Get())), (std::vector<int32_t>{4}));
}

TEST_F(ContainerTest, ClearContentDropsBothForms) {
  int destroyed = 0;
  Element* e = NewProbe(&destroyed);
  ElementRef<ElementContainer> container(NewContainer());
  AppendAll(container.Get(), {ElementEntry(e), ElementEntry(e)});
  ReadAll(container.Get());
  // The test's reference plus two from the list form and two from the array form, since both forms
  // hold e twice.
  EXPECT_EQ(e->GetRefCount(), 5);
  // ClearContent gives no view but drops both forms, releasing each held reference.
  EXPECT_EQ(container->GetIterator(ElementContainer::ClearContent, nullptr), nullptr);
  EXPECT_EQ(e->GetRefCount(), 1);
  EXPECT_TRUE(ReadAll(container.Get()).empty());
  EXPECT_TRUE(ListAll(container.Get()).empty());
  e->Release();
  EXPECT_EQ(destroyed, 1);
}

TEST_F(ContainerTest, FilteredViewsConsumeTheFilterOnce) {
  int destroyed = 0;
  std::vector<Element*> probes;
  for (int32_t i = 0; i < 4; ++i) probes.push_back(NewProbe(&destroyed, i));
  ElementRef<ElementContainer> container(NewContainer());
  AppendAll(container.Get(), {probes[0], probes[1], probes[2], probes[3]});

  int filterGone = 0;
  auto even = [](Entry entry) {
    // Keeps entries with an even serial index (0) and drops the odd ones (1).
    return QueryInterfaceOf<Crunch>(EntryElement(entry))->GetSerialIndex() % 2 == 0 ? 0 : 1;
  };
  // A fresh filter goes with the call.
  Iterator* view = container->GetIterator(ElementContainer::ReadArray, NewFilter(&filterGone, even));
  // The filter is already destroyed when GetIterator returns: the view copied what it kept and
  // gave up its reference.
  EXPECT_EQ(filterGone, 1);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(Walk(view), (std::vector<Entry>{probes[0], probes[2]}));
  // The test's reference, the list's, and the filtered array's; only the filtered array is built,
  // and releasing the view drops its reference.
  EXPECT_EQ(probes[0]->GetRefCount(), 3);  // the filtered array holds its own
  container->ReleaseIterator(&view);
  EXPECT_EQ(probes[0]->GetRefCount(), 2);

  // A filter the caller still holds loses one reference, and is asked twice per entry.
  auto* kept = static_cast<FilterImp*>(NewFilter(&filterGone, [](Entry) { return 1; }));
  kept->AddRef();
  kept->AddRef();
  view = container->GetIterator(ElementContainer::ReadArray, kept);
  EXPECT_EQ(kept->GetRefCount(), 1);
  // Four entries asked twice each: one pass counts the kept entries, the second fills an array of
  // that size.
  EXPECT_EQ(kept->calls, 8);
  EXPECT_EQ(view->GetCount(), 0u);
  // The filter drops every entry, so the view is empty and starts at its end.
  EXPECT_TRUE(view->IsAtEnd());
  container->ReleaseIterator(&view);
  kept->Release();
  EXPECT_EQ(filterGone, 2);

  // One that changes its mind between the passes cannot make the fill overrun.
  int pass = 0;
  view = container->GetIterator(ElementContainer::ReadArray, NewFilter(&filterGone, [&](Entry) {
    // Call 1 sees pass 0 and then pass 1, so keeps; calls 2 to 4 drop; from call 5 every entry is
    // kept. The count pass keeps one entry, so the fill stops after one and only probes[0] is
    // seen.
    return (pass++ < 4 && pass != 1) ? 1 : 0;  // keeps one entry, then every entry
  }));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(Walk(view), (std::vector<Entry>{probes[0]}));
  container->ReleaseIterator(&view);

  // The other kinds leave a filter alone: it stays the caller's.
  kept = static_cast<FilterImp*>(NewFilter(&filterGone, even));
  kept->AddRef();
  // EditList, WriteArray, ClearContent and the unknown kind 4 neither call the filter nor release
  // it.
  for (uint32_t kind : {ElementContainer::EditList, ElementContainer::WriteArray, ElementContainer::ClearContent, 4u}) {
    view = container->GetIterator(kind, kept);
    container->ReleaseIterator(&view);
  }
  EXPECT_EQ(kept->GetRefCount(), 1);
  EXPECT_EQ(kept->calls, 0);
  kept->Release();
  // The two filters released earlier, the one that changed its mind, and now the kept one.
  EXPECT_EQ(filterGone, 4);

  container.Reset();
  for (Element* e : probes) e->Release();
  EXPECT_EQ(destroyed, 4);
}

TEST_F(ContainerTest, FilterAlsoSeesContentHeldOnlyAsAnArray) {
  ElementRef<ElementContainer> container(NewContainer());
  // Count 3 with values 1, 2 and 3; with no list form the filter runs over the array form.
  ReadIn(container.Get(), {3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0});
  int filterGone = 0;
  Iterator* view = container->GetIterator(ElementContainer::ReadArray,
                                          NewFilter(&filterGone, [](Entry e) { return EntryValue(e) == 2 ? 1 : 0; }));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(Values(Walk(view)), (std::vector<int32_t>{1, 3}));
  container->ReleaseIterator(&view);
  EXPECT_EQ(filterGone, 1);
}

TEST_F(ContainerTest, WritesSerialIndexesOrValues) {
  int destroyed = 0;
  Element* five = NewProbe(&destroyed, 5);
  Element* nine = NewProbe(&destroyed, 9);
  // A probe with no serial index, written as an index of all one bits.
  Element* none = NewProbe(&destroyed, 3, false);
  struct Row {
    int32_t shortIndexes;
    std::vector<Entry> entries;
    Bytes expected;
  };
  const Row rows[] = {
      {0, {five, nine}, {2, 0, 0, 0, 5, 0, 0, 0, 9, 0, 0, 0}},
      {1, {five, nine}, {2, 0, 0, 0, 5, 0, 9, 0}},
      {0, {none}, {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {1, {none}, {1, 0, 0, 0, 0xFF, 0xFF}},
  };
  for (const Row& row : rows) {
    ElementRef<ElementContainer> container(NewContainer(row.shortIndexes));
    AppendAll(container.Get(), row.entries);
    EXPECT_EQ(WriteOut(container.Get()), row.expected);
  }
  // A null entry in the array form (mode 0 allows it) is written as no index.
  ElementRef<ElementContainer> container(NewContainer());
  Iterator* writer = container->GetIterator(ElementContainer::WriteArray, nullptr);
  Entry* block = static_cast<Entry*>(AllocateArray(2, sizeof(Entry)));
  block[0] = nullptr;
  block[1] = ElementEntry(nine);
  writer->SetElements(block, 2);
  container->ReleaseIterator(&writer);
  // Count 2, then the null entry as FF FF FF FF, then 9.
  EXPECT_EQ(WriteOut(container.Get()), (Bytes{2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 9, 0, 0, 0}));
  container.Reset();
  for (Element* e : {five, nine, none}) e->Release();
  EXPECT_EQ(destroyed, 3);
}

TEST_F(ContainerTest, ReadsValuesBack) {
  struct Row {
    int32_t shortIndexes;
    Bytes record;
    std::vector<int32_t> values;
  };
  const Row rows[] = {
      {0, {2, 0, 0, 0, 5, 0, 0, 0, 9, 0, 0, 0}, {5, 9}},
      {1, {1, 0, 0, 0, 0xFF, 0xFF}, {-1}},
      {1, {2, 0, 0, 0, 0xFE, 0xFF, 0x34, 0x12}, {65534, 0x1234}},
      {0, {1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}, {-2}},
  };
  for (const Row& row : rows) {
    ElementRef<ElementContainer> container(NewContainer(row.shortIndexes));
    ReadIn(container.Get(), row.record);
    // A record holds plain values, so reading one puts the container in the values mode whatever
    // it held.
    EXPECT_EQ(container->GetEntryMode(), EntryModeValues);
    EXPECT_EQ(Values(ReadAll(container.Get())), row.values);
    EXPECT_EQ(Values(ListAll(container.Get())), row.values);
    // Writing back gives the very bytes read, in the same index width.
    EXPECT_EQ(WriteOut(container.Get()), row.record);
  }
}

TEST_F(ContainerTest, RecordsFollowOneAnother) {
  // Two records back to back: count 1 with 7, then count 2 with 8 and 9.
  ElementRef<MemoryStream> stream = StreamOf({1, 0, 0, 0, 7, 0, 0, 0, 2, 0, 0, 0, 8, 0, 0, 0, 9, 0, 0, 0});
  Stream* s = QueryInterfaceOf<Stream>(stream.Get());
  ElementRef<ElementContainer> first(NewContainer());
  ElementRef<ElementContainer> second(NewContainer());
  QueryInterfaceOf<IO>(first.Get())->ReadFrom(s, 0);
  uint32_t position = 0;
  s->GetPosition(&position);
  // The first record is 4 count bytes and one 4-byte value, so it ends at byte 8; the second adds
  // 4 + 8 and ends at 20.
  EXPECT_EQ(position, 8u);
  QueryInterfaceOf<IO>(second.Get())->ReadFrom(s, 0);
  s->GetPosition(&position);
  EXPECT_EQ(position, 20u);
  EXPECT_EQ(Values(ReadAll(first.Get())), (std::vector<int32_t>{7}));
  EXPECT_EQ(Values(ReadAll(second.Get())), (std::vector<int32_t>{8, 9}));

  // A zero count keeps what the container held, in plain values.
  ReadIn(second.Get(), {0, 0, 0, 0});
  EXPECT_EQ(Values(ReadAll(second.Get())), (std::vector<int32_t>{8, 9}));
  EXPECT_EQ(second->GetEntryMode(), EntryModeValues);
}

TEST_F(ContainerTest, ReadingIntoHeldElementsReplacesThemWithoutTouchingValues) {
  int destroyed = 0;
  Element* e = NewProbe(&destroyed, 4);
  ElementRef<ElementContainer> container(NewContainer());
  AppendAll(container.Get(), {ElementEntry(e), ElementEntry(e)});
  // The test's reference, two from the list form and two from the array form.
  ReadAll(container.Get());  // both forms now hold it
  EXPECT_EQ(e->GetRefCount(), 5);
  // The values are read as plain values, so the held elements are released and the new entries are
  // never treated as elements.
  ReadIn(container.Get(), {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0});  // 1 and 2 would crash as elements
  EXPECT_EQ(e->GetRefCount(), 1);
  EXPECT_EQ(container->GetEntryMode(), EntryModeValues);
  EXPECT_EQ(Values(ReadAll(container.Get())), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Values(ListAll(container.Get())), (std::vector<int32_t>{1, 2})) << "no stale list";
  EXPECT_EQ(WriteOut(container.Get()), (Bytes{2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}));
  // And back to elements: the plain values go, none is released as an element.
  container->SetEntryMode(EntryModeElements);
  EXPECT_TRUE(ReadAll(container.Get()).empty());
  // A zero count switches to plain values as well: held elements go, each released once.
  AppendAll(container.Get(), {ElementEntry(e)});
  ReadAll(container.Get());
  // The test's reference, the list's and the array's.
  EXPECT_EQ(e->GetRefCount(), 3);
  ReadIn(container.Get(), {0, 0, 0, 0});
  EXPECT_EQ(container->GetEntryMode(), EntryModeValues);
  EXPECT_EQ(e->GetRefCount(), 1);
  EXPECT_TRUE(ListAll(container.Get()).empty());
  container.Reset();
  e->Release();
  EXPECT_EQ(destroyed, 1);
}

TEST_F(ContainerTest, UntrustedCountsLeaveTheContainerAsItWas) {
  struct Row {
    Bytes record;
    bool sizeKnown;
  };
  const Row rows[] = {
      {{0, 0, 0, 0x40}, false},                 // 2^30: its storage does not fit 32 bits
      {{0xFF, 0xFF, 0xFF, 0xFF}, false},        // the largest count
      {{0x00, 0x00, 0x00, 0x80, 1, 0}, false},  // 2^31
      {{3, 0, 0, 0, 1, 0, 0, 0, 2}, true},      // promises more values than there are
  };
  int destroyed = 0;
  Element* e = NewProbe(&destroyed, 6);
  for (int32_t shortIndexes : {0, 1}) {
    for (const Row& row : rows) {
      ElementRef<ElementContainer> container(NewContainer(shortIndexes));
      AppendAll(container.Get(), {ElementEntry(e)});
      int64_t blocks = AllocationHooks::LiveBlocks();
      // With the size known, a count of 3 needs 12 bytes of values where only 5 follow.
      ScriptedStream stream(row.record, row.sizeKnown);
      EXPECT_EQ(QueryInterfaceOf<IO>(container.Get())->ReadFrom(&stream, 0), ResultOk);
      EXPECT_EQ(stream.bytesRead, 4u) << "nothing read past the count";
      EXPECT_EQ(AllocationHooks::LiveBlocks(), blocks);
      EXPECT_EQ(container->GetEntryMode(), EntryModeElements);
      EXPECT_EQ(ListAll(container.Get()), (std::vector<Entry>{e}));
      // The test's reference and the list's, so nothing was released or added.
      EXPECT_EQ(e->GetRefCount(), 2);
    }
  }
  e->Release();
  EXPECT_EQ(destroyed, 1);
}

TEST_F(ContainerTest, ReadThatCannotGetStorageLeavesTheContainerAsItWas) {
  int destroyed = 0;
  Element* e = NewProbe(&destroyed, 6);
  ORV2Test::WalkAllocationFailures([&](int n) {
    ElementRef<ElementContainer> container(NewContainer());
    AppendAll(container.Get(), {ElementEntry(e)});
    ElementRef<MemoryStream> stream = StreamOf({2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0});
    ORV2Test::ArmAllocationFailure(n);
    QueryInterfaceOf<IO>(container.Get())->ReadFrom(QueryInterfaceOf<Stream>(stream.Get()), 0);
    bool fired = ORV2Test::DisarmAllocationFailure();
    // A failed read leaves the held element in elements mode; a finished one holds values 1 and 2
    // and has released the element.
    if (fired) {
      EXPECT_EQ(container->GetEntryMode(), EntryModeElements);
      EXPECT_EQ(ReadAll(container.Get()), (std::vector<Entry>{e}));
    } else {
      EXPECT_EQ(Values(ReadAll(container.Get())), (std::vector<int32_t>{1, 2}));
      EXPECT_EQ(e->GetRefCount(), 1);
    }
    return fired;
  });
  e->Release();
  EXPECT_EQ(destroyed, 1);
}

TEST_F(ContainerTest, ReplacedArrayContentDropsTheStaleList) {
  ElementRef<ElementContainer> container(NewContainer());
  container->SetEntryMode(EntryModeValues);
  AppendAll(container.Get(), {ValueEntry(1), ValueEntry(2), ValueEntry(3)});
  Iterator* writer = container->GetIterator(ElementContainer::WriteArray, nullptr);
  ASSERT_NE(writer, nullptr);
  // A writer over list-only content first builds the array from the list.
  EXPECT_EQ(Values(Walk(writer)), (std::vector<int32_t>{1, 2, 3})) << "built from the list, not empty";
  Entry* block = static_cast<Entry*>(AllocateArray(2, sizeof(Entry)));
  block[0] = ValueEntry(7);
  block[1] = ValueEntry(8);
  writer->SetElements(block, 2);
  container->ReleaseIterator(&writer);
  // Replacing the array drops the old list, so the list read here is rebuilt from 7 and 8.
  EXPECT_EQ(Values(ListAll(container.Get())), (std::vector<int32_t>{7, 8}));

  // A writer handed back unchanged keeps both forms.
  writer = container->GetIterator(ElementContainer::WriteArray, nullptr);
  container->ReleaseIterator(&writer);
  EXPECT_EQ(Values(ListAll(container.Get())), (std::vector<int32_t>{7, 8}));
  EXPECT_EQ(Values(ReadAll(container.Get())), (std::vector<int32_t>{7, 8}));
}

TEST_F(ContainerTest, ListViewsCountWhatOthersAdded) {
  ElementRef<ElementContainer> container(NewContainer());
  container->SetEntryMode(EntryModeValues);
  AppendAll(container.Get(), {ValueEntry(1)});
  Iterator* own = container->GetIterator(ElementContainer::EditList, nullptr);
  Iterator* other = container->GetIterator(ElementContainer::EditList, nullptr);
  // Both views share the one list, so entries appended through the second are counted by the own
  // iterator when it is lent again.
  other->Append(ValueEntry(2));
  other->Append(ValueEntry(3));
  container->ReleaseIterator(&other);
  container->ReleaseIterator(&own);
  own = container->GetIterator(ElementContainer::EditList, nullptr);
  EXPECT_EQ(own->GetCount(), 3u);
  own->Last();
  EXPECT_EQ(EntryValue(own->GetCurrent()), 3);
  // Positions count from 0, so the third entry is at 2.
  EXPECT_EQ(own->GetPosition(), 2u);
  container->ReleaseIterator(&own);
  EXPECT_EQ(Values(ReadAll(container.Get())), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(ContainerTest, ChangesToADroppedListDoNotTouchTheContent) {
  ElementRef<ElementContainer> container(NewContainer());
  container->SetEntryMode(EntryModeValues);
  AppendAll(container.Get(), {ValueEntry(1)});
  Iterator* own = container->GetIterator(ElementContainer::EditList, nullptr);
  Iterator* stray = container->GetIterator(ElementContainer::EditList, nullptr);
  // ClearContent detaches the own list view; the stray view keeps the old list it was given.
  container->GetIterator(ElementContainer::ClearContent, nullptr);
  ReadIn(container.Get(), {2, 0, 0, 0, 5, 0, 0, 0, 9, 0, 0, 0});
  EXPECT_EQ(own->Append(ValueEntry(4)), ResultFailed) << "detached by the clear";
  // The stray view appends to the old list, which is no longer the container's, so 4 never reaches
  // the content.
  EXPECT_EQ(stray->Append(ValueEntry(4)), ResultOk);  // the old list, which it still holds
  container->ReleaseIterator(&stray);
  container->ReleaseIterator(&own);
  EXPECT_EQ(Values(ReadAll(container.Get())), (std::vector<int32_t>{5, 9}));
}

TEST_F(ContainerTest, EntryModeReachesTheViewsAndGivesUpContentHeldOtherwise) {
  int destroyed = 0;
  Element* e = NewProbe(&destroyed);
  ElementRef<ElementContainer> container(NewContainer());
  AppendAll(container.Get(), {ElementEntry(e)});
  // Leaving the elements mode releases each held element once and never reads it as a value.
  EXPECT_EQ(container->SetEntryMode(-8), ResultOk);
  EXPECT_EQ(e->GetRefCount(), 1) << "released once, never read as a value";
  EXPECT_EQ(container->GetEntryMode(), -8);
  AppendAll(container.Get(), {ValueEntry(3)});
  Iterator* view = container->GetIterator(ElementContainer::EditList, nullptr);
  // The list view's iterator carries the container's entry mode.
  EXPECT_EQ(static_cast<DynamicSizeElementIterator*>(view->AsElement())->GetEntryMode(), -8);
  container->ReleaseIterator(&view);
  container->SetEntryMode(EntryModeValues);  // plain values either way: kept
  EXPECT_EQ(Values(ReadAll(container.Get())), (std::vector<int32_t>{3}));
  e->Release();
  EXPECT_EQ(destroyed, 1);
}

TEST_F(ContainerTest, CopiesInAPositiveModeAreFreedOnce) {
  ElementRef<ElementContainer> container(NewContainer());
  container->SetEntryMode(4);
  // In mode 4 each appended entry is copied as 4 bytes, so changing first afterwards does not show
  // in the container.
  char first[4] = {'a', 'b', 'c', 0};
  char second[4] = {'x', 'y', 'z', 0};
  AppendAll(container.Get(), {first, second});
  first[0] = '!';
  std::vector<Entry> seen = ReadAll(container.Get());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_STREQ(static_cast<char*>(seen[0]), "abc");
  EXPECT_STREQ(static_cast<char*>(seen[1]), "xyz");
  Iterator* edit = container->GetIterator(ElementContainer::EditList, nullptr);
  // The own EditList view stands at its first entry, so Remove takes the first copy.
  edit->Remove();
  container->ReleaseIterator(&edit);
  EXPECT_EQ(ReadAll(container.Get()).size(), 1u);
}

TEST_F(ContainerTest, CompareContentByIndexesOrValues) {
  auto values = [&](std::vector<int32_t> list) {
    ElementContainer* container = NewContainer();
    // The count's low byte only, enough for these short lists, then each value as 4 little-endian
    // bytes.
    Bytes record = {static_cast<uint8_t>(list.size()), 0, 0, 0};
    for (int32_t v : list) {
      for (int i = 0; i < 4; ++i) record.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    }
    ReadIn(container, record);
    return container;
  };
  int destroyed = 0;
  Element* one = NewProbe(&destroyed, 1);
  Element* two = NewProbe(&destroyed, 2);
  struct Row {
    std::vector<int32_t> mine;
    std::vector<int32_t> theirs;
    Result expected;
  };
  // Ok when theirs matches the start of mine, including when theirs is empty; {1, 2, 3} against
  // {1, 2} is Ok, {1, 2} against {1, 2, 3} is Different.
  const Row rows[] = {
      {{1, 2, 3}, {1, 2}, ResultOk},  {{1, 2}, {1, 2, 3}, ResultDifferent}, {{1, 2}, {1, 4}, ResultDifferent},
      {{}, {1}, ResultDifferent},     {{1}, {}, ResultOk},                  {{}, {}, ResultOk},
  };
  for (const Row& row : rows) {
    ElementRef<ElementContainer> mine(values(row.mine));
    ElementRef<ElementContainer> theirs(values(row.theirs));
    EXPECT_EQ(QueryInterfaceOf<Crunch>(mine.Get())->CompareContent(theirs.Get()), row.expected);
  }
  // Elements compare by their indexes, also against plain values.
  ElementRef<ElementContainer> elements(NewContainer());
  AppendAll(elements.Get(), {ElementEntry(one), ElementEntry(two)});
  ElementRef<ElementContainer> same(values({1, 2}));
  ElementRef<ElementContainer> other(values({2, 1}));
  Crunch* crunch = QueryInterfaceOf<Crunch>(elements.Get());
  EXPECT_EQ(crunch->CompareContent(same.Get()), ResultOk);
  EXPECT_EQ(crunch->CompareContent(other.Get()), ResultDifferent);
  // Elements with serial indexes 1 and 2 compare equal to values 1 and 2, in either direction.
  EXPECT_EQ(QueryInterfaceOf<Crunch>(same.Get())->CompareContent(elements.Get()), ResultOk);
  EXPECT_EQ(crunch->CompareContent(elements.Get()), ResultOk);
  EXPECT_EQ(crunch->CompareContent(one), ResultDifferent) << "not a container";
  // An element that is not a container, or null, is always Different.
  EXPECT_EQ(crunch->CompareContent(nullptr), ResultDifferent);
  elements.Reset();
  one->Release();
  two->Release();
  EXPECT_EQ(destroyed, 2);
}

TEST_F(ContainerTest, CompareThatCannotGetAViewIsNeverEqual) {
  ORV2Test::WalkAllocationFailures([&](int n) {
    ElementRef<ElementContainer> mine(NewContainer());
    ElementRef<ElementContainer> theirs(NewContainer());
    for (ElementContainer* container : {mine.Get(), theirs.Get()}) {
      container->SetEntryMode(EntryModeValues);
      AppendAll(container, {ValueEntry(1), ValueEntry(2)});
    }
    ORV2Test::ArmAllocationFailure(n);
    Result result = QueryInterfaceOf<Crunch>(mine.Get())->CompareContent(theirs.Get());
    bool fired = ORV2Test::DisarmAllocationFailure();
    // A compare that cannot get a view of either side reports Different, never Ok.
    EXPECT_EQ(result, fired ? ResultDifferent : ResultOk) << n;
    return fired;
  });
}

TEST_F(ContainerTest, ConversionsThatCannotGetStorageChangeNothing) {
  int destroyed = 0;
  Element* a = NewProbe(&destroyed, 1);
  Element* b = NewProbe(&destroyed, 2);
  // List form to array form.
  ORV2Test::WalkAllocationFailures([&](int n) {
    ElementRef<ElementContainer> container(NewContainer());
    AppendAll(container.Get(), {ElementEntry(a), ElementEntry(b)});
    ORV2Test::ArmAllocationFailure(n);
    Iterator* view = container->GetIterator(ElementContainer::ReadArray, nullptr);
    bool fired = ORV2Test::DisarmAllocationFailure();
    EXPECT_EQ(view == nullptr, fired);
    if (view != nullptr) container->ReleaseIterator(&view);
    // Only the test and the list hold a when the array cannot be built; a built array adds a third
    // reference.
    EXPECT_EQ(a->GetRefCount(), fired ? 2 : 3);
    EXPECT_EQ(ReadAll(container.Get()), (std::vector<Entry>{a, b}));
    EXPECT_EQ(ListAll(container.Get()), (std::vector<Entry>{a, b}));
    return fired;
  });
  // Array form to list form, holding elements and holding copies (two blocks per entry).
  char bytes[2][8] = {"first..", "second."};
  for (int32_t mode : {EntryModeElements, 8}) {
    Entry first = mode == EntryModeElements ? ElementEntry(a) : Entry(bytes[0]);
    Entry second = mode == EntryModeElements ? ElementEntry(b) : Entry(bytes[1]);
    ORV2Test::WalkAllocationFailures([&](int n) {
      ElementRef<ElementContainer> container(NewContainer());
      container->SetEntryMode(mode);
      Iterator* writer = container->GetIterator(ElementContainer::WriteArray, nullptr);
      Entry* block = static_cast<Entry*>(AllocateArray(2, sizeof(Entry)));
      block[0] = first;
      block[1] = second;
      writer->SetElements(block, 2);
      container->ReleaseIterator(&writer);
      ORV2Test::ArmAllocationFailure(n);
      Iterator* view = container->GetIterator(ElementContainer::EditList, nullptr);
      bool fired = ORV2Test::DisarmAllocationFailure();
      EXPECT_EQ(view == nullptr, fired) << mode;
      if (view != nullptr) container->ReleaseIterator(&view);
      if (mode == EntryModeElements) {
        // Only the test and the array hold b when the list cannot be built; a built list adds a
        // third reference.
        EXPECT_EQ(b->GetRefCount(), fired ? 2 : 3);
      }
      std::vector<Entry> listed = ListAll(container.Get());
      EXPECT_EQ(listed.size(), 2u) << mode << " at " << n;
      if (listed.size() == 2 && mode > 0) {
        // In the copying mode the listed entries must still hold the same 8 bytes.
        EXPECT_EQ(std::memcmp(listed[0], bytes[0], 8), 0);
        EXPECT_EQ(std::memcmp(listed[1], bytes[1], 8), 0);
      } else if (listed.size() == 2) {
        EXPECT_EQ(listed, (std::vector<Entry>{a, b}));
      }
      return fired;
    });
  }
  // A filtered view: the filter goes exactly once, whatever fails.
  ORV2Test::WalkAllocationFailures([&](int n) {
    ElementRef<ElementContainer> container(NewContainer());
    AppendAll(container.Get(), {ElementEntry(a), ElementEntry(b)});
    int filterGone = 0;
    // Keeps every entry; whatever allocation fails, the filter is destroyed once.
    ElementFilter* filter = NewFilter(&filterGone, [](Entry) { return 0; });
    ORV2Test::ArmAllocationFailure(n);
    Iterator* view = container->GetIterator(ElementContainer::ReadArray, filter);
    bool fired = ORV2Test::DisarmAllocationFailure();
    EXPECT_EQ(filterGone, 1);
    EXPECT_EQ(view == nullptr, fired);
    if (view != nullptr) {
      EXPECT_EQ(Walk(view), (std::vector<Entry>{a, b}));
      container->ReleaseIterator(&view);
    }
    return fired;
  });
  // A new view of either form while the own one is out.
  for (uint32_t kind : {ElementContainer::ReadArray, ElementContainer::EditList}) {
    ORV2Test::WalkAllocationFailures([&](int n) {
      ElementRef<ElementContainer> container(NewContainer());
      AppendAll(container.Get(), {ElementEntry(a)});
      // The own iterator stays out, so the view requested below must be newly allocated.
      Iterator* own = container->GetIterator(kind, nullptr);
      ORV2Test::ArmAllocationFailure(n);
      Iterator* view = container->GetIterator(kind, nullptr);
      bool fired = ORV2Test::DisarmAllocationFailure();
      EXPECT_EQ(view == nullptr, fired) << kind;
      if (view != nullptr) {
        EXPECT_EQ(Walk(view), (std::vector<Entry>{a}));
        container->ReleaseIterator(&view);
      }
      container->ReleaseIterator(&own);
      return fired;
    });
  }
  // A writable view built from the list form: one that cannot be had leaves no writer behind,
  // so readers and a later writer are still served.
  ORV2Test::WalkAllocationFailures([&](int n) {
    ElementRef<ElementContainer> container(NewContainer());
    AppendAll(container.Get(), {ElementEntry(a), ElementEntry(b)});
    ORV2Test::ArmAllocationFailure(n);
    Iterator* writer = container->GetIterator(ElementContainer::WriteArray, nullptr);
    bool fired = ORV2Test::DisarmAllocationFailure();
    EXPECT_EQ(writer == nullptr, fired);
    if (writer != nullptr) container->ReleaseIterator(&writer);
    EXPECT_EQ(ReadAll(container.Get()), (std::vector<Entry>{a, b}));
    // After a failed writer, a later WriteArray request must still succeed, so no writer was left
    // recorded as out.
    writer = container->GetIterator(ElementContainer::WriteArray, nullptr);
    EXPECT_NE(writer, nullptr);
    container->ReleaseIterator(&writer);
    return fired;
  });
  // Every round released what it held, so only the test's reference to a remains.
  EXPECT_EQ(a->GetRefCount(), 1);
  a->Release();
  b->Release();
  EXPECT_EQ(destroyed, 2);
}

TEST_F(ContainerTest, CreationThatCannotGetStorageYieldsNull) {
  ORV2Test::WalkAllocationFailures([&](int n) {
    ORV2Test::ArmAllocationFailure(n);
    // Creation may fail at any of its allocations and must then give null rather than a partly
    // built container.
    ElementContainer* container = NewContainer();
    bool fired = ORV2Test::DisarmAllocationFailure();
    EXPECT_EQ(container == nullptr, fired);
    if (container != nullptr) container->Release();
    return fired;
  });
}
