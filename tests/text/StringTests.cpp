/*
 * Exercises String: its writable text block, SetText, AppendText and Truncate, its Crunch and IO
 * parts, and the SetStringField and AppendStringField helpers that manage a String* field.
 * StringTest builds on MemoryStreamFixture, whose core, memory, stream, Position and FreshStream
 * it uses; Contents reads the whole stream and Load replaces it, and both leave the position at 0.
 * The serialized form checked is a two-byte count, low byte first, that includes the terminator,
 * followed by the text; count 0 stands for no text. Allocation walks check that failed storage
 * leaves the old text, field or stream position as stated.
 */
#include <cstring>
#include <string>
#include <vector>

#include "common/AllocationWalk.h"
#include "common/CoreTest.h"
#include "common/MemoryStreamFixture.h"
#include "stream/MemoryStream.h"
#include "stream/Stream.h"
#include "text/Crunch.h"
#include "text/IO.h"
#include "text/String.h"

using namespace ORV2;
using ORV2Test::ArmAllocationFailure;
using ORV2Test::CoreTest;
using ORV2Test::DisarmAllocationFailure;
using ORV2Test::WalkAllocationFailures;

namespace {

using Bytes = std::vector<uint8_t>;

class StringTest : public ORV2Test::MemoryStreamFixture {
 protected:
  // A new String holding `text`; null `text` leaves it without text.
  ElementRef<String> MakeString(const char* text) {
    // The new String is handed to ElementRef, which holds it for the test.
    ElementRef<String> string(CreateElement<String>(core));
    EXPECT_TRUE(string);
    // SetText runs only for non-null text, so MakeString(nullptr) gives a String with no text at
    // all.
    if (string && text != nullptr) { EXPECT_EQ(string->SetText(text), ResultOk); }
    return string;
  }

  static IO* IOOf(String* string) { return QueryInterfaceOf<IO>(string); }
  static Crunch* CrunchOf(String* string) { return QueryInterfaceOf<Crunch>(string); }

  // Everything in the memory stream, read from its start; the position is put back to 0.
  Bytes Contents() {
    uint32_t size = 0;
    EXPECT_EQ(stream->GetSize(&size), ResultOk);
    Bytes bytes(size);
    stream->SetPosition(0);
    if (size != 0) { EXPECT_EQ(stream->ReadBytes(bytes.data(), size), size); }
    // Rewinds after reading so that a ReadFrom that follows starts at the first record.
    stream->SetPosition(0);
    return bytes;
  }

  // Replaces the memory stream's contents and puts it at position 0.
  void Load(const Bytes& bytes) {
    ASSERT_NE(memory->SetData(bytes.data(), static_cast<uint32_t>(bytes.size())), nullptr);
    // Rewinds so that the next ReadFrom starts at the first loaded byte.
    stream->SetPosition(0);
  }

};

}  // namespace

TEST_F(StringTest, AFreshStringHasNoText) {
  ElementRef<String> string = MakeString(nullptr);
  EXPECT_EQ(string->GetText(), nullptr);
  EXPECT_EQ(string->GetLength(), 0);
  // Truncate fails on a String with no text and must not create one.
  EXPECT_EQ(string->Truncate(0), ResultFailed);
  EXPECT_EQ(string->GetText(), nullptr);
  EXPECT_EQ(CrunchOf(string.Get())->GetSerialIndex(), -1);
}

TEST_F(StringTest, SetTextOfNullIsTheEmptyText) {
  ElementRef<String> string = MakeString("old");
  // Unlike a fresh String, SetText(nullptr) gives an allocated empty text.
  EXPECT_EQ(string->SetText(nullptr), ResultOk);
  ASSERT_NE(string->GetText(), nullptr);
  EXPECT_EQ(string->GetText()[0], '\0');
  EXPECT_EQ(string->GetLength(), 0);
}

TEST_F(StringTest, AppendText) {
  struct Case {
    const char* start;  // null: a String without text
    const char* added;
    const char* expected;  // null: still without text
  };
  // Appending to a String with no text creates text, even when nothing is appended: null plus null
  // yields "". Appending null or "" to existing text leaves it unchanged.
  const Case cases[] = {
      {nullptr, "b", "b"},   {"ab", nullptr, "ab"}, {"ab", "", "ab"},
      {"ab", "cd", "abcd"},  {nullptr, nullptr, ""}, {nullptr, "", ""},
      {"", "x", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start ? c.start : "(no text)") + " + " + (c.added ? c.added : "(null)"));
    ElementRef<String> string = MakeString(c.start);
    EXPECT_EQ(string->AppendText(c.added), ResultOk);
    ASSERT_NE(string->GetText(), nullptr);
    EXPECT_STREQ(string->GetText(), c.expected);
    EXPECT_EQ(string->GetLength(), static_cast<int32_t>(std::strlen(c.expected)));
  }
}

TEST_F(StringTest, SetAndAppendFromTheStringsOwnText) {
  ElementRef<String> string = MakeString("abc");
  // Self-append doubles "abc" to "abcabc". Setting from offset 2 of that text then gives "cabc",
  // so the source must be read before the old block is replaced.
  EXPECT_EQ(string->AppendText(string->GetText()), ResultOk);
  EXPECT_STREQ(string->GetText(), "abcabc");
  EXPECT_EQ(string->SetText(string->GetText() + 2), ResultOk);
  EXPECT_STREQ(string->GetText(), "cabc");
}

TEST_F(StringTest, Truncate) {
  struct Case {
    int32_t position;
    Result result;
    const char* expected;
  };
  // Positions 0 through the length (3) succeed; 4 and -1 fail and leave "abc".
  const Case cases[] = {
      {2, ResultOk, "ab"}, {3, ResultOk, "abc"}, {0, ResultOk, ""},
      {4, ResultFailed, "abc"}, {-1, ResultFailed, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    ElementRef<String> string = MakeString("abc");
    char* before = string->GetText();
    EXPECT_EQ(string->Truncate(c.position), c.result);
    EXPECT_STREQ(string->GetText(), c.expected);
    // Truncating writes into the existing block and never reallocates it.
    EXPECT_EQ(string->GetText(), before);  // the buffer is kept
  }
}

TEST_F(StringTest, TheTextBufferIsTheStringsOwnAndWritable) {
  ElementRef<String> string = MakeString("dir\\file");
  char* text = string->GetText();
  // Writing a NUL into the block shortens the text: GetLength follows the terminator and reports 3
  // here.
  text[3] = '\0';
  EXPECT_STREQ(string->GetText(), "dir");
  EXPECT_EQ(string->GetLength(), 3);
  text[3] = '\\';
  EXPECT_STREQ(string->GetText(), "dir\\file");
}

TEST_F(StringTest, SerializedForms) {
  struct Case {
    const char* text;  // null: without text
    Bytes bytes;
  };
  // No text writes count 0. "" writes count 1 and its NUL. "abc" writes 4, 0, the three bytes and
  // the NUL.
  const Case cases[] = {
      {nullptr, {0x00, 0x00}},
      {"", {0x01, 0x00, 0x00}},
      {"abc", {0x04, 0x00, 0x61, 0x62, 0x63, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(no text)");
    FreshStream();
    ElementRef<String> string = MakeString(c.text);
    EXPECT_EQ(IOOf(string.Get())->WriteTo(stream, 0), 0);
    EXPECT_EQ(Contents(), c.bytes);

    ElementRef<String> back = MakeString(nullptr);
    EXPECT_EQ(IOOf(back.Get())->ReadFrom(stream, 0), ResultOk);
    // The read stops exactly at the end of its record.
    EXPECT_EQ(Position(), c.bytes.size());
    if (c.text == nullptr) {
      EXPECT_EQ(back->GetText(), nullptr);
    } else {
      ASSERT_NE(back->GetText(), nullptr);
      EXPECT_STREQ(back->GetText(), c.text);
    }
  }
}

TEST_F(StringTest, RecordsFollowOneAnotherAndReadBackInOrder) {
  ElementRef<String> first = MakeString("first");
  ElementRef<String> none = MakeString(nullptr);
  ElementRef<String> third = MakeString("3rd");
  for (String* s : {first.Get(), none.Get(), third.Get()}) EXPECT_EQ(IOOf(s)->WriteTo(stream, 0), 0);
  stream->SetPosition(0);

  const char* expected[] = {"first", nullptr, "3rd"};
  // Record ends: 2+6 = 8 for "first", 8+2 = 10 for no text, 10+2+4 = 16 for "3rd".
  const uint32_t endOfRecord[] = {8, 10, 16};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ElementRef<String> read = MakeString(nullptr);
    EXPECT_EQ(IOOf(read.Get())->ReadFrom(stream, 0), ResultOk);
    EXPECT_EQ(Position(), endOfRecord[i]);
    if (expected[i] == nullptr) {
      EXPECT_EQ(read->GetText(), nullptr);
    } else {
      EXPECT_STREQ(read->GetText(), expected[i]);
    }
  }
}

TEST_F(StringTest, AnEmptyRecordLeavesTheTextAsItWas) {
  // A count-0 record consumes two bytes and leaves "x". The next record, count 2 holding "y" and
  // its NUL, then replaces it.
  Load({0x00, 0x00, 0x02, 0x00, 'y', 0x00});
  ElementRef<String> string = MakeString("x");
  EXPECT_EQ(IOOf(string.Get())->ReadFrom(stream, 0), ResultOk);
  EXPECT_STREQ(string->GetText(), "x");
  EXPECT_EQ(Position(), 2u);
  EXPECT_EQ(IOOf(string.Get())->ReadFrom(stream, 0), ResultOk);
  EXPECT_STREQ(string->GetText(), "y");
}

TEST_F(StringTest, DamagedRecordsGiveATextThatEndsWithinTheRecord) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* expected;
    uint32_t end;  // stream position after the read
  };
  // In the unterminated row, count 3 covers "abc" with no NUL, and the read ends at 5, where the
  // next record begins. In the inner-NUL row, count 4 covers "a", NUL, "cd": the text is "a" but
  // all six bytes are consumed.
  const Case cases[] = {
      // No terminator: every byte of the record is kept and the text ends after them.
      {"unterminated", {0x03, 0x00, 'a', 'b', 'c', 0x02, 0x00, 'z', 0x00}, "abc", 5},
      // A NUL inside the record ends the text there.
      {"inner NUL", {0x04, 0x00, 'a', 0x00, 'c', 'd'}, "a", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.bytes);
    ElementRef<String> string = MakeString(nullptr);
    EXPECT_EQ(IOOf(string.Get())->ReadFrom(stream, 0), ResultOk);
    ASSERT_NE(string->GetText(), nullptr);
    EXPECT_STREQ(string->GetText(), c.expected);
    EXPECT_EQ(Position(), c.end);
  }
  // The record after an unterminated one is read from its start.
  Load(cases[0].bytes);
  ElementRef<String> string = MakeString(nullptr);
  // The first read's result is not checked here; only where it leaves the stream matters.
  IOOf(string.Get())->ReadFrom(stream, 0);
  EXPECT_EQ(IOOf(string.Get())->ReadFrom(stream, 0), ResultOk);
  EXPECT_STREQ(string->GetText(), "z");
}

TEST_F(StringTest, ARecordLongerThanTheStreamIsRefusedWithoutStorage) {
  // A count is trusted no further than the bytes the stream still holds: a longer one is damage,
  // refused before any storage is asked for, and the text stays as it was.
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // Count 4 against 3 bytes, 0x0A (10) against 3, and 0xFFFF against none: every count exceeds
  // what the stream still holds.
  const Case cases[] = {
      {"one byte short", {0x04, 0x00, 'a', 'b', 'c'}},
      {"the stream ends before the record does", {0x0A, 0x00, 'a', 'b', 'c'}},
      {"the longest count, nothing after it", {0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.bytes);
    ElementRef<String> string = MakeString("old");
    ArmAllocationFailure(1);
    Result result = IOOf(string.Get())->ReadFrom(stream, 0);
    EXPECT_FALSE(DisarmAllocationFailure()) << "storage was asked for";
    EXPECT_EQ(result, ResultFailed);
    EXPECT_STREQ(string->GetText(), "old");
    // What is left of the stream is stepped over.
    EXPECT_EQ(Position(), c.bytes.size());
  }
  // The same record whole is read.
  Load({0x04, 0x00, 'a', 'b', 'c', 0x00});
  ElementRef<String> string = MakeString("old");
  EXPECT_EQ(IOOf(string.Get())->ReadFrom(stream, 0), ResultOk);
  EXPECT_STREQ(string->GetText(), "abc");
}

TEST_F(StringTest, WriteToRefusesATextWithoutASerializedForm) {
  // 65534 characters plus the NUL make 65535 = 0xFFFF, the largest two-byte count. The record is
  // therefore 2 + 65535 = 65537 bytes.
  std::string longest(65534, 'a');
  ElementRef<String> string = MakeString(longest.c_str());
  EXPECT_EQ(IOOf(string.Get())->WriteTo(stream, 0), 0);
  Bytes written = Contents();
  ASSERT_EQ(written.size(), 65537u);
  EXPECT_EQ(written[0], 0xFF);
  EXPECT_EQ(written[1], 0xFF);
  ElementRef<String> back = MakeString(nullptr);
  EXPECT_EQ(IOOf(back.Get())->ReadFrom(stream, 0), ResultOk);
  EXPECT_EQ(back->GetText(), longest);

  FreshStream();
  // One more character makes the count 65536, which two bytes cannot hold: WriteTo must report
  // failure and write nothing.
  EXPECT_EQ(string->AppendText("a"), ResultOk);
  EXPECT_NE(IOOf(string.Get())->WriteTo(stream, 0), 0);
  EXPECT_TRUE(Contents().empty());
}

TEST_F(StringTest, WriteToReportsAWriteThatTheStreamCouldNotTake) {
  // A memory stream keeps its status good even when it runs out of memory; the lost record
  // must still be reported.
  ElementRef<String> string = MakeString("abc");
  // The first allocation, armed here, must fire during the write. The lost record has to show in
  // WriteTo's result, because the stream status stays 0.
  ArmAllocationFailure(1);
  int32_t result = IOOf(string.Get())->WriteTo(stream, 0);
  ASSERT_TRUE(DisarmAllocationFailure());
  EXPECT_NE(result, 0);
  EXPECT_EQ(stream->GetStatus(), 0);
}

TEST_F(StringTest, IONeedsAStream) {
  ElementRef<String> string = MakeString("abc");
  // A null stream fails both ways and leaves the text untouched.
  EXPECT_NE(IOOf(string.Get())->WriteTo(nullptr, 0), 0);
  EXPECT_NE(IOOf(string.Get())->ReadFrom(nullptr, 0), ResultOk);
  EXPECT_STREQ(string->GetText(), "abc");
}

TEST_F(StringTest, QueryInterfaceGivesTwoPartsOfOneObject) {
  ElementRef<String> string = MakeString("abc");
  void* crunch = string->QueryInterface(InterfaceCrunch);
  void* io = string->QueryInterface(InterfaceIO);
  ASSERT_NE(crunch, nullptr);
  ASSERT_NE(io, nullptr);
  // Crunch and IO are two parts, so their addresses must differ. The ids listed below all give
  // null.
  EXPECT_NE(crunch, io);
  for (uint32_t id : {0u, 2u, 8u, 12u, 25u, 26u}) EXPECT_EQ(string->QueryInterface(id), nullptr) << id;

  // Both parts act on this String.
  static_cast<Crunch*>(crunch)->SetSerialIndex(7);
  EXPECT_EQ(CrunchOf(string.Get())->GetSerialIndex(), 7);
  EXPECT_EQ(static_cast<Crunch*>(crunch)->CompareContent(string.Get()), ResultOk);
  EXPECT_EQ(static_cast<IO*>(io)->WriteTo(stream, 0), 0);
  EXPECT_EQ(Contents(), (Bytes{0x04, 0x00, 'a', 'b', 'c', 0x00}));
  EXPECT_EQ(string->GetRefCount(), 0);  // borrowed: no reference added
}

TEST_F(StringTest, CheckKindAndReserved) {
  ElementRef<String> string = MakeString(nullptr);
  Crunch* crunch = CrunchOf(string.Get());
  // As with Buffer, only kind 2 is accepted, whatever the first argument.
  EXPECT_EQ(crunch->CheckKind(0, 2), ResultOk);
  EXPECT_EQ(crunch->CheckKind(5, 2), ResultOk);
  EXPECT_EQ(crunch->CheckKind(0, 3), ResultWrongKind);
  EXPECT_EQ(crunch->CheckKind(0, 113), ResultWrongKind);
  EXPECT_EQ(crunch->Reserved(1, 2), ResultOk);
}

TEST_F(StringTest, CompareContent) {
  struct Case {
    const char* mine;  // null: without text
    const char* other;
    Result result;
  };
  // Comparison is exact, case and length included. Two empty texts match, unlike two empty
  // Buffers. A String with no text matches nothing, not even another String with no text or "".
  const Case cases[] = {
      {"abc", "abc", ResultOk}, {"abc", "ABC", ResultFailed}, {"abc", "abcd", ResultFailed},
      {"", "", ResultOk},       {nullptr, "abc", ResultFailed}, {"abc", nullptr, ResultFailed},
      {nullptr, nullptr, ResultFailed}, {nullptr, "", ResultFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mine ? c.mine : "(none)") + " vs " + (c.other ? c.other : "(none)"));
    ElementRef<String> mine = MakeString(c.mine);
    ElementRef<String> other = MakeString(c.other);
    EXPECT_EQ(CrunchOf(mine.Get())->CompareContent(other.Get()), c.result);
  }
}

TEST_F(StringTest, CompareContentWithAnotherKindOrNothingIsDifferent) {
  ElementRef<String> string = MakeString("abc");
  // A memory stream holding the same bytes is still not a text.
  Load({'a', 'b', 'c', 0x00});
  EXPECT_EQ(CrunchOf(string.Get())->CompareContent(memory.Get()), ResultFailed);
  EXPECT_EQ(CrunchOf(string.Get())->CompareContent(nullptr), ResultFailed);
}

TEST_F(StringTest, SetStringField) {
  String* field = nullptr;
  // Setting null on an empty field creates no String.
  EXPECT_EQ(SetStringField(core, &field, nullptr), ResultOk);
  EXPECT_EQ(field, nullptr);

  EXPECT_EQ(SetStringField(core, &field, "one"), ResultOk);
  ASSERT_NE(field, nullptr);
  EXPECT_STREQ(field->GetText(), "one");
  // The helper creates the String holding the field's one reference.
  EXPECT_EQ(field->GetRefCount(), 1);  // the owner's one reference

  String* same = field;
  EXPECT_EQ(SetStringField(core, &field, "two"), ResultOk);
  // A later set rewrites the same String rather than replacing the object.
  EXPECT_EQ(field, same);
  EXPECT_STREQ(field->GetText(), "two");

  // Letting go releases the owner's reference: a second holder sees its count drop.
  field->AddRef();
  EXPECT_EQ(SetStringField(core, &field, nullptr), ResultOk);
  EXPECT_EQ(field, nullptr);
  EXPECT_EQ(same->GetRefCount(), 1);
  same->Release();
}

TEST_F(StringTest, AppendStringField) {
  String* field = nullptr;
  // Appending null to an empty field creates nothing.
  EXPECT_EQ(AppendStringField(core, &field, nullptr), ResultOk);
  EXPECT_EQ(field, nullptr);

  EXPECT_EQ(AppendStringField(core, &field, "C:\\"), ResultOk);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->GetRefCount(), 1);
  EXPECT_EQ(AppendStringField(core, &field, "Viewer\\"), ResultOk);
  EXPECT_EQ(AppendStringField(core, &field, nullptr), ResultOk);
  EXPECT_STREQ(field->GetText(), "C:\\Viewer\\");
  // Releases the String and nulls the field, so the next case starts from an empty field.
  ReleaseAndClear(core, field);

  // Unlike null, appending "" to an empty field creates a String holding empty text.
  EXPECT_EQ(AppendStringField(core, &field, ""), ResultOk);
  ASSERT_NE(field, nullptr);
  EXPECT_STREQ(field->GetText(), "");
  ReleaseAndClear(core, field);
}

// --- Exhausted storage: the String keeps what it had and nothing leaks. ---

TEST_F(StringTest, SetTextAndAppendTextKeepTheOldTextWhenStorageRunsOut) {
  for (bool append : {false, true}) {
    SCOPED_TRACE(append ? "AppendText" : "SetText");
    int allocations = WalkAllocationFailures([&](int n) {
      ElementRef<String> string = MakeString("old");
      // The block pointer, kept to check that a failure leaves the very same block in place.
      char* before = string->GetText();
      ArmAllocationFailure(n);
      Result result = append ? string->AppendText("new") : string->SetText("new");
      bool fired = DisarmAllocationFailure();
      if (fired) {
        // Both SetText and AppendText report a storage failure as ResultOutOfMemory.
        EXPECT_EQ(result, ResultOutOfMemory);
        EXPECT_EQ(string->GetText(), before);
        EXPECT_STREQ(string->GetText(), "old");
      } else {
        EXPECT_EQ(result, ResultOk);
        EXPECT_STREQ(string->GetText(), append ? "oldnew" : "new");
      }
      return fired;
    });
    EXPECT_GE(allocations, 1);
  }
}

TEST_F(StringTest, ReadFromKeepsTheTextAndStepsOverTheRecordWhenStorageRunsOut) {
  // 300 characters plus the NUL give a record of 2 + 301 = 303 bytes, followed by the "next"
  // record.
  std::string text(300, 'r');  // longer than any small scratch block
  ElementRef<String> source = MakeString(text.c_str());
  ElementRef<String> next = MakeString("next");
  IOOf(source.Get())->WriteTo(stream, 0);
  IOOf(next.Get())->WriteTo(stream, 0);
  const Bytes records = Contents();

  int allocations = WalkAllocationFailures([&](int n) {
    Load(records);
    ElementRef<String> string = MakeString("old");
    ArmAllocationFailure(n);
    Result result = IOOf(string.Get())->ReadFrom(stream, 0);
    bool fired = DisarmAllocationFailure();
    if (fired) {
      EXPECT_EQ(result, ResultOutOfMemory);
      EXPECT_STREQ(string->GetText(), "old");
    } else {
      EXPECT_EQ(result, ResultOk);
      EXPECT_EQ(string->GetText(), text);
    }
    // Either way the stream stands at the next record.
    EXPECT_EQ(Position(), 303u);
    EXPECT_EQ(IOOf(string.Get())->ReadFrom(stream, 0), ResultOk);
    EXPECT_STREQ(string->GetText(), "next");
    return fired;
  });
  EXPECT_GE(allocations, 1);
}

TEST_F(StringTest, StringFieldsStayAsTheyWereWhenStorageRunsOut) {
  struct Case {
    const char* name;
    bool append;
    const char* start;  // null: the field starts empty
    const char* expected;
  };
  // Each row starts from an empty field or one holding "old". A failure must return ResultFailed
  // and leave the field pointer and its text as they were, while success gives "new" or "oldnew".
  const Case cases[] = {
      {"set, empty field", false, nullptr, "new"},
      {"set, filled field", false, "old", "new"},
      {"append, empty field", true, nullptr, "new"},
      {"append, filled field", true, "old", "oldnew"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int allocations = WalkAllocationFailures([&](int n) {
      String* field = nullptr;
      if (c.start != nullptr) { EXPECT_EQ(SetStringField(core, &field, c.start), ResultOk); }
      String* before = field;
      ArmAllocationFailure(n);
      Result result = c.append ? AppendStringField(core, &field, "new") : SetStringField(core, &field, "new");
      bool fired = DisarmAllocationFailure();
      if (fired) {
        EXPECT_EQ(result, ResultFailed);  // the helpers' one failure result
        EXPECT_EQ(field, before);
        if (field != nullptr) { EXPECT_STREQ(field->GetText(), c.start); }
      } else {
        EXPECT_EQ(result, ResultOk);
        EXPECT_NE(field, nullptr);
        if (field != nullptr) { EXPECT_STREQ(field->GetText(), c.expected); }
      }
      // Clears the field on every pass so no String outlives the pass.
      SetStringField(core, &field, nullptr);
      return fired;
    });
    EXPECT_GE(allocations, 1);
  }
}
