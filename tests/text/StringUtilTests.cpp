/*
 * Unit tests for the StringUtil element. Each test gets a fresh instance from the fixture's core
 * and checks its text helpers against tables of inputs and expected results, and for cursor-moving
 * calls also where the cursor ends. Texts the callee reads are copied into exactly sized heap
 * blocks, so ASan reports any read past their NUL. Output buffers sit at the start of
 * canary-filled blocks, so a write past the given length shows up. Texts given to ReplaceAll come
 * from the framework allocator, and one test fails each of its allocations in turn.
 */
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/AllocationWalk.h"
#include "common/CoreTest.h"
#include "text/StringUtil.h"

using namespace ORV2;
using ORV2Test::CoreTest;

namespace {

// Filler byte for output blocks: any slot still holding it after a call was not written by that
// call.
constexpr char kCanary = '\x5A';

// Fixture that gives every test its own StringUtil created from the CoreTest core and releases it
// afterwards.
class StringUtilTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // A fatal failure in the base setup leaves core unusable, so the element is not created.
    if (HasFatalFailure()) return;
    su = CreateElement<StringUtil>(core);
    ASSERT_NE(su, nullptr);
  }
  void TearDown() override {
    // The null check lets a test that has already released su through ReleaseAndClear, which
    // clears the pointer, end without a second release.
    if (su != nullptr) ReleaseAndClear(core, su);
    CoreTest::TearDown();
  }

  // A text owned the way ReplaceAll expects: from the framework's allocator.
  static char* Owned(const char* text) {
    // The size includes the terminating NUL, e.g. "abc" gives 4.
    std::size_t size = std::strlen(text) + 1;
    // Taken from the framework allocator because ReplaceAll may swap the block for a new one, and
    // the test later frees the result with Free.
    char* copy = static_cast<char*>(Allocate(size));
    // On allocation failure the null is returned as is, and callers assert on it.
    if (copy != nullptr) std::memcpy(copy, text, size);
    return copy;
  }

  // Runs a formatter on a buffer of `length` bytes at the start of a canary-filled block; checks
  // its result 0, its NUL within the buffer and that nothing was written past it; gives the text.
  template <class Format>
  static std::string Formatted(Format format, int32_t length) {
    // Every length passed in must stay below 64, since block[length] is read as the guard byte;
    // the callers use at most 48.
    char block[64];
    std::memset(block, kCanary, sizeof block);
    EXPECT_EQ(format(block, length), ResultOk);
    // The byte just past the permitted length must still be the canary, or the formatter overran
    // its buffer.
    EXPECT_EQ(block[length], kCanary) << "written past " << length << " bytes";
    if (std::memchr(block, '\0', static_cast<std::size_t>(length)) == nullptr) {
      ADD_FAILURE() << "no NUL within " << length << " bytes";
      // Without a NUL the canary-filled block has no terminator either, so building a string from
      // it would read past the block.
      return std::string();
    }
    return std::string(block);
  }

  // Set by SetUp, and null again once released through ReleaseAndClear.
  StringUtil* su = nullptr;
};

// A heap block of exactly the text's size, so that ASan reports any read past its NUL.
std::vector<char> Exact(const char* text) { return std::vector<char>(text, text + std::strlen(text) + 1); }

}  // namespace

// Checks the element's fixed answers: type 105, no references after creation, and a parameter it
// refuses to take.
TEST_F(StringUtilTest, ElementProtocol) {
  EXPECT_EQ(su->GetType(), 105u);
  EXPECT_EQ(su->GetRefCount(), 0);
  EXPECT_EQ(su->SetParameter(5), ResultFailed);
  EXPECT_EQ(su->GetParameter(), 0);
  // Every listed id gets null, its own type 105 included, so the element exposes no interfaces.
  for (uint32_t id : {0u, 6u, 8u, 12u, 13u, 25u, 26u, 105u}) EXPECT_EQ(su->QueryInterface(id), nullptr) << id;
}

// Destroying an element clears the TypeStringUtil service entry only when that entry names the
// element being destroyed.
TEST_F(StringUtilTest, DestroyClearsItsOwnServiceEntryOnly) {
  // Registered: its teardown empties the entry.
  StringUtil* registered = CreateElement<StringUtil>(core);
  ASSERT_NE(registered, nullptr);
  core->SetService(TypeStringUtil, registered);
  // Releasing the registered instance must leave the entry empty, with no dangling pointer.
  ReleaseAndClear(core, registered);
  EXPECT_EQ(core->GetService(TypeStringUtil), nullptr);

  // Not registered: the entry that names another element stays.
  core->SetService(TypeStringUtil, su);
  StringUtil* other = CreateElement<StringUtil>(core);
  ASSERT_NE(other, nullptr);
  // Releasing a different instance must not touch an entry that names su.
  ReleaseAndClear(core, other);
  EXPECT_EQ(core->GetService(TypeStringUtil), su);

  // su is released here and cleared, so TearDown skips it.
  ReleaseAndClear(core, su);
  EXPECT_EQ(core->GetService(TypeStringUtil), nullptr);
}

// Only a-z and A-Z change case; the neighbours of those ranges and bytes from 0x80 up come back
// unchanged.
TEST_F(StringUtilTest, CaseMappingIsAsciiOnly) {
  struct Row {
    char in, upper, lower;
  } rows[] = {{'a', 'A', 'a'}, {'z', 'Z', 'z'}, {'A', 'A', 'a'}, {'Z', 'Z', 'z'}, {'@', '@', '@'},
              {'[', '[', '['}, {'`', '`', '`'}, {'{', '{', '{'},   {'5', '5', '5'}, {'\0', '\0', '\0'},
              {'\xE9', '\xE9', '\xE9'}, {'\xC9', '\xC9', '\xC9'}, {'\x80', '\x80', '\x80'}, {'\xFF', '\xFF', '\xFF'}};
  for (const Row& row : rows) {
    // int(row.in) prints the byte's numeric value, which is negative for bytes from 0x80 up when
    // char is signed.
    EXPECT_EQ(su->ToUpper(row.in), row.upper) << int(row.in);
    EXPECT_EQ(su->ToLower(row.in), row.lower) << int(row.in);
  }
}

TEST_F(StringUtilTest, LengthAndEqual) {
  // A null text counts as length 0, not as a failure.
  EXPECT_EQ(su->Length(nullptr), 0);
  EXPECT_EQ(su->Length(""), 0);
  // Length counts bytes, so a byte above 0x7F counts as one.
  EXPECT_EQ(su->Length("abc\xE9"), 4);

  struct Row {
    const char *a, *b;
    int32_t expected;
  } rows[] = {{"a", "a", 0},        {"a", "A", -1},   {nullptr, "a", -1}, {"a", nullptr, -1},
              {nullptr, nullptr, -1}, {"", "", 0},    {"ab", "abc", -1},  {"abc", "ab", -1}};
  // Equal is case-sensitive and gives 0 on a match and -1 otherwise, with no ordering; any null
  // operand gives -1, even two nulls.
  for (const Row& row : rows) {
    EXPECT_EQ(su->Equal(row.a, row.b), row.expected) << (row.a ? row.a : "null") << " / " << (row.b ? row.b : "null");
  }
}

// After uppercasing, the result is the difference of the first pair of differing bytes, compared
// as signed char. For example "ab" against "abc" is 0 - 'C' = -67, and "\xE9" against "a" is -23 -
// 65 = -88. A null operand also gives -1, the same value as "abc" against "ABD".
TEST_F(StringUtilTest, CompareNoCaseReturnsTheSignedDifference) {
  struct Row {
    const char *a, *b;
    int32_t expected;
  } rows[] = {
      {"ABC", "abc", 0},
      {"abc", "ABD", 'C' - 'D'},
      {"ab", "abc", -'C'},              // a proper prefix sorts first
      {"abc", "ab", 'C'},
      {"b", "A", 'B' - 'A'},
      {"", "", 0},
      {"\xE9", "a", -23 - 'A'},         // bytes from 0x80 up are negative, so they sort first
      {"a", "\x80", 'A' + 128},
      {nullptr, "a", -1},
      {"a", nullptr, -1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(su->CompareNoCase(row.a, row.b), row.expected)
        << (row.a ? row.a : "null") << " / " << (row.b ? row.b : "null");
  }
}

// Case-insensitive match in which '*' stands for any run of bytes; 0 means a match and -1 no match
// or a null operand.
TEST_F(StringUtilTest, MatchWildcardIsSinglePass) {
  struct Row {
    const char *text, *pattern;
    int32_t expected;
  } rows[] = {
      {"xab", "*ab", 0},     {"ABC", "a*c", 0},      {"", "*", 0},         {"", "", 0},
      {"abc", "abc", 0},     {"abc", "A*", 0},       {"abc", "**c", 0},    {"abc", "a**", 0},
      {"a.txt", "*.TXT", 0}, {"abc", "*", 0},
      // Quirks of the single pass: the byte that breaks a partial match is not re-examined.
      {"aab", "*ab", -1},    {"abcbc", "*bc", -1},
      {"abc", "ab", -1},     {"ab", "abc", -1},      {"abc", "x*", -1},    {"", "a", -1},
      {"abc", "", -1},       {"", "*a", -1},
      {nullptr, "*", -1},    {"a", nullptr, -1},
  };
  // The "aab" row traced: after '*', the first 'a' starts a match of "ab", the second 'a' breaks
  // it and is not tried again as a new start, and the remaining 'b' cannot complete the match, so
  // the result is -1.
  for (const Row& row : rows) {
    if (row.text != nullptr && row.pattern != nullptr) {
      // Exact copies put each text in a block of its own size, so an overread of either string is
      // reported.
      std::vector<char> text = Exact(row.text), pattern = Exact(row.pattern);
      EXPECT_EQ(su->MatchWildcard(text.data(), pattern.data()), row.expected) << row.text << " / " << row.pattern;
    } else {
      // Null rows bypass Exact, which would take the strlen of a null pointer.
      EXPECT_EQ(su->MatchWildcard(row.text, row.pattern), row.expected);
    }
  }
}

// Gives 0 when the texts agree after spaces and double quotes are skipped and case is ignored,
// with comparison ending at a carriage return; otherwise 1.
TEST_F(StringUtilTest, EqualLooseIgnoresBlanksQuotesCaseAndLineEnd) {
  struct Row {
    const char *a, *b;
    int32_t expected;
  } rows[] = {
      {"\"C:\\Program Files\\x\"", "c:\\programfiles\\X", 0},
      {"Program Files", "programfiles", 0},
      {"abc\r", "ABC", 0},
      {"abc\rdef", "abc\rxyz", 0},
      {"  \" ", "\"\"", 0},        // only blanks and quotes on both sides
      {"", "", 1},
      {"\r", "\r", 1},
      {"a", "a b", 1},
      {"a b", "a", 1},
      {"abc", "abd", 1},
      {"a", " ", 1},
      {nullptr, "a", 1},
      {"a", nullptr, 1},
  };
  // The rows show that a text that is empty or begins with '\r' equals nothing, itself included,
  // while texts of only blanks and quotes equal each other.
  for (const Row& row : rows) {
    EXPECT_EQ(su->EqualLoose(row.a, row.b), row.expected)
        << (row.a ? row.a : "null") << " / " << (row.b ? row.b : "null");
  }
}

// On a case-insensitive prefix match the cursor moves past the prefix and the result is 0;
// otherwise the result is 1 and the cursor stays put.
TEST_F(StringUtilTest, SkipPrefix) {
  struct Row {
    const char *text, *prefix;
    int32_t expected;
    int32_t advanced;  // bytes the cursor moved
  } rows[] = {
      {"FireFox\\chrome\\x.jar", "firefox\\", 0, 8},
      {"abc", "", 0, 0},
      {"abc", "ABC", 0, 3},
      {"ab", "abc", 1, 0},
      {"abx", "abc", 1, 0},
      {"", "a", 1, 0},
  };
  for (const Row& row : rows) {
    std::vector<char> text = Exact(row.text);
    const char* cursor = text.data();
    EXPECT_EQ(su->SkipPrefix(&cursor, row.prefix), row.expected) << row.text << " / " << row.prefix;
    // The pointer difference is the distance moved, e.g. 8 for "firefox\\", and 0 for an empty
    // prefix, which still matches.
    EXPECT_EQ(cursor - text.data(), row.advanced) << row.text << " / " << row.prefix;
  }
  const char* nothing = nullptr;
  // A null cursor target, a null prefix or a null pointer to the cursor gives ResultFailed and
  // leaves the text unmoved.
  EXPECT_EQ(su->SkipPrefix(&nothing, "a"), ResultFailed);
  const char* text = "abc";
  EXPECT_EQ(su->SkipPrefix(&text, nullptr), ResultFailed);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(su->SkipPrefix(nullptr, "a"), ResultFailed);
}

// A mark starts at the text and moves to each byte matched by a literal pattern byte; on success
// the cursor ends one byte past the mark. For example, "*x*" on "abxcd" marks the 'x' and leaves
// "cd", and "*" on "abc" leaves "bc". On a result of 1 the cursor is unchanged.
TEST_F(StringUtilTest, SkipWildcardPrefixMovesPastTheLastMatchedByte) {
  struct Row {
    const char *text, *pattern;
    int32_t expected;
    const char* rest;  // what the cursor shows afterwards
  } rows[] = {
      {"abc", "ab*", 0, "c"},
      {"abxcd", "*x*", 0, "cd"},
      {"abc", "*", 0, "bc"},         // the mark never left the start
      {"abc", "abc", 0, ""},
      {"ABC", "a*c", 0, ""},
      {"", "", 0, ""},
      {"", "*", 0, ""},
      {"abc", "ab", 1, "abc"},
      {"abc", "x*", 1, "abc"},
      {"ab", "abc", 1, "ab"},
      {"abc", "*x", 1, "abc"},
  };
  for (const Row& row : rows) {
    std::vector<char> text = Exact(row.text), pattern = Exact(row.pattern);
    const char* cursor = text.data();
    EXPECT_EQ(su->SkipWildcardPrefix(&cursor, pattern.data()), row.expected) << row.text << " / " << row.pattern;
    EXPECT_STREQ(cursor, row.rest) << row.text << " / " << row.pattern;
  }
  const char* nothing = nullptr;
  EXPECT_EQ(su->SkipWildcardPrefix(&nothing, "*"), ResultFailed);
  const char* text = "abc";
  EXPECT_EQ(su->SkipWildcardPrefix(&text, nullptr), ResultFailed);
  EXPECT_EQ(su->SkipWildcardPrefix(nullptr, "*"), ResultFailed);
}

// Every occurrence of find is replaced, scanning in one pass as MatchWildcard does. In "aabab" the
// second 'a' breaks the first partial match and is not re-examined, so only the final "ab" becomes
// Z.
TEST_F(StringUtilTest, ReplaceAll) {
  struct Row {
    const char *text, *find, *replacement, *expected;
  } rows[] = {
      {"abab", "ab", "x", "xx"},
      {"abxa", "ab", "Z", "Zxa"},           // an unfinished occurrence at the end is kept
      {"aab", "ab", "Z", "aab"},            // the breaking byte is not compared again
      {"aabab", "ab", "Z", "aabZ"},
      {"a.b.c", ".", "\\\\", "a\\\\b\\\\c"},  // growing
      {"a--b--", "--", "", "ab"},           // shrinking to nothing
      {"xyz", "xyz", "", ""},
      {"abc", "", "x", "abc"},
      {"abc", "d", "x", "abc"},
      {"", "a", "x", ""},
  };
  for (const Row& row : rows) {
    char* text = Owned(row.text);
    ASSERT_NE(text, nullptr);
    // ReplaceAll may change text to a new block, so the later Free must use the updated pointer.
    EXPECT_EQ(su->ReplaceAll(&text, row.find, row.replacement), ResultOk) << row.text;
    EXPECT_STREQ(text, row.expected) << row.text << " / " << row.find << " / " << row.replacement;
    Free(text);
  }

  // A null pointer to the text fails, while a null text is accepted and left null.
  EXPECT_EQ(su->ReplaceAll(nullptr, "a", "b"), ResultFailed);
  char* none = nullptr;
  EXPECT_EQ(su->ReplaceAll(&none, "a", "b"), ResultOk);
  EXPECT_EQ(none, nullptr);

  char* text = Owned("abc");
  char* before = text;
  EXPECT_EQ(su->ReplaceAll(&text, nullptr, "x"), ResultOk);
  // A null find changes nothing and succeeds, but a null replacement is refused; either way the
  // original block and its bytes remain.
  EXPECT_EQ(su->ReplaceAll(&text, "b", nullptr), ResultFailed);  // refused: nothing said what to put
  EXPECT_EQ(text, before);
  EXPECT_STREQ(text, "abc");
  Free(text);
}

// Each allocation ReplaceAll makes is failed in turn. A failed run must return ResultFailed and
// keep the original pointer and text, and a run with no failure must give the full replacement.
TEST_F(StringUtilTest, ReplaceAllKeepsTheOldTextWhenStorageRunsOut) {
  int allocations = ORV2Test::WalkAllocationFailures([&](int n) {
    // Allocated before arming, so the injected failure only ever hits ReplaceAll's own
    // allocations.
    char* text = Owned("one, two, one");
    EXPECT_NE(text, nullptr);
    if (text == nullptr) return false;
    char* before = text;
    ORV2Test::ArmAllocationFailure(n);
    Result result = su->ReplaceAll(&text, "one", "three");
    // Reports whether the armed failure was actually handed out during the call.
    bool fired = ORV2Test::DisarmAllocationFailure();
    if (fired) {
      EXPECT_EQ(result, ResultFailed);
      EXPECT_EQ(text, before);
      EXPECT_STREQ(text, "one, two, one");
    } else {
      EXPECT_EQ(result, ResultOk);
      EXPECT_STREQ(text, "three, two, three");
    }
    Free(text);
    // A run in which the failure fired tells the walk to try the next allocation.
    return fired;
  });
  // The count the walk returns must be 1 for this replacement.
  EXPECT_EQ(allocations, 1);
}

// Copies bytes up to the delimiter or the text's end into the buffer, adds a NUL if there is room,
// and moves the cursor past a consumed delimiter. When the token fills all `length` bytes, no NUL
// is written and the cursor stops where copying stopped, as with "abcdef" at 3 leaving "def".
TEST_F(StringUtilTest, ReadToken) {
  struct Row {
    const char* text;
    int32_t length;
    const char* token;  // null: the buffer is full and carries no NUL
    const char* rest;
  } rows[] = {
      {"key=value", 16, "key", "value"},
      {"=value", 16, "", "value"},
      {"abc", 16, "abc", ""},
      {"", 16, "", ""},
      {"abc=", 4, "abc", ""},
      {"abc=", 3, nullptr, "="},   // exactly filled: no NUL, the delimiter not consumed
      {"abcdef", 3, nullptr, "def"},
      {"a=b", 1, nullptr, "=b"},
  };
  for (const Row& row : rows) {
    std::vector<char> text = Exact(row.text);
    const char* cursor = text.data();
    char buffer[20];
    std::memset(buffer, kCanary, sizeof buffer);
    su->ReadToken(&cursor, '=', buffer, row.length);
    EXPECT_STREQ(cursor, row.rest) << row.text << " / " << row.length;
    // The byte right after the permitted length must be untouched in every case.
    EXPECT_EQ(buffer[row.length], kCanary) << row.text << " / " << row.length;
    if (row.token != nullptr) {
      EXPECT_STREQ(buffer, row.token) << row.text << " / " << row.length;
    } else {
      // A full buffer has no terminator, so its `length` raw bytes are compared instead.
      EXPECT_EQ(std::string(buffer, row.length), std::string(row.text, row.length)) << row.text;
    }
  }

  // No buffer or no room: nothing happens.
  const char* cursor = "key=value";
  char buffer[4] = {kCanary, kCanary, kCanary, kCanary};
  // A null buffer, a zero length or a negative length returns before reading anything, so the
  // cursor and the buffer keep their contents.
  su->ReadToken(&cursor, '=', nullptr, 16);
  su->ReadToken(&cursor, '=', buffer, 0);
  su->ReadToken(&cursor, '=', buffer, -1);
  EXPECT_STREQ(cursor, "key=value");
  EXPECT_EQ(buffer[0], kCanary);

  // The delimiter is compared as a byte.
  cursor = "ab\xE9\x63";
  char token[8];
  // A delimiter byte from 0x80 up still ends the token, and the cursor moves past it to "c".
  su->ReadToken(&cursor, '\xE9', token, sizeof token);
  EXPECT_STREQ(token, "ab");
  EXPECT_STREQ(cursor, "c");
}

// The result is the occurrence's index plus the needle length plus 1, so "ab" in "xaby" gives 1 +
// 2 + 1 = 4. The length bounds only where a search may start, and the search still stops at the
// haystack's NUL. An empty or null needle, a null haystack or a start at or past the limit gives
// -1.
TEST_F(StringUtilTest, FindGivesOnePastTheByteAfterTheOccurrence) {
  struct Row {
    const char *needle, *haystack;
    uint32_t length, start;
    int32_t expected;
  } rows[] = {
      {"ab", "xaby", 4, 0, 4},
      {"ab", "abab", 4, 1, 5},
      {"ab", "abab", 4, 0, 3},
      {"ab", "xaby", 4, 2, -1},
      {"ab", "xaby", 1, 0, -1},     // the length bounds the start positions only...
      {"ab", "xaby", 2, 0, 4},      // ...so an occurrence may run past it
      {"ab", "xaby", 4, 4, -1},
      {"ab", "xaby", 4, 9, -1},
      {"ab", "xab", 3, 0, 4},       // ends at the NUL: the value lies past the text
      {"", "abc", 3, 0, -1},
      {"abcd", "abc", 3, 0, -1},
      {"zz", "ab", 1000, 0, -1},    // a length beyond the text is not trusted
      {"b", "ab", 1000, 500, -1},
  };
  for (const Row& row : rows) {
    std::vector<char> needle = Exact(row.needle), haystack = Exact(row.haystack);
    EXPECT_EQ(su->Find(needle.data(), haystack.data(), row.length, row.start), row.expected)
        << row.needle << " in " << row.haystack << " " << row.length << " " << row.start;
  }
  EXPECT_EQ(su->Find(nullptr, "abc", 3, 0), -1);
  EXPECT_EQ(su->Find("a", nullptr, 3, 0), -1);
}

// Parses "#" followed by six hex digits into out as blue, green, red, then 0xFF. "#FF8000" gives
// {0x00, 0x80, 0xFF, 0xFF}, and digits after the sixth are ignored. A missing '#', fewer than six
// digits or a non-hex digit gives 1.
TEST_F(StringUtilTest, ParseColor) {
  struct Row {
    const char* text;
    int32_t expected;
    uint8_t bytes[4];
  } rows[] = {
      {"#FF8000", 0, {0x00, 0x80, 0xFF, 0xFF}},
      {"#12abEF", 0, {0xEF, 0xAB, 0x12, 0xFF}},
      {"#123456789", 0, {0x56, 0x34, 0x12, 0xFF}},
      {"#FF80", 1, {}},
      {"FF8000", 1, {}},
      {"#GG0000", 1, {}},
      {"", 1, {}},
  };
  for (const Row& row : rows) {
    uint8_t out[4] = {1, 2, 3, 4};
    EXPECT_EQ(su->ParseColor(row.text, out), row.expected) << row.text;
    if (row.expected == 0) {
      // out is compared only on success; the rows do not define what a failed parse leaves in it.
      EXPECT_EQ(std::memcmp(out, row.bytes, 4), 0) << row.text;
    }
  }
  uint8_t out[4];
  EXPECT_EQ(su->ParseColor(nullptr, out), ResultFailed);
}

// Writes the low 24 bits as "#" and six uppercase hex digits.
TEST_F(StringUtilTest, FormatColor) {
  char buffer[12];
  std::memset(buffer, kCanary, sizeof buffer);
  EXPECT_EQ(su->FormatColor(0xFF8000, buffer, 9), ResultOk);
  EXPECT_STREQ(buffer, "#FF8000");
  EXPECT_EQ(su->FormatColor(0xFF12ABEFu, buffer, 9), ResultOk);  // bits above 23 are not shown
  EXPECT_STREQ(buffer, "#12ABEF");
  EXPECT_EQ(su->FormatColor(0x000001, buffer, 12), ResultOk);
  EXPECT_STREQ(buffer, "#000001");
  // Even with 12 bytes available, nothing is written at index 9 or beyond.
  EXPECT_EQ(buffer[9], kCanary);

  std::memset(buffer, kCanary, sizeof buffer);
  // A buffer of 8 bytes is refused, although the text and its NUL take 8; at least 9 are required,
  // and a refused call writes nothing.
  EXPECT_EQ(su->FormatColor(0xFF8000, buffer, 8), ResultFailed);
  EXPECT_EQ(su->FormatColor(0xFF8000, buffer, 0), ResultFailed);
  EXPECT_EQ(buffer[0], kCanary);
  EXPECT_EQ(su->FormatColor(0xFF8000, nullptr, 9), ResultFailed);
}

// '.' and ',' both act as decimal separators, and later separators are skipped while digits
// continue the fraction, so "1.2.3" gives 1.23. Leading blanks and an 'e' stop the parse. A sign
// after digits stops it with result 1 and keeps the value read so far.
TEST_F(StringUtilTest, ParseFloat) {
  struct Row {
    const char* text;
    float value;
    int32_t expected;
  } rows[] = {
      {"1.5", 1.5f, 0},   {"-2,25", -2.25f, 0}, {"1.2.3", 1.23f, 0}, {".5", 0.5f, 0},    {"5e3", 5.0f, 0},
      {"abc", 0.0f, 0},   {"  5", 0.0f, 0},     {"1-2", 1.0f, 1},    {"+-3", -3.0f, 0},  {"12.5+", 12.5f, 1},
      {"", 0.0f, 0},      {"007", 7.0f, 0},     {"1,000.5", 1.0005f, 0},  // both are decimal separators
  };
  for (const Row& row : rows) {
    float out = 99.0f;
    EXPECT_EQ(su->ParseFloat(row.text, &out), row.expected) << row.text;
    // The value is checked even for rows that return 1.
    EXPECT_FLOAT_EQ(out, row.value) << row.text;
  }

  // Hundreds of digits: beyond the float range, and with zeros whose weight is infinite.
  std::string huge(400, '0');
  huge += "1";
  float out = 0.0f;
  // 400 leading zeros and then a 1 must give a number, not NaN.
  EXPECT_EQ(su->ParseFloat(huge.c_str(), &out), ResultOk);
  EXPECT_FALSE(std::isnan(out));
  huge[0] = '9';
  EXPECT_EQ(su->ParseFloat(huge.c_str(), &out), ResultOk);
  // With a leading 9 the value exceeds the float range and must come out as infinity.
  EXPECT_TRUE(std::isinf(out));

  out = 99.0f;
  // A null text succeeds and yields 0, while a null output pointer fails.
  EXPECT_EQ(su->ParseFloat(nullptr, &out), ResultOk);
  EXPECT_EQ(out, 0.0f);
  EXPECT_EQ(su->ParseFloat("1", nullptr), ResultFailed);
}

// Fixed-point text with up to six fraction digits, trailing zeros dropped and the point always
// kept, so 100 gives "100.". Values below the sixth place, and NaN, give "0.".
TEST_F(StringUtilTest, FormatFloat) {
  struct Row {
    float value;
    const char* text;
  } rows[] = {
      {1.5f, "1.5"},       {100.0f, "100."},  {0.0f, "0."},      {-2.25f, "-2.25"},
      {0.1f, "0.1"},       {123456.789f, "123456.789062"},        {9.5f, "9.5"},
      {10.0f, "10."},      {0.000001f, "0.000001"},               {0.0000001f, "0."},
      {-0.5f, "-0.5"},     {std::numeric_limits<float>::quiet_NaN(), "0."},
      // Past about 1e10 the divisor, divided down in floats, misses 1 by more than the epsilon;
      // the point must still follow the units digit.
      {1e20f, "100000000000000000000."},  {1e12f, "1000000000000."},
  };
  for (const Row& row : rows) {
    auto format = [&](char* buffer, int32_t length) { return su->FormatFloat(row.value, buffer, length); };
    EXPECT_EQ(Formatted(format, 48), row.text) << row.value;
  }

  // The widest values fit 48 bytes: sign, 39 integer digits, the point; infinities are clamped.
  char largest[64], clamped[64];
  std::memset(largest, kCanary, sizeof largest);
  su->FormatFloat(-FLT_MAX, largest, 48);
  EXPECT_EQ(largest[48], kCanary);
  ASSERT_NE(std::memchr(largest, '\0', 48), nullptr);
  EXPECT_EQ(std::strchr(largest, '.') - largest, 40) << largest;
  EXPECT_EQ(std::string(largest, 4), "-340") << largest;
  su->FormatFloat(-std::numeric_limits<float>::infinity(), clamped, 48);
  // Infinities print as the largest finite float: -inf as the -FLT_MAX text, and +inf as that text
  // without its sign.
  EXPECT_STREQ(clamped, largest);
  su->FormatFloat(std::numeric_limits<float>::infinity(), clamped, 48);
  EXPECT_STREQ(clamped, largest + 1);
}

// Output is cut to length - 1 bytes plus a NUL, e.g. 1.25 in 4 bytes gives "1.2", and a length of
// 1 gives the empty string.
TEST_F(StringUtilTest, FormatFloatCutsToTheBuffer) {
  struct Row {
    float value;
    int32_t length;
    const char* text;
  } rows[] = {
      {1.25f, 5, "1.25"},   // exactly enough
      {1.25f, 4, "1.2"},
      {1.5f, 2, "1"},
      {100.0f, 3, "10"},    // cut before the point: integer zeros stay
      {100.0f, 4, "100"},
      {-2.25f, 1, ""},
      {-2.25f, 2, "-"},
      {7.0f, 1, ""},
  };
  for (const Row& row : rows) {
    auto format = [&](char* buffer, int32_t length) { return su->FormatFloat(row.value, buffer, length); };
    EXPECT_EQ(Formatted(format, row.length), row.text) << row.value << " / " << row.length;
  }
  char buffer[2] = {kCanary, kCanary};
  // A zero length or a null buffer succeeds without writing anything.
  EXPECT_EQ(su->FormatFloat(1.0f, buffer, 0), ResultOk);
  EXPECT_EQ(buffer[0], kCanary);
  EXPECT_EQ(su->FormatFloat(1.0f, nullptr, 16), ResultOk);
}

// Bytes before the first digit are skipped, and a '-' directly before it makes the value negative,
// so "abc-12" gives -12. Parsing stops at the first non-digit after the digits, and values outside
// int32_t saturate. A non-null text always returns ResultOk.
TEST_F(StringUtilTest, ParseInt) {
  struct Row {
    const char* text;
    int32_t value;
  } rows[] = {
      {"123", 123},          {"abc-12", -12},       {"--5", -5},           {"12abc", 12},
      {"1 2", 1},            {"", 0},               {"-", 0},              {"-0", 0},
      {"2147483647", INT32_MAX},                    {"-2147483648", INT32_MIN},
      // Beyond the range the value saturates.
      {"2147483648", INT32_MAX},                    {"-2147483649", INT32_MIN},
      {"99999999999999999999", INT32_MAX},          {"x-99999999999999999999", INT32_MIN},
  };
  for (const Row& row : rows) {
    int32_t out = 77;
    EXPECT_EQ(su->ParseInt(row.text, &out), ResultOk) << row.text;
    EXPECT_EQ(out, row.value) << row.text;
  }
  int32_t out = 77;
  EXPECT_EQ(su->ParseInt(nullptr, &out), ResultOk);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(su->ParseInt("1", nullptr), ResultFailed);
}

// Digits are cut to length - 1 bytes plus a NUL, with the sign counting as a byte. INT32_MIN needs
// 12 bytes; with 11 it becomes "-214748364".
TEST_F(StringUtilTest, FormatInt) {
  struct Row {
    int32_t value;
    int32_t length;
    const char* text;
  } rows[] = {
      {-45, 16, "-45"},       {12345, 4, "123"},     {0, 16, "0"},          {7, 2, "7"},
      {INT32_MAX, 16, "2147483647"},                 {INT32_MIN, 16, "-2147483648"},
      {INT32_MIN, 12, "-2147483648"},                {INT32_MIN, 11, "-214748364"},
      {-45, 2, "-"},          {-45, 1, ""},          {5, 1, ""},
  };
  for (const Row& row : rows) {
    auto format = [&](char* buffer, int32_t length) { return su->FormatInt(row.value, buffer, length); };
    EXPECT_EQ(Formatted(format, row.length), row.text) << row.value << " / " << row.length;
  }
  char buffer[2] = {kCanary, kCanary};
  // As with FormatFloat, a zero length or a null buffer succeeds and writes nothing.
  EXPECT_EQ(su->FormatInt(5, buffer, 0), ResultOk);
  EXPECT_EQ(buffer[0], kCanary);
  EXPECT_EQ(su->FormatInt(5, nullptr, 16), ResultOk);
}
