/*
 * Tests for FileSystemIterator that build a small tree under a temporary folder, set a lister's
 * depth, folder level, hidden, include, suffix, collect and callback options, then run it and read
 * the collected Strings back. Make builds the tree, and Lister returns a lister aimed at that
 * folder with collecting on. Collected asks for the results of the last Run, and Walk reads them
 * and always hands the iterator back with ReleaseResults. The tests cover listing order, defaults,
 * a missing folder, callbacks that stop a folder, filters passed to GetResults, and a Run under
 * each failing allocation.
 */
#include <functional>
#include <string>
#include <vector>

#include "collections/ElementFilter.h"
#include "collections/Iterator.h"
#include "common/AllocationWalk.h"
#include "common/CoreTest.h"
#include "common/TempFolder.h"
#include "core/ElementBase.h"
#include "core/ElementRef.h"
#include "fs/FileSystemIterator.h"
#include "platform/WinApi.h"
#include "text/String.h"

using namespace ORV2;
using ORV2Test::ArmAllocationFailure;
using ORV2Test::CoreTest;
using ORV2Test::DisarmAllocationFailure;
using ORV2Test::TempFolder;
using ORV2Test::WalkAllocationFailures;

namespace {

using Names = std::vector<std::string>;

// The texts of the Strings an iterator walks, handed back afterwards.
Names Walk(FileSystemIterator* lister, Iterator* results) {
  Names names;
  for (results->First(); !results->IsAtEnd(); results->Next()) {
    // An entry with no element or a non-String element is still recorded as a placeholder, so a
    // wrong entry shows up as a mismatch instead of a bad cast.
    Element* element = EntryElement(results->GetCurrent());
    names.push_back(element != nullptr && element->GetType() == TypeString
                        ? static_cast<String*>(element)->GetText()
                        : std::string("<not a String>"));
  }
  // Released only after the loop, so each GetResults is matched by one ReleaseResults.
  lister->ReleaseResults(results);
  return names;
}

// What the last Run collected, in order.
Names Collected(FileSystemIterator* lister) {
  Iterator* results = lister->GetResults(nullptr);
  EXPECT_NE(results, nullptr);
  // A null iterator yields a placeholder name, so the expected-names check fails visibly instead
  // of Walk dereferencing null.
  return results == nullptr ? Names{"<no results>"} : Walk(lister, results);
}

class FileSystemIteratorTest : public CoreTest {
 protected:
  // Makes each item below the temporary folder: a name ending in '\' is a folder, any other a
  // small file. Names that begin with '.' are hidden (on Windows the attribute is set too).
  void Make(const Names& items) {
    ASSERT_TRUE(temp.Ok());
    for (const std::string& item : items) {
      std::string path = temp / item;
      // The trailing backslash only marks a folder; it is dropped before CreateDirectoryA is
      // called.
      if (item.back() == '\\') {
        path.pop_back();
        ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << item;
      } else {
        ASSERT_TRUE(ORV2Test::WriteWholeFile(path, "data of " + item)) << item;
      }
#ifdef _WIN32
      // path[slash + 1] is the first character of the leaf name, so "d\\.hd\\" tests ".hd" (the
      // trailing backslash is already gone).
      std::string::size_type slash = path.find_last_of('\\');
      if (path[slash + 1] == '.') {
        ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN)) << item;
      }
#endif
    }
  }

  ElementRef<FileSystemIterator> Lister(int32_t depth) {
    ElementRef<FileSystemIterator> lister = MakeElement<FileSystemIterator>();
    EXPECT_TRUE(lister);
    if (!lister) return lister;
    EXPECT_EQ(lister->SetFolder(temp.Path().c_str()), ResultOk);
    EXPECT_EQ(lister->SetMaxDepth(depth), ResultOk);
    // Without collecting, Run keeps no results and GetResults returns null.
    lister->SetCollect(1);
    return lister;
  }

  TempFolder temp;
};

// One tree, listed with different settings.
const Names kTree = {"a.txt", ".h.txt", "d\\", "d\\x.txt", "d\\e\\", "d\\e\\y.dll", "d\\.hd\\", "d\\.hd\\z.txt",
                     ".hf\\", ".hf\\w.txt", ".hf\\.in.txt", "k.DLL"};

// One row per lister setup. A null suffix means no filter, while an empty suffix keeps no files at
// all.
struct SettingsCase {
  const char* what;
  int32_t depth;
  int32_t folderLevel;
  uint8_t hidden, folders, files;
  const char* suffix;
  Names expected;
};

TEST_F(FileSystemIteratorTest, SettingsChooseWhatIsCollectedInListingOrder) {
  const int32_t all = FileSystemIterator::AllLevels;
  // Worked example: with depth 1, "d" is met with remaining depth 1 and "d\\e" with 0. Folder
  // level 1 therefore keeps "d" and drops "d\\e", and folder level 0 does the reverse.
  const SettingsCase cases[] = {
      {"defaults, depth 0", 0, -1, 0, 1, 1, nullptr, {"a.txt", "d\\", "k.DLL"}},
      // A folder comes after its contents, at its own place in the listing.
      {"all levels", all, -1, 0, 1, 1, nullptr, {"a.txt", "d\\e\\y.dll", "d\\e\\", "d\\x.txt", "d\\", "k.DLL"}},
      {"depth 1", 1, -1, 0, 1, 1, nullptr, {"a.txt", "d\\e\\", "d\\x.txt", "d\\", "k.DLL"}},
      // Only folders met with remaining depth 1 (directly in the start folder); files unaffected.
      {"folder level 1", 1, 1, 0, 1, 1, nullptr, {"a.txt", "d\\x.txt", "d\\", "k.DLL"}},
      {"folder level 0", 1, 0, 0, 1, 1, nullptr, {"a.txt", "d\\e\\", "d\\x.txt", "k.DLL"}},
      {"folders only", all, -1, 0, 1, 0, nullptr, {"d\\e\\", "d\\"}},
      {"files only", all, -1, 0, 0, 1, nullptr, {"a.txt", "d\\e\\y.dll", "d\\x.txt", "k.DLL"}},
      {"suffix filter", all, -1, 0, 1, 1, ".DLL", {"d\\e\\y.dll", "d\\e\\", "d\\", "k.DLL"}},
      {"empty suffix filter rejects every file", all, -1, 0, 1, 1, "", {"d\\e\\", "d\\"}},
      // Only hidden entries, and only hidden folders are entered.
      {"hidden", all, -1, 1, 1, 1, nullptr, {".h.txt", ".hf\\.in.txt", ".hf\\"}},
      {"negative depth lists the start folder", -5, -1, 0, 1, 1, nullptr, {"a.txt", "d\\", "k.DLL"}},
  };
  // The tree is built once, and every case uses a fresh lister over it.
  Make(kTree);
  for (const SettingsCase& c : cases) {
    ElementRef<FileSystemIterator> lister = Lister(c.depth);
    ASSERT_TRUE(lister);
    EXPECT_EQ(lister->SetFolderLevel(c.folderLevel), ResultOk);
    lister->SetHidden(c.hidden);
    lister->SetIncludeFolders(c.folders);
    lister->SetIncludeFiles(c.files);
    EXPECT_EQ(lister->SetSuffixFilter(c.suffix), ResultOk);
    EXPECT_EQ(lister->Run(0), ResultOk) << c.what;
    EXPECT_EQ(Collected(lister.Get()), c.expected) << c.what;
  }
}

TEST_F(FileSystemIteratorTest, SuffixFilterComparesTheEndOfTheNameIgnoringAsciiCase) {
  // "dll" is shorter than ".DLL" and "a.dlls" has a different ending, so only the names that end
  // in the suffix, in any case, match.
  Make({"kernel.dll", "X.Dll", "dll", "a.dlls", "b.dl"});
  ElementRef<FileSystemIterator> lister = Lister(0);
  ASSERT_TRUE(lister);
  ASSERT_EQ(lister->SetSuffixFilter(".DLL"), ResultOk);
  EXPECT_STREQ(lister->GetSuffixFilter(), ".DLL");
  ASSERT_EQ(lister->Run(0), ResultOk);
  EXPECT_EQ(Collected(lister.Get()), (Names{"kernel.dll", "X.Dll"}));

  ASSERT_EQ(lister->SetSuffixFilter(nullptr), ResultOk);
  EXPECT_EQ(lister->GetSuffixFilter(), nullptr);
  ASSERT_EQ(lister->Run(0), ResultOk);
  // With the filter cleared, every file comes back in listing order, which compares letters
  // upper-cased ("X.Dll" sorts after "kernel.dll").
  EXPECT_EQ(Collected(lister.Get()), (Names{"a.dlls", "b.dl", "dll", "kernel.dll", "X.Dll"}));
}

TEST_F(FileSystemIteratorTest, NewListerHasTheDocumentedDefaults) {
  ElementRef<FileSystemIterator> lister = MakeElement<FileSystemIterator>();
  ASSERT_TRUE(lister);
  EXPECT_EQ(lister->GetType(), 15u);
  EXPECT_EQ(lister->GetFolder(), nullptr);
  EXPECT_EQ(lister->GetSuffixFilter(), nullptr);
  EXPECT_EQ(lister->GetMaxDepth(), 2147483647);
  EXPECT_EQ(lister->GetFolderLevel(), -1);
  EXPECT_EQ(lister->GetHidden(), 0);
  EXPECT_EQ(lister->GetIncludeFolders(), 1);
  EXPECT_EQ(lister->GetIncludeFiles(), 1);
  EXPECT_EQ(lister->GetCollect(), 0);
  EXPECT_EQ(lister->GetFileCallback(), nullptr);
  EXPECT_EQ(lister->GetFolderCallback(), nullptr);
  EXPECT_EQ(lister->GetResults(nullptr), nullptr);  // no Run yet
  // The lister is not itself an Iterator; results are reached only through GetResults.
  EXPECT_EQ(lister->QueryInterface(InterfaceIterator), nullptr);
}

TEST_F(FileSystemIteratorTest, RunNeedsAFolderButAMissingOneListsNothing) {
  Make({"a.txt"});
  ElementRef<FileSystemIterator> lister = MakeElement<FileSystemIterator>();
  ASSERT_TRUE(lister);
  lister->SetCollect(1);
  // No folder has been set, so Run fails.
  EXPECT_EQ(lister->Run(0), ResultFailed);

  ASSERT_EQ(lister->SetFolder((temp / "missing\\").c_str()), ResultOk);
  EXPECT_EQ(lister->GetFolder(), temp / "missing\\");
  // A folder that is not there is no failure; the run just collects nothing.
  EXPECT_EQ(lister->Run(0), ResultOk);
  EXPECT_EQ(Collected(lister.Get()), Names{});

  // A second run starts from an empty result set.
  ASSERT_EQ(lister->SetFolder(temp.Path().c_str()), ResultOk);
  ASSERT_EQ(lister->Run(0), ResultOk);
  // Two runs in a row still leave one "a.txt", so results are replaced, not appended.
  ASSERT_EQ(lister->Run(0), ResultOk);
  EXPECT_EQ(Collected(lister.Get()), Names{"a.txt"});

  // A run that does not collect leaves no results behind.
  lister->SetCollect(0);
  ASSERT_EQ(lister->Run(0), ResultOk);
  EXPECT_EQ(lister->GetResults(nullptr), nullptr);
  lister->ReleaseResults(nullptr);  // nothing to hand back: harmless
}

TEST_F(FileSystemIteratorTest, CollectedFoldersEndWithABackslashWhateverTheStartFolderUsed) {
  Make({"d\\", "d\\x.txt"});
  ElementRef<FileSystemIterator> lister = MakeElement<FileSystemIterator>();
  ASSERT_TRUE(lister);
  std::string folder = temp.Path();
  // temp.Path() ends in a separator (the callback test appends names to it directly); here that
  // separator is swapped for '/'.
  folder.back() = '/';
  ASSERT_EQ(lister->SetFolder(folder.c_str()), ResultOk);
  lister->SetCollect(1);
  ASSERT_EQ(lister->Run(0), ResultOk);
  // Names in the results still use a backslash, as the start folder's separator is not carried
  // into them.
  EXPECT_EQ(Collected(lister.Get()), (Names{"d\\x.txt", "d\\"}));
}

// What the callbacks were called with.
std::vector<std::string> g_calls;

// Gets the full path and the argument given to Run.
int32_t RecordFile(const char* path, int32_t argument) {
  std::string text(path);
  g_calls.push_back("file " + text + " " + std::to_string(argument));
  // Ends the listing of the folder it was found in.
  return text.size() >= 5 && text.compare(text.size() - 5, 5, "x.txt") == 0 ? 7 : 0;
}

int32_t RecordFolder(const char* path, int32_t argument) {
  g_calls.push_back("folder " + std::string(path) + " " + std::to_string(argument));
  return 0;
}

TEST_F(FileSystemIteratorTest, CallbackEndsOnlyTheListingOfItsFolder) {
  Make({"a.txt", "d\\", "d\\x.txt", "d\\y.txt", "e.txt"});
  ElementRef<FileSystemIterator> lister = Lister(FileSystemIterator::AllLevels);
  ASSERT_TRUE(lister);
  ASSERT_EQ(lister->SetFileCallback(RecordFile), ResultOk);
  ASSERT_EQ(lister->SetFolderCallback(RecordFolder), ResultOk);
  EXPECT_EQ(lister->GetFileCallback(), &RecordFile);
  EXPECT_EQ(lister->GetFolderCallback(), &RecordFolder);
  g_calls.clear();
  EXPECT_EQ(lister->Run(42), ResultOk);
  const std::string& t = temp.Path();
  EXPECT_EQ(g_calls, (Names{"file " + t + "a.txt 42", "file " + t + "d\\x.txt 42", "folder " + t + "d\\ 42",
                            "file " + t + "e.txt 42"}));
  // An entry is collected before its callback runs.
  EXPECT_EQ(Collected(lister.Get()), (Names{"a.txt", "d\\x.txt", "d\\", "e.txt"}));
}

// Removes the folder "gone" next to the file it is called for, so that the listing meets a
// subfolder that is no longer there when it comes to enter it.
std::string g_doomed;

// Runs for each file, but only the first call (for "a.txt") removes "gone", because the name is
// cleared right after.
int32_t RemoveDoomedFolder(const char*, int32_t) {
  if (!g_doomed.empty()) RemoveDirectoryA(g_doomed.c_str());
  g_doomed.clear();
  return 0;
}

TEST_F(FileSystemIteratorTest, SubfolderThatCannotBeListedFailsTheRun) {
  Make({"a.txt", "gone\\", "z.txt"});
  ElementRef<FileSystemIterator> lister = Lister(FileSystemIterator::AllLevels);
  ASSERT_TRUE(lister);
  ASSERT_EQ(lister->SetFileCallback(RemoveDoomedFolder), ResultOk);
  g_doomed = temp / "gone";
  // The lister then fails to enter "gone" and stops, so "z.txt" is never collected.
  EXPECT_EQ(lister->Run(0), ResultFailed);
  // What was collected before the failure stays collected.
  EXPECT_EQ(Collected(lister.Get()), Names{"a.txt"});
}

// Keeps the entries whose text ends with a backslash; counts the filters alive.
int g_filtersAlive = 0;

// The private destructor means the filter is destroyed only through its reference count, and
// g_filtersAlive shows when that happens.
class FolderFilter : public ElementBase<ElementFilter> {
 public:
  FolderFilter() { ++g_filtersAlive; }
  uint32_t GetType() override { return 1000; }
  int32_t Check(Entry entry) override {
    String* text = static_cast<String*>(EntryElement(entry));
    std::string s = text->GetText();
    // Returns 0 for a folder name (ending in a backslash) and 1 for anything else; the kept
    // results show that 0 keeps an entry.
    return !s.empty() && s.back() == '\\' ? 0 : 1;
  }

 private:
  ~FolderFilter() override { --g_filtersAlive; }
};

TEST_F(FileSystemIteratorTest, FilteredResultsKeepWhatTheFilterKeepsAndConsumeTheFilter) {
  Make({"a.txt", "d\\", "d\\x.txt", "e\\"});
  ElementRef<FileSystemIterator> lister = Lister(FileSystemIterator::AllLevels);
  ASSERT_TRUE(lister);
  ASSERT_EQ(lister->Run(0), ResultOk);

  // The new filter is handed to GetResults, and the caller keeps no reference to it.
  Iterator* folders = lister->GetResults(new (std::nothrow) FolderFilter());
  // The count is already back to 0 while the filtered iterator is still alive, so the filter is
  // released inside GetResults.
  EXPECT_EQ(g_filtersAlive, 0);
  ASSERT_NE(folders, nullptr);
  EXPECT_EQ(Walk(lister.Get(), folders), (Names{"d\\", "e\\"}));
  // The unfiltered view is unchanged.
  EXPECT_EQ(Collected(lister.Get()), (Names{"a.txt", "d\\x.txt", "d\\", "e\\"}));

  // Without results the filter is still consumed.
  lister->SetCollect(0);
  ASSERT_EQ(lister->Run(0), ResultOk);
  // A filter handed over when there are no results is released all the same.
  EXPECT_EQ(lister->GetResults(new (std::nothrow) FolderFilter()), nullptr);
  EXPECT_EQ(g_filtersAlive, 0);
}

TEST_F(FileSystemIteratorTest, RunUnderEveryAllocationFailureFailsOrCollectsEverything) {
  Make({"a.txt", "d\\", "d\\x.txt", "d\\e\\", "d\\e\\y.txt", "k.txt"});
  const Names expected = {"a.txt", "d\\e\\y.txt", "d\\e\\", "d\\x.txt", "d\\", "k.txt"};
  // n picks which allocation fails. The lambda returns whether that failure fired, and the walk's
  // count must be above zero.
  int allocations = WalkAllocationFailures([&](int n) {
    ElementRef<FileSystemIterator> lister = Lister(FileSystemIterator::AllLevels);
    if (!lister) return false;
    ArmAllocationFailure(n);
    Result result = lister->Run(0);
    // Disarmed before GetResults, so only allocations made by Run are made to fail.
    bool fired = DisarmAllocationFailure();
    Iterator* results = lister->GetResults(nullptr);
    // When the failure never fired, the run must succeed with results.
    if (!fired) {
      EXPECT_EQ(result, ResultOk);
      EXPECT_NE(results, nullptr);
    } else if (result == ResultOk) {
      // The one silent case: no container for the results, which GetResults reports as null.
      EXPECT_EQ(results, nullptr) << "allocation " << n;
    } else {
      EXPECT_EQ(result, ResultFailed);
    }
    if (results != nullptr) {
      Names names = Walk(lister.Get(), results);
      // A failed run may still leave partial results; they are walked and released but not
      // compared.
      if (result == ResultOk) {
        EXPECT_EQ(names, expected) << "allocation " << n;
      }
    }
    return fired;
  });
  EXPECT_GT(allocations, 0);
}

}  // namespace
