// Listings: FindFirstFileA/FindNextFileA order, attributes, wildcards and errors. The same tests run
// on our Linux layer and, under Wine, on the Windows API.
#include <string>
#include <vector>

#include "PlatformTest.h"

namespace ORV2Test {
namespace {

// Checks what directory searches return in a folder the fixture fills through Make and MakeFolder:
// the names, their order, their attributes, sizes and times, and the error codes. List runs
// FindFirstFileA and then FindNextFileA until it fails. It collects each name, and each full entry
// if the caller asks for them. It then checks how a search must end: ERROR_NO_MORE_FILES, a
// further FindNextFileA that still fails, and a FindClose that succeeds. When the first call finds
// nothing, List returns an empty vector and passes the error code out through the optional
// pointer.
class ListingTest : public PlatformTest {
 protected:
  // The names a search finds, in its order; empty with the error in `error` when it finds none.
  std::vector<std::string> List(const std::string& pattern, DWORD* error = nullptr,
                                std::vector<WIN32_FIND_DATAA>* entries = nullptr) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    // Cleared first so that the code read on failure comes from this search and not from an
    // earlier call.
    SetLastError(0);
    HANDLE search = FindFirstFileA(At(pattern).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
      if (error != nullptr) *error = GetLastError();
      return names;
    }
    // A do-while loop, because FindFirstFileA has already filled entry with the first match.
    do {
      names.push_back(entry.cFileName);
      if (entries != nullptr) entries->push_back(entry);
    } while (FindNextFileA(search, &entry));
    // The loop ends only when FindNextFileA fails, so the search must have failed because it was
    // exhausted and not for some other reason.
    EXPECT_EQ(ERROR_NO_MORE_FILES, GetLastError());
    EXPECT_FALSE(FindNextFileA(search, &entry));
    EXPECT_TRUE(FindClose(search));
    return names;
  }
};

using Names = std::vector<std::string>;

// Upper-casing gives ".HIDDEN" < "A" < "A1" < "B" < "SUB" < "Z" < "_X", because '.' (0x2E) sorts
// before 'A' and '_' (0x5F) sorts after 'Z' (0x5A).
TEST_F(ListingTest, EntriesComeDotsFirstThenByUpperCasedName) {
  for (const char* name : {"b", "A", "_x", "a1", ".hidden", "Z"}) Make(name, "12345");
  MakeFolder("sub");
  std::vector<WIN32_FIND_DATAA> entries;
  EXPECT_EQ((Names{".", "..", ".hidden", "A", "a1", "b", "sub", "Z", "_x"}), List("*.*", nullptr, &entries));
  ASSERT_EQ(9u, entries.size());
  EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, entries[0].dwFileAttributes);
  EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, entries[1].dwFileAttributes);
  // Names that begin with a dot are hidden, as Wine shows them.
  EXPECT_EQ(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, entries[2].dwFileAttributes);
  // Index 3 is "A", which was made with the five bytes "12345".
  EXPECT_EQ(FILE_ATTRIBUTE_ARCHIVE, entries[3].dwFileAttributes);
  EXPECT_EQ(5u, entries[3].nFileSizeLow);
  EXPECT_EQ(0u, entries[3].nFileSizeHigh);
  // Only checks that a time was filled in, not its value.
  EXPECT_NE(0u, entries[3].ftLastWriteTime.dwHighDateTime);
  // Index 6 is "sub".
  EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, entries[6].dwFileAttributes);
}

TEST_F(ListingTest, AnEmptyFolderHoldsOnlyItsDots) {
  MakeFolder("empty");
  EXPECT_EQ((Names{".", ".."}), List("empty\\*.*"));
  EXPECT_EQ((Names{".", ".."}), List("empty\\*"));
  DWORD error = 0;
  // When a folder exists but nothing in it matches, the error is ERROR_FILE_NOT_FOUND, not
  // ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(Names{}, List("empty\\*.txt", &error));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, error);
}

TEST_F(ListingTest, WildcardsMatchTheLastComponentWithoutRegardToCase) {
  for (const char* name : {"a.txt", "b.TXT", "readme", "x.tar.gz", "ab"}) Make(name);
  struct Case {
    const char* pattern;
    Names names;
  } cases[] = {
      {"*.txt", {"a.txt", "b.TXT"}},
      {"*.*", {".", "..", "a.txt", "ab", "b.TXT", "readme", "x.tar.gz"}},  // also names without a dot
      {"*", {".", "..", "a.txt", "ab", "b.TXT", "readme", "x.tar.gz"}},
      {"A*", {"a.txt", "ab"}},
      {"?b", {"ab"}},
      {"*.gz", {"x.tar.gz"}},
      {"*.TAR.*", {"x.tar.gz"}},
      {"READ*", {"readme"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.names, List(c.pattern)) << c.pattern;
}

TEST_F(ListingTest, ANameWithoutWildcardsFindsThatEntryAsItIsSpelledOnDisk) {
  Make("ReadMe.txt", "abc");
  MakeFolder("Sub");
  std::vector<WIN32_FIND_DATAA> entries;
  // The same entries vector collects from both calls, so index 0 comes from this search and index
  // 1 from the next.
  EXPECT_EQ(Names{"ReadMe.txt"}, List("README.TXT", nullptr, &entries));
  EXPECT_EQ(Names{"Sub"}, List("sub", nullptr, &entries));
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ(3u, entries[0].nFileSizeLow);
  EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, entries[1].dwFileAttributes);
}

TEST_F(ListingTest, MissingEntriesAndFoldersAreToldApart) {
  Make("f.txt");
  struct Case {
    const char* pattern;
    DWORD error;
  } cases[] = {
      {"missing.txt", ERROR_FILE_NOT_FOUND},
      {"*.zip", ERROR_FILE_NOT_FOUND},
      {"missing\\*.*", ERROR_PATH_NOT_FOUND},
      {"missing\\f.txt", ERROR_PATH_NOT_FOUND},
  };
  // A missing folder anywhere in the path gives ERROR_PATH_NOT_FOUND, while a missing last
  // component gives ERROR_FILE_NOT_FOUND.
  for (const Case& c : cases) {
    // Reset for each case, so that a search which wrongly succeeds leaves 0 and fails the
    // comparison.
    DWORD error = 0;
    EXPECT_EQ(Names{}, List(c.pattern, &error)) << c.pattern;
    EXPECT_EQ(c.error, error) << c.pattern;
  }
}

}  // namespace
}  // namespace ORV2Test
