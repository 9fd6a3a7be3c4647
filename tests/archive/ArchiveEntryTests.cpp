/*
 * Tests how an ArchiveEntry reads and writes its table record. The record is a 16-bit
 * little-endian count, then that many name bytes ending in a zero byte, then a 32-bit
 * little-endian offset and a 32-bit little-endian size. Entries start with no name. A write or a
 * read leaves the name set, even to the empty name. A read that stops early keeps each field it
 * finished and leaves the rest at zero. Allocation-failure walks check that a read either takes
 * the whole record or reports a failure, and that a failed SetName leaves no name at all.
 */
#include <cstring>
#include <vector>

#include "archive/ArchiveEntry.h"
#include "common/AllocationWalk.h"
#include "common/CoreTest.h"
#include "common/MemoryBytes.h"
#include "stream/MemoryStream.h"
#include "stream/Stream.h"
#include "text/IO.h"

using namespace ORV2;
using ORV2Test::ArmAllocationFailure;
using ORV2Test::Bytes;
using ORV2Test::ContentsOf;
using ORV2Test::CoreTest;
using ORV2Test::DisarmAllocationFailure;
using ORV2Test::MemoryWith;
using ORV2Test::WalkAllocationFailures;

namespace {

// The record of "Engine01\a.dll" at offset 61 with a frame of 28 bytes.
const Bytes kEngineRecord = {0x0F, 0x00, 'E', 'n', 'g', 'i', 'n', 'e', '0', '1', '\\', 'a', '.', 'd', 'l', 'l',
                             0x00, 0x3D, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x00};

// Reaches the entry and the memory stream through their Stream and IO interfaces, as the archive
// code does.
class ArchiveEntryTest : public CoreTest {
 protected:
  static Stream* StreamOf(Element* element) { return QueryInterfaceOf<Stream>(element); }
  static IO* IOOf(Element* element) { return QueryInterfaceOf<IO>(element); }

  // Writes the record into a fresh, empty memory stream, expects the write to return 0, and
  // returns every byte the stream holds.
  Bytes Written(ArchiveEntry* entry) {
    ElementRef<MemoryStream> memory = MemoryWith();
    EXPECT_EQ(IOOf(entry)->WriteTo(StreamOf(memory.Get()), 0), 0);
    return ContentsOf(StreamOf(memory.Get()));
  }
};

}  // namespace

TEST_F(ArchiveEntryTest, NewEntryIsEmpty) {
  ElementRef<ArchiveEntry> entry = MakeElement<ArchiveEntry>();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->GetName(), nullptr);
  EXPECT_EQ(entry->GetOffset(), 0u);
  EXPECT_EQ(entry->GetSize(), 0u);
  EXPECT_NE(IOOf(entry.Get()), nullptr);

  EXPECT_EQ(entry->SetName(nullptr), ResultOk);
  EXPECT_EQ(entry->GetName(), nullptr);
  EXPECT_EQ(entry->SetName("x"), ResultOk);
  EXPECT_STREQ(entry->GetName(), "x");
  EXPECT_EQ(entry->SetName(nullptr), ResultOk);
  EXPECT_EQ(entry->GetName(), nullptr);
}

TEST_F(ArchiveEntryTest, WritesItsRecord) {
  ElementRef<ArchiveEntry> entry = MakeElement<ArchiveEntry>();
  // An unnamed entry is written with a count of 1 and a single zero byte, 11 bytes in all, and
  // afterwards reports the empty name rather than null.
  EXPECT_EQ(Written(entry.Get()), (Bytes{0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0})) << "unnamed: the empty name";
  EXPECT_STREQ(entry->GetName(), "");

  // The 14 characters plus the ending zero give a count of 15 (0x0F). Offset 61 is 0x3D and size
  // 28 is 0x1C, so kEngineRecord is 2 + 15 + 4 + 4 = 25 bytes long.
  EXPECT_EQ(entry->SetName("Engine01\\a.dll"), ResultOk);
  EXPECT_EQ(entry->SetOffset(61), ResultOk);
  EXPECT_EQ(entry->SetSize(28), ResultOk);
  EXPECT_EQ(Written(entry.Get()), kEngineRecord);

  entry->SetOffset(0x89ABCDEF);
  entry->SetSize(0x01020304);
  Bytes bytes = Written(entry.Get());
  // The offset and size are the last 8 bytes, each written lowest byte first.
  EXPECT_EQ(Bytes(bytes.end() - 8, bytes.end()), (Bytes{0xEF, 0xCD, 0xAB, 0x89, 0x04, 0x03, 0x02, 0x01}));
}

TEST_F(ArchiveEntryTest, ReadsRecordsOneAfterAnother) {
  Bytes table = kEngineRecord;
  // A count of 0 means no name bytes at all, followed by offset 0x10 (16) and size 0x20 (32).
  const Bytes second = {0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00};  // L = 0
  table.insert(table.end(), second.begin(), second.end());
  ElementRef<MemoryStream> memory = MemoryWith(table);
  Stream* stream = StreamOf(memory.Get());

  ElementRef<ArchiveEntry> first = MakeElement<ArchiveEntry>();
  EXPECT_EQ(IOOf(first.Get())->ReadFrom(stream, 0), ResultOk);
  EXPECT_STREQ(first->GetName(), "Engine01\\a.dll");
  EXPECT_EQ(first->GetOffset(), 61u);
  EXPECT_EQ(first->GetSize(), 28u);
  uint32_t position = 0;
  EXPECT_EQ(stream->GetPosition(&position), ResultOk);
  // The stream ends at 25, so the read took exactly one record and the next read starts at the
  // second record.
  EXPECT_EQ(position, kEngineRecord.size());

  ElementRef<ArchiveEntry> next = MakeElement<ArchiveEntry>();
  EXPECT_EQ(IOOf(next.Get())->ReadFrom(stream, 0), ResultOk);
  ASSERT_NE(next->GetName(), nullptr) << "a record with L = 0 gives the empty name";
  EXPECT_STREQ(next->GetName(), "");
  EXPECT_EQ(next->GetOffset(), 16u);
  EXPECT_EQ(next->GetSize(), 32u);
}

// Each prefix length stops the read at a different field. The name is done at 2 + 15 = 17 bytes,
// the offset at 21, and the size would need all 25.
TEST_F(ArchiveEntryTest, RecordCutShortKeepsTheFieldsNotReached) {
  struct Case {
    std::size_t length;
    const char* name;
    uint32_t offset;
  } cases[] = {
      {0, "", 0},                   // nothing at all
      {2, "", 0},                   // the count only: the name's bytes missing
      {17, "Engine01\\a.dll", 0},   // the name only
      {19, "Engine01\\a.dll", 0},   // half the offset
      {21, "Engine01\\a.dll", 61},  // the offset, no size
      {24, "Engine01\\a.dll", 61},  // one byte short of the size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    ElementRef<MemoryStream> memory = MemoryWith(Bytes(kEngineRecord.begin(), kEngineRecord.begin() + c.length));
    ElementRef<ArchiveEntry> entry = MakeElement<ArchiveEntry>();
    // Any nonzero result counts as a failure here. A cut record must never report ResultOk.
    EXPECT_NE(IOOf(entry.Get())->ReadFrom(StreamOf(memory.Get()), 0), 0) << "a cut record is not a good read";
    ASSERT_NE(entry->GetName(), nullptr);
    EXPECT_STREQ(entry->GetName(), c.name);
    EXPECT_EQ(entry->GetOffset(), c.offset);
    EXPECT_EQ(entry->GetSize(), 0u);
  }
}

TEST_F(ArchiveEntryTest, WriteReportsARecordThatWasNotWrittenInFull) {
  ElementRef<ArchiveEntry> entry = MakeElement<ArchiveEntry>();
  entry->SetName("Engine01\\a.dll");
  entry->SetOffset(61);
  entry->SetSize(28);
  // Call n fails the nth allocation. The walk goes on while the lambda reports that the failure
  // fired. When nothing fired, the record must be written whole.
  WalkAllocationFailures([&](int n) {
    ElementRef<MemoryStream> memory = MemoryWith();
    ArmAllocationFailure(n);
    int32_t result = IOOf(entry.Get())->WriteTo(StreamOf(memory.Get()), 0);
    bool fired = DisarmAllocationFailure();
    if (fired) {
      EXPECT_NE(result, 0);
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(ContentsOf(StreamOf(memory.Get())), kEngineRecord);
    }
    return fired;
  });
}

TEST_F(ArchiveEntryTest, ReadAndNamingSurviveMemoryRunningOut) {
  ElementRef<MemoryStream> memory = MemoryWith(kEngineRecord);
  WalkAllocationFailures([&](int n) {
    StreamOf(memory.Get())->SetPosition(0);
    ElementRef<ArchiveEntry> entry = MakeElement<ArchiveEntry>();
    ArmAllocationFailure(n);
    Result result = IOOf(entry.Get())->ReadFrom(StreamOf(memory.Get()), 0);
    bool fired = DisarmAllocationFailure();
    // Either the whole record was taken or the read says it was not.
    if (result == ResultOk) {
      EXPECT_STREQ(entry->GetName(), "Engine01\\a.dll");
      EXPECT_EQ(entry->GetSize(), 28u);
    } else {
      // A read may fail only when an allocation really failed, and it then returns the same
      // ResultFailed as any other failed read.
      EXPECT_TRUE(fired);
      EXPECT_EQ(result, ResultFailed) << "a failure of storage is reported as any other";
    }
    return fired;
  });
  WalkAllocationFailures([&](int n) {
    ElementRef<ArchiveEntry> entry = MakeElement<ArchiveEntry>();
    ArmAllocationFailure(n);
    // SetName returns ResultOk even when its allocation fails. The entry is then left with no name
    // (null), not with part of a copy.
    EXPECT_EQ(entry->SetName("abc"), ResultOk);
    bool fired = DisarmAllocationFailure();
    if (fired) {
      EXPECT_EQ(entry->GetName(), nullptr);
    } else {
      EXPECT_STREQ(entry->GetName(), "abc");
    }
    return fired;
  });
}
