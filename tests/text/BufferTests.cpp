/*
 * Exercises the Buffer element, a byte block changed through Resize, SetData and AppendData,
 * together with the Crunch and IO parts that QueryInterfaceOf returns for it. MakeBuffer builds a
 * Buffer holding given bytes and Contents copies them back out. MemStream wraps a MemoryStream and
 * its Stream part so that serialized records can be written, positioned and read back; the record
 * form checked is a four-byte little-endian count followed by the bytes. Many tests bracket a
 * single call with ArmAllocationFailure and DisarmAllocationFailure inside WalkAllocationFailures,
 * then check that a failed call leaves the earlier bytes and the stream position as stated.
 */
#include <cstring>
#include <vector>

#include "common/AllocationWalk.h"
#include "common/CoreTest.h"
#include "stream/MemoryStream.h"
#include "stream/Stream.h"
#include "text/Buffer.h"
#include "text/Crunch.h"
#include "text/IO.h"
#include "text/MemoryProfile.h"
#include "text/String.h"

using namespace ORV2;
using ORV2Test::CoreTest;
using ORV2Test::ArmAllocationFailure;
using ORV2Test::DisarmAllocationFailure;
using ORV2Test::WalkAllocationFailures;
using Bytes = std::vector<uint8_t>;

namespace {

// Copies out the Buffer's bytes. A null data pointer gives an empty vector, so an empty Buffer
// compares equal to Bytes{} and null is never read through.
Bytes Contents(Buffer* buffer) {
  uint8_t* data = buffer->GetData();
  return data == nullptr ? Bytes() : Bytes(data, data + buffer->GetSize());
}

// A Buffer holding exactly bytes (none: an empty Buffer).
ElementRef<Buffer> MakeBuffer(const Bytes& bytes) {
  ElementRef<Buffer> buffer = MakeElement<Buffer>();
  // SetData runs only for non-empty bytes, so MakeBuffer({}) returns a fresh Buffer with null data
  // and size 0.
  if (buffer && !bytes.empty()) {
    EXPECT_EQ(buffer->SetData(bytes.data(), static_cast<uint32_t>(bytes.size())), ResultOk);
  }
  return buffer;
}

// A filled 10-byte Buffer, to see that failed and partial operations leave earlier bytes alone.
const Bytes kTen = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// A MemoryStream and its Stream part, positioned at 0.
struct MemStream {
  // Member order matters: element is initialized before stream, whose initializer reads it.
  ElementRef<MemoryStream> element = MakeElement<MemoryStream>();
  Stream* stream = QueryInterfaceOf<Stream>(element.Get());

  explicit MemStream(const Bytes& bytes = {}) {
    if (element && !bytes.empty()) element->SetData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Puts the position back to 0 so that the first write or read starts at the beginning,
    // whatever SetData left it at.
    if (stream != nullptr) stream->SetPosition(0);
  }
  uint32_t Position() {
    // Starts from a value no test expects, so a GetPosition that stores nothing shows up as a
    // mismatch rather than as 0.
    uint32_t position = 0xFFFFFFFFu;
    stream->GetPosition(&position);
    return position;
  }
  // Reads the whole stream from position 0 and leaves the position at its end, unlike StringTest's
  // Contents, which rewinds.
  Bytes All() {
    uint32_t size = 0;
    stream->GetSize(&size);
    Bytes bytes(size);
    stream->SetPosition(0);
    if (size != 0) {
      EXPECT_EQ(stream->ReadBytes(bytes.data(), size), size);
    }
    return bytes;
  }
};

// One row of SetData or AppendData: a Buffer holding `before` is given count bytes at `bytes`.
struct DataCase {
  Bytes before;
  // May be null: null with count 0 is accepted as nothing, while null with a nonzero count must
  // fail.
  const void* bytes;
  uint32_t count;
  Result result;
  Bytes after;
};

IO* IOOf(Buffer* buffer) { return QueryInterfaceOf<IO>(buffer); }
Crunch* CrunchOf(Buffer* buffer) { return QueryInterfaceOf<Crunch>(buffer); }

}  // namespace

TEST_F(CoreTest, NewBufferIsEmptyAndOffersCrunchAndIO) {
  ElementRef<Buffer> buffer = MakeElement<Buffer>();
  ASSERT_TRUE(buffer);
  // The type number is checked as a literal. The loop below requires QueryInterface to refuse that
  // same number as an interface id.
  EXPECT_EQ(buffer->GetType(), 113u);
  EXPECT_EQ(buffer->GetData(), nullptr);
  EXPECT_EQ(buffer->GetSize(), 0u);
  Crunch* crunch = CrunchOf(buffer.Get());
  IO* io = IOOf(buffer.Get());
  ASSERT_NE(crunch, nullptr);
  ASSERT_NE(io, nullptr);
  // Crunch and IO are separate parts of one object, so their addresses must differ.
  EXPECT_NE(static_cast<void*>(crunch), static_cast<void*>(io));
  EXPECT_EQ(crunch->GetSerialIndex(), -1);
  for (uint32_t id : {0u, 8u, 12u, 25u, 113u}) EXPECT_EQ(buffer->QueryInterface(id), nullptr) << id;
}

TEST_F(CoreTest, BufferResizeKeepsThePrefixAndZeroFills) {
  struct Case {
    Bytes before;
    uint32_t count;
    Bytes after;
  };
  // Growing zero-fills past the old bytes, shrinking keeps the prefix, and the same size changes
  // nothing. For example, {a,b,c} resized to 5 gives {a,b,c,0,0}.
  const Case cases[] = {
      {{}, 3, {0, 0, 0}},
      {{0x61, 0x62, 0x63}, 5, {0x61, 0x62, 0x63, 0, 0}},
      {{0x61, 0x62, 0x63}, 2, {0x61, 0x62}},
      {{0x61, 0x62, 0x63}, 3, {0x61, 0x62, 0x63}},
      {{0x61, 0x62, 0x63}, 0, {}},
      {{}, 0, {}},
  };
  for (const Case& c : cases) {
    ElementRef<Buffer> buffer = MakeBuffer(c.before);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->Resize(c.count), ResultOk);
    EXPECT_EQ(buffer->GetSize(), c.count);
    EXPECT_EQ(Contents(buffer.Get()), c.after) << "resize of " << c.before.size() << " bytes to " << c.count;
    // A size of zero means no block at all, not an empty allocated one.
    if (c.count == 0) {
      EXPECT_EQ(buffer->GetData(), nullptr);
    }
  }
}

TEST_F(CoreTest, BufferSetDataReplacesTheContents) {
  const uint8_t abc[] = {0x61, 0x62, 0x63};
  // A null source with a nonzero count fails and leaves the bytes untouched, even when the Buffer
  // was empty. With count 0 it simply empties the Buffer.
  const DataCase cases[] = {
      {{1, 2, 3, 4, 5}, abc, 3, ResultOk, {0x61, 0x62, 0x63}},  // shrinks to exactly the new bytes
      {{1, 2}, abc, 3, ResultOk, {0x61, 0x62, 0x63}},
      {{1, 2, 3}, abc, 3, ResultOk, {0x61, 0x62, 0x63}},
      {{1, 2, 3}, abc, 0, ResultOk, {}},
      {{1, 2, 3}, nullptr, 0, ResultOk, {}},
      {{1, 2, 3}, nullptr, 1, ResultFailed, {1, 2, 3}},
      {{}, nullptr, 1, ResultFailed, {}},
  };
  for (const DataCase& c : cases) {
    ElementRef<Buffer> buffer = MakeBuffer(c.before);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->SetData(c.bytes, c.count), c.result);
    EXPECT_EQ(Contents(buffer.Get()), c.after) << "set " << c.count << " bytes over " << c.before.size();
    EXPECT_EQ(buffer->GetSize(), c.after.size());
    // Keeps the rule that data is null exactly when the Buffer is empty.
    EXPECT_EQ(buffer->GetData() == nullptr, c.after.empty());
  }
}

TEST_F(CoreTest, BufferSetDataFromItsOwnBytes) {
  // The source lies in the block that is being replaced.
  ElementRef<Buffer> buffer = MakeBuffer({1, 2, 3, 4, 5});
  ASSERT_TRUE(buffer);
  // Source offset 2, count 3 of {1,2,3,4,5} must give {3,4,5}, so the old bytes have to be read
  // before the old block is let go.
  EXPECT_EQ(buffer->SetData(buffer->GetData() + 2, 3), ResultOk);
  EXPECT_EQ(Contents(buffer.Get()), (Bytes{3, 4, 5}));
  EXPECT_EQ(buffer->SetData(buffer->GetData(), 3), ResultOk);  // same size: the block copies onto itself
  EXPECT_EQ(Contents(buffer.Get()), (Bytes{3, 4, 5}));
}

TEST_F(CoreTest, BufferAppendData) {
  const uint8_t de[] = {0x64, 0x65};
  // A nonzero count with a null source fails. A zero count appends nothing, whatever the source.
  const DataCase cases[] = {
      {{0x61, 0x62, 0x63}, de, 2, ResultOk, {0x61, 0x62, 0x63, 0x64, 0x65}},
      {{}, de, 2, ResultOk, {0x64, 0x65}},
      {{0x61}, de, 0, ResultOk, {0x61}},
      {{0x61}, nullptr, 0, ResultOk, {0x61}},
      {{0x61}, nullptr, 2, ResultFailed, {0x61}},
      // A total past the 32-bit size has no storage: refused before anything is read or allocated.
      {{0x61, 0x62, 0x63}, de, 0xFFFFFFFFu, ResultFailed, {0x61, 0x62, 0x63}},
      {{0x61}, de, 0xFFFFFFFFu, ResultFailed, {0x61}},
  };
  for (const DataCase& c : cases) {
    ElementRef<Buffer> buffer = MakeBuffer(c.before);
    ASSERT_TRUE(buffer);
    // In the overflow rows, 3 + 0xFFFFFFFF wraps to 2 and 1 + 0xFFFFFFFF wraps to 0 in 32 bits.
    // Both must still fail and leave the bytes as they were.
    EXPECT_EQ(buffer->AppendData(c.bytes, c.count), c.result);
    EXPECT_EQ(Contents(buffer.Get()), c.after) << "append " << c.count << " bytes to " << c.before.size();
  }

  // Appending a Buffer to itself reads the old block while the new one is filled.
  ElementRef<Buffer> buffer = MakeBuffer({1, 2, 3});
  ASSERT_TRUE(buffer);
  // Self-append: size 3 becomes 6, and the second half copies the first.
  EXPECT_EQ(buffer->AppendData(buffer->GetData(), buffer->GetSize()), ResultOk);
  EXPECT_EQ(Contents(buffer.Get()), (Bytes{1, 2, 3, 1, 2, 3}));
}

TEST_F(CoreTest, BufferCheckKindAndSerialIndex) {
  ElementRef<Buffer> buffer = MakeElement<Buffer>();
  ASSERT_TRUE(buffer);
  Crunch* crunch = CrunchOf(buffer.Get());
  ASSERT_NE(crunch, nullptr);
  // Kind 2 is accepted whatever the first argument (0 or 5), and every other kind listed,
  // including negatives, gives ResultWrongKind.
  EXPECT_EQ(crunch->CheckKind(0, 2), ResultOk);
  EXPECT_EQ(crunch->CheckKind(5, 2), ResultOk);
  for (int32_t kind : {0, 1, 3, 113, -1}) EXPECT_EQ(crunch->CheckKind(0, kind), ResultWrongKind) << kind;
  EXPECT_EQ(crunch->Reserved(3, 4), ResultOk);
  crunch->SetSerialIndex(7);
  EXPECT_EQ(crunch->GetSerialIndex(), 7);
  // The serial index holds any int32 value, negatives included, and starts at -1.
  crunch->SetSerialIndex(-5);
  EXPECT_EQ(crunch->GetSerialIndex(), -5);
}

TEST_F(CoreTest, BufferCompareContent) {
  ElementRef<Buffer> abc = MakeBuffer({0x61, 0x62, 0x63});
  ElementRef<Buffer> abcToo = MakeBuffer({0x61, 0x62, 0x63});
  ElementRef<Buffer> abd = MakeBuffer({0x61, 0x62, 0x64});
  ElementRef<Buffer> ab = MakeBuffer({0x61, 0x62});
  ElementRef<Buffer> empty = MakeElement<Buffer>();
  ElementRef<Buffer> emptyToo = MakeElement<Buffer>();
  ElementRef<String> textAbc = MakeElement<String>();
  ElementRef<String> textAb = MakeElement<String>();
  ElementRef<String> noText = MakeElement<String>();
  ElementRef<String> emptyText = MakeElement<String>();
  // Another kind altogether: its own operations are not a text or a byte block.
  ElementRef<MemoryProfile> profile = MakeElement<MemoryProfile>();
  // A MemoryProfile stands in for an element of another kind.
  ASSERT_TRUE(abc && abcToo && abd && ab && empty && emptyToo && textAbc && textAb && noText && emptyText && profile);
  textAbc->SetText("abc");
  textAb->SetText("ab");
  emptyText->SetText("");
  // The profile's value equals abc's length and its name equals abc's bytes, so only a comparison
  // that wrongly read those fields would report a match.
  profile->SetValue(3);
  ASSERT_EQ(profile->SetProfileName("abc"), ResultOk);

  struct Case {
    const char* what;
    Buffer* self;
    Element* other;
    Result result;
  };
  // Equal bytes match, including a String whose text is those bytes, since the three-byte Buffer
  // matches "abc" without its terminator. Two empty Buffers never match, nor does an empty Buffer
  // against empty text, and a null element or another kind fails.
  const Case cases[] = {
      {"same bytes", abc.Get(), abcToo.Get(), ResultOk},
      {"itself", abc.Get(), abc.Get(), ResultOk},
      {"String of the same bytes", abc.Get(), textAbc.Get(), ResultOk},
      {"last byte differs", abc.Get(), abd.Get(), ResultFailed},
      {"shorter", abc.Get(), ab.Get(), ResultFailed},
      {"longer", ab.Get(), abc.Get(), ResultFailed},
      {"shorter String", abc.Get(), textAb.Get(), ResultFailed},
      {"String without text", abc.Get(), noText.Get(), ResultFailed},
      {"two empty Buffers", empty.Get(), emptyToo.Get(), ResultFailed},
      {"empty against empty text", empty.Get(), emptyText.Get(), ResultFailed},
      {"empty against filled", empty.Get(), abc.Get(), ResultFailed},
      {"another kind", abc.Get(), profile.Get(), ResultFailed},
      {"no element", abc.Get(), nullptr, ResultFailed},
  };
  for (const Case& c : cases) {
    Crunch* crunch = CrunchOf(c.self);
    ASSERT_NE(crunch, nullptr);
    EXPECT_EQ(crunch->CompareContent(c.other), c.result) << c.what;
  }
}

TEST_F(CoreTest, BufferSerializedForm) {
  struct Case {
    Bytes contents;
    Bytes record;
  };
  // An empty Buffer still writes a four-byte zero count. Three bytes give 3,0,0,0 and then the
  // bytes, seven in all.
  const Case cases[] = {
      {{}, {0, 0, 0, 0}},
      {{0x61, 0x62, 0x63}, {3, 0, 0, 0, 0x61, 0x62, 0x63}},
  };
  for (const Case& c : cases) {
    ElementRef<Buffer> buffer = MakeBuffer(c.contents);
    MemStream out;
    ASSERT_TRUE(buffer);
    ASSERT_NE(out.stream, nullptr);
    EXPECT_EQ(IOOf(buffer.Get())->WriteTo(out.stream, 0), 0);
    // After writing, the stream stands exactly at the end of the record.
    EXPECT_EQ(out.Position(), c.record.size());
    EXPECT_EQ(out.All(), c.record);
  }

  // The count is little-endian whatever the host: 0x0102 bytes begin 02 01 00 00.
  Bytes big(0x0102, 0xAB);
  // 0x0102 is 258 bytes of 0xAB: the record is 262 bytes, and the count is written low byte first.
  ElementRef<Buffer> buffer = MakeBuffer(big);
  MemStream out;
  ASSERT_TRUE(buffer);
  ASSERT_NE(out.stream, nullptr);
  EXPECT_EQ(IOOf(buffer.Get())->WriteTo(out.stream, 0), 0);
  Bytes record = out.All();
  ASSERT_EQ(record.size(), 4u + big.size());
  EXPECT_EQ(Bytes(record.begin(), record.begin() + 4), (Bytes{0x02, 0x01, 0, 0}));
  EXPECT_EQ(Bytes(record.begin() + 4, record.end()), big);
}

TEST_F(CoreTest, RecordsTheStreamDidNotTakeAreReported) {
  // A MemoryStream that has read to its end takes no writes yet keeps its status good; a Buffer
  // or String record written there is lost and must not be reported as written.
  ElementRef<Buffer> bytes = MakeBuffer({0x61, 0x62, 0x63});
  ElementRef<Buffer> empty = MakeElement<Buffer>();
  ElementRef<String> text = MakeElement<String>();
  ElementRef<String> noText = MakeElement<String>();
  ASSERT_TRUE(bytes && empty && text && noText);
  ASSERT_EQ(text->SetText("abc"), ResultOk);
  struct Case {
    const char* what;
    Element* element;
  };
  const Case cases[] = {
      {"Buffer", bytes.Get()}, {"empty Buffer", empty.Get()}, {"String", text.Get()}, {"String without text", noText.Get()}};
  for (const Case& c : cases) {
    // After its only byte is read, the stream sits at its end and the write that follows is lost.
    MemStream at_end({0x01});
    ASSERT_NE(at_end.stream, nullptr);
    uint8_t byte = 0;
    ASSERT_EQ(at_end.stream->ReadBytes(&byte, 1), 1u);
    IO* io = QueryInterfaceOf<IO>(c.element);
    ASSERT_NE(io, nullptr);
    // WriteTo must return nonzero because the bytes never landed, even though the status read next
    // stays 0.
    EXPECT_NE(io->WriteTo(at_end.stream, 0), 0) << c.what;
    EXPECT_EQ(at_end.stream->GetStatus(), 0) << c.what;
    EXPECT_EQ(at_end.All(), (Bytes{0x01})) << c.what;
  }
}

TEST_F(CoreTest, BufferWriteToAllocationWalk) {
  ElementRef<Buffer> buffer = MakeBuffer({0x61, 0x62, 0x63});
  ASSERT_TRUE(buffer);
  // The lambda gets the number of the allocation to fail and returns whether that failure fired. A
  // failed WriteTo must say so; a clean one must write the full seven-byte record.
  int allocations = WalkAllocationFailures([&](int n) {
    MemStream out;
    EXPECT_NE(out.stream, nullptr);
    if (out.stream == nullptr) return false;
    ArmAllocationFailure(n);
    int32_t result = IOOf(buffer.Get())->WriteTo(out.stream, 0);
    bool fired = DisarmAllocationFailure();
    if (fired) {
      EXPECT_NE(result, 0) << "allocation " << n;
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(out.All(), (Bytes{3, 0, 0, 0, 0x61, 0x62, 0x63}));
    }
    return fired;
  });
  EXPECT_GE(allocations, 1);
  // Writing never changes the Buffer, whichever allocation failed.
  EXPECT_EQ(Contents(buffer.Get()), (Bytes{0x61, 0x62, 0x63}));
}

TEST_F(CoreTest, BufferTwoRecordsReadBackInOrder) {
  ElementRef<Buffer> first = MakeBuffer({0x61, 0x62, 0x63});
  ElementRef<Buffer> second = MakeBuffer({0x10, 0x20, 0x30, 0x40, 0x50});
  ElementRef<Buffer> empty = MakeElement<Buffer>();
  MemStream stream;
  ASSERT_TRUE(first && second && empty);
  ASSERT_NE(stream.stream, nullptr);
  EXPECT_EQ(IOOf(first.Get())->WriteTo(stream.stream, 0), 0);
  EXPECT_EQ(IOOf(second.Get())->WriteTo(stream.stream, 0), 0);
  EXPECT_EQ(IOOf(empty.Get())->WriteTo(stream.stream, 0), 0);

  // Each read leaves the stream just after its record, into Buffers that held other bytes.
  stream.stream->SetPosition(0);
  // The target Buffers start with other bytes, so a read must replace the contents rather than add
  // to them.
  ElementRef<Buffer> readFirst = MakeBuffer(kTen);
  ElementRef<Buffer> readSecond = MakeBuffer({9});
  ElementRef<Buffer> readEmpty = MakeBuffer(kTen);
  ASSERT_TRUE(readFirst && readSecond && readEmpty);
  EXPECT_EQ(IOOf(readFirst.Get())->ReadFrom(stream.stream, 0), ResultOk);
  // Record ends: 4+3 = 7, then 7+4+5 = 16, then 16+4+0 = 20 for the empty record.
  EXPECT_EQ(stream.Position(), 7u);
  EXPECT_EQ(IOOf(readSecond.Get())->ReadFrom(stream.stream, 0), ResultOk);
  EXPECT_EQ(stream.Position(), 16u);
  EXPECT_EQ(IOOf(readEmpty.Get())->ReadFrom(stream.stream, 0), ResultOk);
  EXPECT_EQ(stream.Position(), 20u);
  EXPECT_EQ(Contents(readFirst.Get()), Contents(first.Get()));
  EXPECT_EQ(Contents(readSecond.Get()), Contents(second.Get()));
  EXPECT_EQ(readEmpty->GetSize(), 0u);
  // The empty record drops the ten bytes readEmpty held and leaves no block.
  EXPECT_EQ(readEmpty->GetData(), nullptr);
}

TEST_F(CoreTest, BufferReadFromRefusesARecordLongerThanTheStream) {
  // A count is trusted no further than the bytes the stream still holds: a longer one is damage,
  // refused before any storage is asked for; the Buffer keeps its bytes and what is left of the
  // stream is stepped over.
  struct Case {
    const char* what;
    Bytes input;
    Result result;
    Bytes after;
  };
  // An empty stream reads as Ok and empties the Buffer. In each refused row the count exceeds what
  // follows it: 2 needs a four-byte count, 5 against 3 bytes, 12 against 1, and 0xFFFFFFFF against
  // nothing.
  const Case cases[] = {
      {"nothing to read", {}, ResultOk, {}},
      {"exactly the bytes left", {3, 0, 0, 0, 0x61, 0x62, 0x63}, ResultOk, {0x61, 0x62, 0x63}},
      {"two bytes of the count", {0x02, 0x00}, ResultFailed, kTen},
      {"three of five bytes", {5, 0, 0, 0, 0x61, 0x62, 0x63}, ResultFailed, kTen},
      {"count past the old size", {12, 0, 0, 0, 0x61}, ResultFailed, kTen},
      {"4 GiB - 1 from a four-byte stream", {0xFF, 0xFF, 0xFF, 0xFF}, ResultFailed, kTen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ElementRef<Buffer> buffer = MakeBuffer(kTen);
    MemStream in(c.input);
    ASSERT_TRUE(buffer);
    ASSERT_NE(in.stream, nullptr);
    // A refused record asks for no storage at all: the first allocation would fail, and must not
    // be reached.
    if (c.result != ResultOk) ArmAllocationFailure(1);
    Result result = IOOf(buffer.Get())->ReadFrom(in.stream, 0);
    // A failure that fired would mean storage was asked for before the count was checked.
    EXPECT_FALSE(DisarmAllocationFailure());
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Contents(buffer.Get()), c.after);
    // Whole or refused, the record is behind the stream's position: here, at its end.
    EXPECT_EQ(in.Position(), static_cast<uint32_t>(c.input.size()));
  }
}

TEST_F(CoreTest, BufferReadFromStepsOverARecordItCannotHold) {
  // When the block for a record's count cannot be had, the Buffer keeps its bytes, the read says so
  // instead of reporting success, and the stream is left after the record (or at its end).
  Bytes longRecord = {0x2C, 0x01, 0, 0};  // 300 bytes: more than one pass of the skipping
  for (int i = 0; i < 300; ++i) longRecord.push_back(static_cast<uint8_t>(i));
  longRecord.insert(longRecord.end(), {2, 0, 0, 0, 0x61, 0x62});
  struct Case {
    const char* what;
    Bytes input;
    uint32_t end;  // position after the refused record
    Bytes next;    // what the record after it gives (none: nothing follows)
  };
  const Case cases[] = {
      {"long record, then a short one", longRecord, 304, {0x61, 0x62}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ElementRef<Buffer> buffer = MakeBuffer(kTen);
    MemStream in(c.input);
    ASSERT_TRUE(buffer);
    ASSERT_NE(in.stream, nullptr);
    ArmAllocationFailure(1);
    Result result = IOOf(buffer.Get())->ReadFrom(in.stream, 0);
    // Reading a 300-byte record must allocate, so the armed first allocation has to fire.
    ASSERT_TRUE(DisarmAllocationFailure());
    // Unlike a refused count, a storage failure reports ResultOutOfMemory.
    EXPECT_EQ(result, ResultOutOfMemory);
    EXPECT_EQ(Contents(buffer.Get()), kTen);
    EXPECT_EQ(in.Position(), c.end);
    if (!c.next.empty()) {
      // The next read starts cleanly at 304 and ends at 310, the stream's end.
      EXPECT_EQ(IOOf(buffer.Get())->ReadFrom(in.stream, 0), ResultOk);
      EXPECT_EQ(Contents(buffer.Get()), c.next);
      EXPECT_EQ(in.Position(), static_cast<uint32_t>(c.input.size()));
    }
  }
}

TEST_F(CoreTest, BufferAllocationFailureLeavesItAsItWas) {
  const uint8_t bytes[] = {0x61, 0x62, 0x63, 0x64};
  struct Operation {
    const char* what;
    Result failure;
    Result (*run)(Buffer*, const uint8_t*);
    Bytes after;
  };
  // Each operation starts from the ten bytes. Resize(12) adds two zeros, SetData replaces the
  // bytes with four, and AppendData adds two. Resize reports ResultOutOfMemory, while SetData and
  // AppendData report ResultFailed.
  const Operation operations[] = {
      {"Resize", ResultOutOfMemory, [](Buffer* b, const uint8_t*) { return b->Resize(12); },
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0}},
      {"SetData", ResultFailed, [](Buffer* b, const uint8_t* s) { return b->SetData(s, 4); },
       {0x61, 0x62, 0x63, 0x64}},
      {"AppendData", ResultFailed, [](Buffer* b, const uint8_t* s) { return b->AppendData(s, 2); },
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x61, 0x62}},
  };
  for (const Operation& op : operations) {
    int allocations = WalkAllocationFailures([&](int n) {
      ElementRef<Buffer> buffer = MakeBuffer(kTen);
      EXPECT_TRUE(buffer);
      if (!buffer) return false;
      ArmAllocationFailure(n);
      Result result = op.run(buffer.Get(), bytes);
      bool fired = DisarmAllocationFailure();
      if (fired) {
        EXPECT_EQ(result, op.failure) << op.what << ", allocation " << n;
        // Whatever the operation, a failure leaves the ten original bytes in place.
        EXPECT_EQ(Contents(buffer.Get()), kTen) << op.what << ", allocation " << n;
      } else {
        EXPECT_EQ(result, ResultOk) << op.what;
        EXPECT_EQ(Contents(buffer.Get()), op.after) << op.what;
      }
      return fired;
    });
    // Each of the three operations makes exactly one allocation.
    EXPECT_EQ(allocations, 1) << op.what;
  }
}

TEST_F(CoreTest, BufferReadFromAllocationWalk) {
  const Bytes record = {3, 0, 0, 0, 0x61, 0x62, 0x63};
  WalkAllocationFailures([&](int n) {
    ElementRef<Buffer> buffer = MakeBuffer(kTen);
    MemStream in(record);
    EXPECT_TRUE(buffer);
    EXPECT_NE(in.stream, nullptr);
    if (!buffer || in.stream == nullptr) return false;
    ArmAllocationFailure(n);
    Result result = IOOf(buffer.Get())->ReadFrom(in.stream, 0);
    bool fired = DisarmAllocationFailure();
    // Whether storage failed or not, the seven-byte record is consumed, so a following record
    // would be read from its start.
    EXPECT_EQ(in.Position(), 7u) << "allocation " << n;
    if (fired) {
      EXPECT_EQ(result, ResultOutOfMemory);
      EXPECT_EQ(Contents(buffer.Get()), kTen);
    } else {
      EXPECT_EQ(result, ResultOk);
      EXPECT_EQ(Contents(buffer.Get()), (Bytes{0x61, 0x62, 0x63}));
    }
    return fired;
  });
}

TEST_F(CoreTest, BufferAndProfileCreationAllocationWalk) {
  // Creation goes through core->Create for both types, and a failure anywhere during construction
  // must yield null.
  for (uint32_t type : {TypeBuffer, TypeMemoryProfile}) {
    WalkAllocationFailures([&](int n) {
      ArmAllocationFailure(n);
      Element* element = core->Create(type, 0);
      bool fired = DisarmAllocationFailure();
      if (fired) {
        EXPECT_EQ(element, nullptr) << type;
      } else {
        EXPECT_NE(element, nullptr) << type;
        if (element != nullptr) {
          EXPECT_EQ(element->GetType(), type);
        }
      }
      // This runs in both branches, so after a failed creation it is given a null element.
      core->ReleaseAndClear(&element);
      return fired;
    });
  }
}
