/*
 * Checks that the array-backed and list-backed iterators move alike through the shared Iterator
 * interface, and pins down where they differ. The fixture builds an iterator of either kind over
 * the values 1..count and keeps it in a member, so it lives until the next build or TearDown. Run
 * replays a letter script of moves. Table tests compare the resulting cursor state for both kinds,
 * and the other tests cover MoveTo, each kind refusing the other's edits, how list edits move the
 * cursor, ownership in each entry mode, read-only arrays, detached iterators and failed
 * allocations.
 */
#include <string>

#include "collections/DynamicSizeElementIterator.h"
#include "collections/StaticSizeElementIterator.h"
#include "common/AllocationWalk.h"
#include "common/CoreTest.h"
#include "Probes.h"

using namespace ORV2;
using namespace CollectionsTest;
using ORV2Test::CoreTest;

namespace {

enum class Kind { Array, List };
const char* Name(Kind kind) { return kind == Kind::Array ? "array" : "list"; }

class IteratorTest : public CoreTest {
 protected:
  // Both held iterators are released before the base teardown runs, so whatever the base checks at
  // the end sees them gone.
  void TearDown() override {
    m_arrayView.Reset();
    m_listView.Reset();
    CoreTest::TearDown();
  }

  // An iterator of the kind over plain values 1..count.
  Iterator* Over(Kind kind, uint32_t count) {
    // The block is filled with 1..count and handed to the array by SetElements, which then owns
    // it. Reset replaces the member's previous iterator, so an Iterator* from an earlier call of
    // the same kind must not be used afterwards.
    if (kind == Kind::Array) {
      ElementRef<StaticElementArray> array = Claimed<StaticElementArray>(core);
      array->SetEntryMode(EntryModeValues);
      Entry* block = static_cast<Entry*>(AllocateArray(count, sizeof(Entry)));
      for (uint32_t i = 0; i < count; ++i) block[i] = ValueEntry(static_cast<int32_t>(i + 1));
      array->SetElements(block, count);
      m_arrayView.Reset(CreateElement<StaticSizeElementIterator>(core));
      m_arrayView->SetArray(array.Get());
      return QueryInterfaceOf<Iterator>(m_arrayView.Get());
    }
    // Append leaves the cursor on the entry it just added, so First at the end puts the list back
    // on its first entry.
    ElementRef<List> list;
    m_listView = ListIn(EntryModeValues, &list);
    Iterator* view = QueryInterfaceOf<Iterator>(m_listView.Get());
    for (uint32_t i = 0; i < count; ++i) view->Append(ValueEntry(static_cast<int32_t>(i + 1)));
    view->First();
    return view;
  }

  // A list iterator over a new list, both in the mode; the caller keeps a claim on the list.
  ElementRef<DynamicSizeElementIterator> ListIn(int32_t mode, ElementRef<List>* list) {
    *list = Claimed<List>(core);
    (*list)->SetEntryMode(mode);
    // The iterator takes the same entry mode as its list, so entries it appends are held the way
    // the list expects.
    ElementRef<DynamicSizeElementIterator> holder(CreateElement<DynamicSizeElementIterator>(core));
    holder->SetEntryMode(mode);
    holder->SetList(list->Get());
    return holder;
  }

  // Runs F(irst), L(ast), N(ext), P(revious) in order.
  static void Run(Iterator* view, const std::string& script) {
    // Letters other than F, L, N and P fall through the switch and are ignored.
    for (char op : script) {
      switch (op) {
        case 'F': view->First(); break;
        case 'L': view->Last(); break;
        case 'N': view->Next(); break;
        case 'P': view->Previous(); break;
      }
    }
  }

  // These members hold the references; the Iterator* that Over returns only borrows from them.
  ElementRef<StaticSizeElementIterator> m_arrayView;
  ElementRef<DynamicSizeElementIterator> m_listView;
};

}  // namespace

// Worked case for {3, "FNNN"}: F stands on 1, N moves to 2, N moves to 3, and the last N steps off
// the back. That leaves no current entry, position 2 and IsAtEnd true. "FP" instead steps before
// the front: nothing is current, IsBeforeFirst is 1 and IsAtEnd is false, and "FPN" comes back to
// 1.
TEST_F(IteratorTest, BothKindsNavigateAlike) {
  struct Row {
    uint32_t count;
    const char* script;
    int32_t current;  // 0: none
    uint32_t position;
    bool atEnd;
    int32_t beforeFirst;
  };
  const Row rows[] = {
      {0, "F", 0, 0, true, 1},      {0, "FN", 0, 0, true, 1},     {0, "L", 0, 0, true, 1},
      {3, "F", 1, 0, false, 0},     {3, "FNNN", 0, 2, true, 0},   {3, "FNNNN", 0, 2, true, 0},
      {3, "LNP", 3, 2, false, 0},   {3, "FNNNP", 3, 2, false, 0}, {3, "FP", 0, 0, false, 1},
      {3, "FPN", 1, 0, false, 0},   {3, "FPP", 0, 0, false, 1},   {3, "LPP", 1, 0, false, 0},
      {1, "FN", 0, 0, true, 1},     {1, "FNP", 0, 0, true, 1},    {1, "FNPF", 1, 0, false, 0},
      {1, "LP", 0, 0, true, 1},     {1, "LPL", 1, 0, false, 0},
  };
  // Both kinds replay the same rows, so any divergence fails with `where` naming the kind, count
  // and script.
  for (Kind kind : {Kind::Array, Kind::List}) {
    for (const Row& row : rows) {
      Iterator* view = Over(kind, row.count);
      Run(view, row.script);
      std::string where = std::string(Name(kind)) + " of " + std::to_string(row.count) + ": " + row.script;
      EXPECT_EQ(EntryValue(view->GetCurrent()), row.current) << where;
      EXPECT_EQ(view->GetPosition(), row.position) << where;
      EXPECT_EQ(view->IsAtEnd(), row.atEnd) << where;
      EXPECT_EQ(view->IsBeforeFirst(), row.beforeFirst) << where;
      EXPECT_EQ(view->GetCount(), row.count) << where;
    }
  }
}

// Walk leaves the position on the last entry, 2, and only one more Next takes the cursor off the
// end. AsElement returns the concrete iterator the fixture holds.
TEST_F(IteratorTest, WalkYieldsEveryEntryInOrder) {
  for (Kind kind : {Kind::Array, Kind::List}) {
    Iterator* view = Over(kind, 3);
    EXPECT_EQ(Values(Walk(view)), (std::vector<int32_t>{1, 2, 3})) << Name(kind);
    EXPECT_EQ(view->GetPosition(), 2u);
    view->Next();
    EXPECT_TRUE(view->IsAtEnd());
    EXPECT_EQ(view->AsElement(), kind == Kind::Array ? static_cast<Element*>(m_arrayView.Get())
                                                     : static_cast<Element*>(m_listView.Get()));
  }
}

// The array is first moved onto 2 with "FN" so that a failed MoveTo visibly leaves it there. The
// list accepts an index equal to its count (3 of 3, or 0 of 0) and lands off the back. Both kinds
// refuse index 4 of 3.
TEST_F(IteratorTest, MoveToDiffersOnlyAtTheBackAndOnEmpty) {
  struct Row {
    uint32_t count;
    uint32_t index;
    Result arrayResult;
    Result listResult;
    int32_t arrayCurrent;  // after F, N: the array stays on 2 when MoveTo fails
    int32_t listCurrent;
    bool listAtEnd;
  };
  const Row rows[] = {
      {3, 1, ResultOk, ResultOk, 2, 2, false},   {3, 2, ResultOk, ResultOk, 3, 3, false},
      {3, 3, ResultFailed, ResultOk, 2, 0, true}, {3, 4, ResultFailed, ResultFailed, 2, 0, true},
      {0, 0, ResultFailed, ResultOk, 0, 0, true},
  };
  for (const Row& row : rows) {
    Iterator* array = Over(Kind::Array, row.count);
    Run(array, "FN");
    EXPECT_EQ(array->MoveTo(row.index), row.arrayResult) << row.index;
    EXPECT_EQ(EntryValue(array->GetCurrent()), row.arrayCurrent) << row.index;
    Iterator* list = Over(Kind::List, row.count);
    EXPECT_EQ(list->MoveTo(row.index), row.listResult) << row.index;
    EXPECT_EQ(EntryValue(list->GetCurrent()), row.listCurrent) << row.index;
    EXPECT_EQ(list->IsAtEnd(), row.listAtEnd) << row.index;
  }
}

// A failed GetElements leaves its out-parameters alone. The sentinel 1 is only compared, never
// dereferenced.
TEST_F(IteratorTest, EachKindRefusesTheOtherKindsChanges) {
  Iterator* array = Over(Kind::Array, 2);
  EXPECT_EQ(array->Append(ValueEntry(7)), ResultFailed);
  EXPECT_EQ(array->Insert(ValueEntry(7)), ResultFailed);
  EXPECT_EQ(array->Remove(), ResultFailed);
  EXPECT_EQ(Values(Walk(array)), (std::vector<int32_t>{1, 2}));

  Iterator* list = Over(Kind::List, 2);
  Entry* storage = reinterpret_cast<Entry*>(1);
  uint32_t count = 9;
  EXPECT_EQ(list->GetElements(&storage, &count), ResultFailed);
  EXPECT_EQ(storage, reinterpret_cast<Entry*>(1));
  EXPECT_EQ(list->SetElements(nullptr, 0), ResultFailed);
  EXPECT_EQ(Values(Walk(list)), (std::vector<int32_t>{1, 2}));
}

// Append 1 and Append 3 leave the cursor on 3. Insert(2) goes in before it and stands on the new
// entry at position 1.
TEST_F(IteratorTest, ListInsertAndRemoveMoveTheCursor) {
  Iterator* view = Over(Kind::List, 0);
  view->Append(ValueEntry(1));
  view->Append(ValueEntry(3));
  EXPECT_EQ(EntryValue(view->GetCurrent()), 3);  // Append stands on the new entry
  EXPECT_EQ(view->Insert(ValueEntry(2)), ResultOk);
  EXPECT_EQ(EntryValue(view->GetCurrent()), 2);
  EXPECT_EQ(view->GetPosition(), 1u);
  EXPECT_EQ(view->GetCount(), 3u);
  EXPECT_EQ(Values(Walk(view)), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(view->Insert(ValueEntry(4)), ResultOk);  // at the end: appended
  EXPECT_EQ(Values(Walk(view)), (std::vector<int32_t>{1, 2, 3, 4}));
  // GetModified reads 1 after four changes, so here it acts as a flag, not a count.
  EXPECT_EQ(m_listView->GetModified(), 1);

  view->Last();
  // With 1,2,3,4 and the cursor on 4, Remove leaves three entries and the cursor off the back at
  // position 2. Previous then lands on 3 without changing the position.
  EXPECT_EQ(view->Remove(), ResultOk);  // the last: the new last stands off the back
  EXPECT_EQ(EntryValue(view->GetCurrent()), 0);
  EXPECT_EQ(view->GetPosition(), 2u);
  EXPECT_TRUE(view->IsAtEnd());
  view->Previous();
  EXPECT_EQ(EntryValue(view->GetCurrent()), 3);
  EXPECT_EQ(view->GetPosition(), 2u);

  view->First();
  EXPECT_EQ(view->Remove(), ResultOk);  // the first: its successor takes position 0
  EXPECT_EQ(EntryValue(view->GetCurrent()), 2);
  EXPECT_EQ(view->GetPosition(), 0u);
  EXPECT_EQ(view->GetCount(), 2u);
  EXPECT_EQ(Values(Walk(view)), (std::vector<int32_t>{2, 3}));

  // These two removals empty the list. The underlying list's count confirms that the iterator and
  // the list agree.
  view->Remove();
  view->Remove();
  EXPECT_EQ(view->GetCount(), 0u);
  EXPECT_TRUE(view->IsAtEnd());
  EXPECT_EQ(view->Remove(), ResultFailed);  // nothing left to act on
  EXPECT_EQ(m_listView->GetList()->GetCount(), 0u);
}

// Each mode is run: references for EntryModeElements, a byte count (12) for owned copies, and
// plain values. The element's count starts at 1 for the test's own reference, becomes 5 after four
// appends in element mode, 4 after Remove and 1 after Clear.
TEST_F(IteratorTest, ListDropsEntriesOfEachModeExactlyOnce) {
  for (int32_t mode : {EntryModeElements, 12, EntryModeValues}) {
    int destroyed = 0;
    Element* element = NewProbe(&destroyed);
    char bytes[12] = "twelve byte";
    ElementRef<List> list;
    ElementRef<DynamicSizeElementIterator> holder = ListIn(mode, &list);
    Iterator* view = QueryInterfaceOf<Iterator>(holder.Get());
    Entry value = mode == EntryModeElements ? ElementEntry(element) : mode > 0 ? bytes : ValueEntry(77);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(view->Append(value), ResultOk);
    if (mode == EntryModeElements) {
      EXPECT_EQ(element->GetRefCount(), 5);
    }
    if (mode > 0) {
      // In byte mode the stored entry is a copy, so its pointer differs from the caller's buffer.
      EXPECT_NE(view->GetCurrent(), value);  // a copy
    }
    view->First();
    EXPECT_EQ(view->Remove(), ResultOk);
    if (mode == EntryModeElements) {
      EXPECT_EQ(element->GetRefCount(), 4);
    }
    EXPECT_EQ(view->Clear(), ResultOk);
    EXPECT_EQ(view->GetCount(), 0u);
    EXPECT_TRUE(view->IsAtEnd());
    EXPECT_EQ(list->GetCount(), 0u);
    EXPECT_EQ(element->GetRefCount(), 1) << mode;
    // This entry is left for the list's own teardown to release. The count back at 1 shows it was
    // dropped exactly once, and the final Release destroys the probe.
    view->Append(value);  // and one left for the list's teardown
    holder.Reset();
    list.Reset();
    EXPECT_EQ(element->GetRefCount(), 1) << mode;
    element->Release();
    EXPECT_EQ(destroyed, 1) << mode;
  }
}

// A read-only array refuses SetElements and Clear without touching its contents or the modified
// flag. Once the flag is cleared, the same block is accepted and marks the array modified.
TEST_F(IteratorTest, ArrayReadOnlyRefusesReplacement) {
  Iterator* view = Over(Kind::Array, 2);
  m_arrayView->SetReadOnly(1);
  Entry* block = static_cast<Entry*>(AllocateArray(1, sizeof(Entry)));
  block[0] = ValueEntry(42);
  EXPECT_EQ(view->SetElements(block, 1), ResultFailed);
  EXPECT_EQ(view->Clear(), ResultFailed);
  EXPECT_EQ(Values(Walk(view)), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(m_arrayView->GetModified(), 0);

  m_arrayView->SetReadOnly(0);
  EXPECT_EQ(view->SetElements(block, 1), ResultOk);  // the array owns the block now
  EXPECT_EQ(m_arrayView->GetModified(), 1);
  EXPECT_EQ(view->GetCount(), 1u);
  EXPECT_EQ(Values(Walk(view)), (std::vector<int32_t>{42}));
  EXPECT_EQ(view->Clear(), ResultOk);
  EXPECT_EQ(view->GetCount(), 0u);
  EXPECT_EQ(view->GetCurrent(), nullptr);
}

// Iterators with nothing attached refuse every edit. The array iterator also refuses a null array
// and does not answer for InterfaceStream.
TEST_F(IteratorTest, DetachedIteratorsChangeNothing) {
  ElementRef<DynamicSizeElementIterator> list(CreateElement<DynamicSizeElementIterator>(core));
  Iterator* view = QueryInterfaceOf<Iterator>(list.Get());
  EXPECT_EQ(view->Append(ValueEntry(1)), ResultFailed);
  EXPECT_EQ(view->Insert(ValueEntry(1)), ResultFailed);
  EXPECT_EQ(view->Remove(), ResultFailed);
  EXPECT_EQ(view->Clear(), ResultFailed);
  EXPECT_TRUE(view->IsAtEnd());
  ElementRef<StaticSizeElementIterator> array(CreateElement<StaticSizeElementIterator>(core));
  EXPECT_EQ(array->SetArray(nullptr), ResultFailed);
  EXPECT_EQ(QueryInterfaceOf<Iterator>(array.Get())->SetElements(nullptr, 0), ResultFailed);
  EXPECT_EQ(array->QueryInterface(InterfaceStream), nullptr);
}

// Each round arms a failure at allocation n before a third Append or Insert. When it fires, the
// call fails and changes nothing: the count stays 2, modified stays 0 and, in element mode, the
// reference count stays 3 (the test's own plus two entries). The expected value of made differs by
// mode: 1 in element mode, 2 in byte mode.
TEST_F(IteratorTest, AppendAndInsertThatCannotGetStorageChangeNothing) {
  for (int32_t mode : {EntryModeElements, 8}) {
    for (bool insert : {false, true}) {
      int destroyed = 0;
      Element* element = NewProbe(&destroyed);
      char bytes[8] = "seven!!";
      Entry value = mode == EntryModeElements ? ElementEntry(element) : Entry(bytes);
      int made = ORV2Test::WalkAllocationFailures([&](int n) {
        ElementRef<List> list;
        ElementRef<DynamicSizeElementIterator> holder = ListIn(mode, &list);
        Iterator* view = QueryInterfaceOf<Iterator>(holder.Get());
        view->Append(value);
        view->Append(value);
        view->First();  // Insert goes before the first entry
        // The flag is cleared here so that only the armed call can set it.
        holder->SetModified(0);
        ORV2Test::ArmAllocationFailure(n);
        Result result = insert ? view->Insert(value) : view->Append(value);
        bool fired = ORV2Test::DisarmAllocationFailure();
        EXPECT_EQ(result, fired ? ResultFailed : ResultOk) << mode << insert << n;
        EXPECT_EQ(view->GetCount(), fired ? 2u : 3u);
        EXPECT_EQ(list->GetCount(), fired ? 2u : 3u);
        EXPECT_EQ(holder->GetModified(), fired ? 0 : 1);
        if (mode == EntryModeElements) {
          EXPECT_EQ(element->GetRefCount(), fired ? 3 : 4);
        }
        return fired;
      });
      EXPECT_EQ(made, mode == EntryModeElements ? 1 : 2);
      EXPECT_EQ(element->GetRefCount(), 1);
      element->Release();
      EXPECT_EQ(destroyed, 1);
    }
  }
}
