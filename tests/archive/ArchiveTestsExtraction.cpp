// Extraction into folders that others can fill: links, hard links, files in use, interrupted
// writes, overlapping frames and the folders a failing entry made.
#include <algorithm>
#include <string>
#include <vector>

#include "ArchiveTestsSupport.h"
#include "archive/Archive.h"
#include "common/Links.h"
#include "fs/PathSafety.h"
#include "fs/ReplaceFile.h"
#include "platform/WinApi.h"
#include "stream/Stream.h"

using namespace ORV2;
using namespace ArchiveTestSupport;
using ORV2Test::NamesIn;

namespace {

const Bytes kA = BytesOf("new contents of a");
const Bytes kB = Noise(2500, 3);
const Bytes kOld = BytesOf("what lay outside before");

class ArchiveExtractionTest : public ArchiveFixture {
 protected:
  bool IsLink(const std::string& path) const {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  }
};

// A link to a folder elsewhere, sitting below the target folder, is never written through: the
// entry fails and nothing lands outside. The target folder itself is trusted as given.
TEST_F(ArchiveExtractionTest, LinksBelowTheTargetFolderAreNotFollowed) {
  MakeFolder(Path("outside"));
  MakeFolder(Path("target\\sub"));
  if (!MakeSymbolicLink(Path("target\\link"), Path("outside"), true)) GTEST_SKIP() << "no symbolic links here";
  ASSERT_TRUE(MakeSymbolicLink(Path("target\\sub\\deep"), Path("outside"), true));
  EXPECT_TRUE(IsLink(Path("target\\link")));
  struct Case {
    const char* name;
  } cases[] = {{"P\\link\\x.txt"}, {"P\\LINK\\made\\x.txt"}, {"P\\sub\\deep\\x.txt"}, {"P\\sub\\deep\\made\\x.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElementRef<Archive> archive = OpenBytes(ArchiveBytes({{c.name, PacFrame(kA)}, {"P\\after.txt", PacFrame(kB)}}));
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->ExtractFolder(Path("target").c_str(), "P\\"), ResultFailed);
    EXPECT_TRUE(NamesIn(Path("outside\\")).empty());
    EXPECT_FALSE(Exists(Path("target\\after.txt")));
  }
  // Through a link the caller names, extraction goes where the caller meant.
  ASSERT_TRUE(MakeSymbolicLink(Path("via"), Path("target"), true));
  ElementRef<Archive> archive = OpenBytes(ArchiveBytes({{"P\\sub\\ok.txt", PacFrame(kA)}}));
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->ExtractFolder(Path("via").c_str(), "P\\"), ResultOk);
  EXPECT_EQ(ReadFile(Path("target\\sub\\ok.txt")), kA);
  EXPECT_TRUE(NamesIn(Path("outside\\")).empty());
  EXPECT_TRUE(ORV2Test::RemoveLink(Path("via")));
}

// A target that is a link, or a file with another name elsewhere, gets a file of its own: what the
// link led to, and the other name, keep what they held.
TEST_F(ArchiveExtractionTest, TargetsThatAreLinksOrHardLinksAreReplacedNotWrittenThrough) {
  MakeFolder(Path("target"));
  WriteFile(Path("outside.txt"), kOld);
  WriteFile(Path("other.txt"), kOld);
  bool links = MakeSymbolicLink(Path("target\\a.txt"), Path("outside.txt"), false);
  if (links) {
    ASSERT_TRUE(MakeSymbolicLink(Path("target\\c.txt"), Path("outside.txt"), false));
  }
  if (!MakeHardLink(Path("target\\b.txt"), Path("other.txt"))) GTEST_SKIP() << "no hard links here";
  ElementRef<Archive> archive =
      OpenBytes(ArchiveBytes({{"a.txt", PacFrame(kA)}, {"b.txt", PacFrame(kB)}, {"c.txt", PacFrame(kB)}}));
  ASSERT_TRUE(archive);
  if (links) {
    EXPECT_EQ(archive->ExtractFolder(Path("target").c_str(), nullptr), ResultOk);
    EXPECT_EQ(ReadFile(Path("target\\a.txt")), kA);
    EXPECT_FALSE(IsLink(Path("target\\a.txt")));
    EXPECT_EQ(archive->ExtractFile(Path("target\\c.txt").c_str(), "a.txt"), ResultOk);
    EXPECT_EQ(ReadFile(Path("target\\c.txt")), kA);
    EXPECT_EQ(ReadFile(Path("outside.txt")), kOld);
  } else {
    EXPECT_EQ(archive->ExtractFile(Path("target\\b.txt").c_str(), "b.txt"), ResultOk);
  }
  EXPECT_EQ(ReadFile(Path("target\\b.txt")), kB);
  EXPECT_EQ(ReadFile(Path("other.txt")), kOld);
  if (!links) GTEST_SKIP() << "no symbolic links here: only the hard link was tried";
}

// Entries are written beside their targets and moved over them whole: a failing entry leaves the
// old file as it was and nothing beside it, and a replaced file is wholly new.
TEST_F(ArchiveExtractionTest, TargetsAreWhollyOldOrWhollyNew) {
  Bytes damaged = PacFrame(kB);
  damaged[damaged.size() / 2] ^= 0x55;
  Bytes longer = Noise(9000, 5);
  MakeFolder(Path("t"));
  WriteFile(Path("t\\good"), longer);
  WriteFile(Path("t\\bad"), longer);
  ElementRef<Archive> archive = OpenBytes(ArchiveBytes({{"good", PacFrame(kA)}, {"bad", damaged}}));
  ASSERT_TRUE(archive);
  // The folder's entries change together: good is written beside its target, but bad fails before
  // anything is moved in, so good keeps its old contents too.
  EXPECT_EQ(archive->ExtractFolder(Path("t").c_str(), nullptr), ResultFailed);
  EXPECT_EQ(ReadFile(Path("t\\good")), longer);
  EXPECT_EQ(ReadFile(Path("t\\bad")), longer);
  EXPECT_EQ(archive->ExtractFile(Path("t\\bad").c_str(), "bad"), ResultFailed);
  EXPECT_EQ(ReadFile(Path("t\\bad")), longer);
  EXPECT_EQ(NamesIn(Path("t\\")), (std::vector<std::string>{"bad", "good"}));
  EXPECT_EQ(archive->ExtractFile(Path("t\\good").c_str(), "good"), ResultOk);
  EXPECT_EQ(ReadFile(Path("t\\good")), kA);
}

// What an interrupted run left beside a target: a leftover that nobody holds is removed and its
// name used; held ones are passed over, however many there are.
TEST_F(ArchiveExtractionTest, LeftoversBesideATargetNeverBlockIt) {
  MakeFolder(Path("t"));
  ElementRef<Archive> archive = OpenBytes(ArchiveBytes({{"good", PacFrame(kA)}}));
  ASSERT_TRUE(archive);
  WriteFile(Path("t\\good.orv-new"), kOld);
  EXPECT_EQ(archive->ExtractFolder(Path("t").c_str(), nullptr), ResultOk);
  EXPECT_EQ(ReadFile(Path("t\\good")), kA);
  EXPECT_EQ(NamesIn(Path("t\\")), std::vector<std::string>{"good"});

  // Twenty leftovers held open by a process that lets nobody delete them.
  std::vector<HANDLE> held;
  std::vector<std::string> names = {"good"};
  for (int n = 0; n < 20; ++n) {
    std::string name = n == 0 ? "good.orv-new" : "good.orv-new" + std::to_string(n);
    WriteFile(Path("t\\" + name), kOld);
    HANDLE file = CreateFileA(Path("t\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
    held.push_back(file);
    names.push_back(name);
  }
  WriteFile(Path("t\\good"), kOld);
  EXPECT_EQ(archive->ExtractFile(Path("t\\good").c_str(), "good"), ResultOk);
  EXPECT_EQ(ReadFile(Path("t\\good")), kA);
  for (HANDLE file : held) CloseHandle(file);
  std::vector<std::string> left = NamesIn(Path("t\\"));
  std::sort(left.begin(), left.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(left, names);
  for (std::size_t i = 1; i < names.size(); ++i) EXPECT_EQ(ReadFile(Path("t\\" + names[i])), kOld) << names[i];
}

// Tells which leftovers an extraction left because something holds them.
class HeldNames : public HeldLeftovers {
 public:
  void Held(const char* path, uint32_t error) override {
    names.push_back(path);
    errors.push_back(error);
  }
  std::vector<std::string> names;
  std::vector<uint32_t> errors;
};

// Why the last extraction failed stays with the archive: the file the cause lies in (the target,
// or the entry that cannot be read), the engine's words and Windows' error; a success forgets it.
TEST_F(ArchiveExtractionTest, TheLastFailureSaysWhereAndWhy) {
  Bytes damaged = PacFrame(kB);
  damaged[damaged.size() / 2] ^= 0x55;
  MakeFolder(Path("t"));
  WriteFile(Path("t\\held"), kOld);
  ElementRef<Archive> archive = OpenBytes(ArchiveBytes({{"A\\bad", damaged}, {"B\\held", PacFrame(kA)}}));
  ASSERT_TRUE(archive);
  ArchiveFailure failure;
  EXPECT_EQ(archive->GetLastFailure(&failure), ResultFailed);
  HANDLE reader = CreateFileA(Path("t\\held").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  struct Case {
    const char* name;
    // ExtractFolder with prefix (its folder) into t, else ExtractFile of prefix + name to t\name.
    bool folder;
    const char* prefix;
    const char* entry;
    std::string file;
    std::string text;
    uint32_t error;
  };
  const std::vector<Case> cases = {
      {"a damaged entry, one file", false, "A\\", "bad", "A\\bad", "", 0},
      {"a damaged entry in a folder", true, "A\\", "bad", "A\\bad", "", 0},
      {"a held target, one file", false, "B\\", "held", Path("t\\held"), "cannot be opened for writing",
       ERROR_SHARING_VIOLATION},
      {"a held target in a folder", true, "B\\", "held", Path("t\\held"), "cannot be opened for writing",
       ERROR_SHARING_VIOLATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result result = c.folder ? archive->ExtractFolder(Path("t").c_str(), c.prefix)
                             : archive->ExtractFile(Path("t\\" + std::string(c.entry)).c_str(),
                                                    (std::string(c.prefix) + c.entry).c_str());
    EXPECT_EQ(result, ResultFailed);
    failure = ArchiveFailure();
    ASSERT_EQ(archive->GetLastFailure(&failure), ResultOk);
    ASSERT_NE(failure.file, nullptr);
    EXPECT_EQ(std::string(failure.file), c.file);
    ASSERT_NE(failure.text, nullptr);
    if (c.text.empty()) {
      EXPECT_STRNE(failure.text, "");
    } else {
      EXPECT_EQ(std::string(failure.text), c.text);
    }
    EXPECT_EQ(failure.error, c.error);
    EXPECT_EQ(failure.link, nullptr);
  }
  CloseHandle(reader);
  EXPECT_EQ(archive->ExtractFolder(Path("t").c_str(), "B\\"), ResultOk);
  EXPECT_EQ(ReadFile(Path("t\\held")), kA);
  EXPECT_EQ(archive->GetLastFailure(&failure), ResultFailed);
}

// Every leftover of an earlier run that nobody holds goes when its target is written, whatever
// its number and the case of its name; names that only look alike stay. A held one stays and is
// told, and its name is passed over: a stale numbered leftover beside it never takes the
// target's place.
TEST_F(ArchiveExtractionTest, EveryStaleLeftoverGoesWhenItsTargetIsWritten) {
  std::vector<std::string> many = {"good.orv-new", "good.orv-new27", "GOOD.ORV-NEW3", "good.orv-new007"};
  for (int n = 1; n < 16; ++n) {
    if (n != 3 && n != 7) many.push_back("good.orv-new" + std::to_string(n));
  }
  struct Case {
    const char* name;
    std::vector<std::string> stale;
    // Files that stay; with held, the first is held open while the target is written.
    std::vector<std::string> kept;
    std::vector<std::string> keptFolders;
    bool held;
  };
  const std::vector<Case> cases = {
      {"many stale leftovers", many, {}, {}, false},
      {"names that only look alike",
       {"good.orv-new"},
       {"good.orv-newest", "good.orv-new1.txt", "other.orv-new", "good.orv-new-2", "goodorv-new", "good.orv-ne"},
       {"good.orv-new2"},
       false},
      {"a held leftover beside a stale one", {"good.orv-new1", "good.orv-new2"}, {"good.orv-new"}, {}, true},
  };
  ElementRef<Archive> archive = OpenBytes(ArchiveBytes({{"good", PacFrame(kB)}}));
  ASSERT_TRUE(archive);
  HeldNames told;
  ASSERT_EQ(archive->SetHeldLeftovers(&told), ResultOk);
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = "t" + std::to_string(index++) + "\\";
    MakeFolder(Path(folder));
    WriteFile(Path(folder + "good"), kOld);
    for (const std::string& name : c.stale) WriteFile(Path(folder + name), kOld);
    for (const std::string& name : c.kept) WriteFile(Path(folder + name), kOld);
    for (const std::string& name : c.keptFolders) MakeFolder(Path(folder + name));
    HANDLE file = INVALID_HANDLE_VALUE;
    if (c.held) {
      file = CreateFileA(Path(folder + c.kept[0]).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(file, INVALID_HANDLE_VALUE);
    }
    told.names.clear();
    told.errors.clear();
    EXPECT_EQ(archive->ExtractFile(Path(folder + "good").c_str(), "good"), ResultOk);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    EXPECT_EQ(ReadFile(Path(folder + "good")), kB);
    std::vector<std::string> expected = c.kept;
    expected.insert(expected.end(), c.keptFolders.begin(), c.keptFolders.end());
    expected.push_back("good");
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> left = NamesIn(Path(folder));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, expected);
    for (const std::string& name : c.kept) EXPECT_EQ(ReadFile(Path(folder + name)), kOld) << name;
    if (c.held) {
      EXPECT_EQ(told.names, std::vector<std::string>{Path(folder + c.kept[0])});
      EXPECT_EQ(told.errors, std::vector<uint32_t>{ERROR_SHARING_VIOLATION});
    } else {
      EXPECT_EQ(told.names, std::vector<std::string>{});
    }
  }
}

// The link check with the trust starting above the target: every folder from the trusted one down
// to a file is looked at; the trusted folder itself is not, and the file's own name only when the
// last name is checked.
TEST_F(ArchiveExtractionTest, NoLinkBelowTheTrustedFolder) {
  MakeFolder(Path("outside"));
  MakeFolder(Path("base\\a\\b"));
  WriteFile(Path("base\\file"), kOld);
  if (!ORV2Test::MakeFolderLink(Path("base\\link"), Path("outside"))) GTEST_SKIP() << "no links here";
  ASSERT_TRUE(ORV2Test::MakeFolderLink(Path("base\\a\\deep"), Path("outside")));
  struct Case {
    const char* trusted;
    const char* path;
    Result result;
    // With the last name checked too (the same but for a link at the last name).
    Result lastChecked;
  } cases[] = {
      {"base\\", "base\\a\\b\\x.dll", ResultOk, ResultOk},
      {"base", "base\\a\\b\\", ResultOk, ResultOk},
      {"BASE\\", "base\\A\\x.dll", ResultOk, ResultOk},
      {"base\\", "base\\missing\\link\\x.dll", ResultOk, ResultOk},
      {"base\\", "base\\link", ResultOk, ResultFailed},
      {"base\\", "base\\a\\deep", ResultOk, ResultFailed},
      {"base\\", "base\\file", ResultOk, ResultOk},
      {"base\\link\\", "base\\link\\x.dll", ResultOk, ResultOk},
      {"base\\", "base\\link\\x.dll", ResultFailed, ResultFailed},
      {"base\\", "base\\LINK\\", ResultFailed, ResultFailed},
      {"base\\", "base\\a\\deep\\b\\x.dll", ResultFailed, ResultFailed},
      {"base\\", "base\\file\\x.dll", ResultFailed, ResultFailed},
      {"base\\", "base\\a\\..\\link\\x.dll", ResultFailed, ResultFailed},
      // ".." that climbs out of the trusted folder with no link on the way.
      {"base\\a\\b\\", "base\\a\\b\\..\\x.dll", ResultFailed, ResultFailed},
      {"base\\", "base\\.\\x.dll", ResultFailed, ResultFailed},
      {"base\\a", "base\\ab\\x.dll", ResultFailed, ResultFailed},
      {"base\\a\\", "base\\x.dll", ResultFailed, ResultFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.trusted) + " | " + c.path);
    const LastName lasts[] = {LastName::NotChecked, LastName::Checked};
    for (LastName last : lasts) {
      FileCause cause;
      Result expected = last == LastName::Checked ? c.lastChecked : c.result;
      EXPECT_EQ(CheckNoLinkBelow(Path(c.trusted).c_str(), Path(c.path).c_str(), last, &cause), expected);
      if (expected != ResultOk) {
        EXPECT_NE(cause.text, nullptr);
        EXPECT_TRUE(cause.inTarget);
      }
    }
  }
  EXPECT_TRUE(ORV2Test::RemoveLink(Path("base\\link")));
  EXPECT_TRUE(ORV2Test::RemoveLink(Path("base\\a\\deep")));
}

// The Archive element told its trusted folder: a link anywhere from there to a file fails the
// extraction, and nothing lands in the link's target; without links the missing folders are made.
TEST_F(ArchiveExtractionTest, ExtractionTrustsOnlyTheFolderItIsTold) {
  MakeFolder(Path("outside"));
  MakeFolder(Path("base"));
  const std::string target = Path("base\\one\\two\\");
  ElementRef<Archive> archive = OpenBytes(ArchiveBytes({{"P\\sub\\x.txt", PacFrame(kA)}, {"P\\y.txt", PacFrame(kB)}}));
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->SetTrustedFolder(Path("base\\").c_str()), ResultOk);
  EXPECT_EQ(archive->ExtractFolder(target.c_str(), "P\\"), ResultOk);
  EXPECT_EQ(ReadFile(target + "sub\\x.txt"), kA);
  EXPECT_EQ(ReadFile(target + "y.txt"), kB);
  // A target folder outside the trusted one is refused.
  EXPECT_EQ(archive->ExtractFolder(Path("outside\\").c_str(), "P\\"), ResultFailed);
  EXPECT_TRUE(NamesIn(Path("outside\\")).empty());
  // Trusting nothing again: the target folder is trusted as given, as before.
  ASSERT_EQ(archive->SetTrustedFolder(nullptr), ResultOk);
  EXPECT_EQ(archive->ExtractFolder(Path("outside\\").c_str(), "P\\"), ResultOk);
  EXPECT_EQ(ReadFile(Path("outside\\y.txt")), kB);
  RemoveAll(Path("outside\\"));
  MakeFolder(Path("outside"));
  ASSERT_EQ(archive->SetTrustedFolder(Path("base\\").c_str()), ResultOk);

  for (const char* link : {"base\\one", "base\\one\\two", "base\\one\\two\\sub"}) {
    SCOPED_TRACE(link);
    RemoveAll(Path("base\\one"));
    std::string linkPath = Path(link);
    std::string above = linkPath.substr(0, linkPath.rfind('\\'));
    if (above != Path("base")) MakeFolder(above);
    if (!ORV2Test::MakeFolderLink(linkPath, Path("outside"))) GTEST_SKIP() << "no links here";
    // Each failure names the file and the folder that is the link.
    EXPECT_EQ(archive->ExtractFolder(target.c_str(), "P\\"), ResultFailed);
    ArchiveFailure failure;
    ASSERT_EQ(archive->GetLastFailure(&failure), ResultOk);
    EXPECT_EQ(std::string(failure.file != nullptr ? failure.file : ""), target + "sub\\x.txt");
    EXPECT_EQ(std::string(failure.link != nullptr ? failure.link : ""), linkPath);
    EXPECT_EQ(archive->ExtractFile((target + "sub\\x.txt").c_str(), "P\\sub\\x.txt"), ResultFailed);
    ASSERT_EQ(archive->GetLastFailure(&failure), ResultOk);
    EXPECT_EQ(std::string(failure.link != nullptr ? failure.link : ""), linkPath);
    EXPECT_EQ(NamesIn(Path("outside\\")), std::vector<std::string>{});
    EXPECT_TRUE(ORV2Test::RemoveLink(linkPath));
  }
}

// An entry that fails takes the folders it made with it; folders that were there stay.
TEST_F(ArchiveExtractionTest, AFailingEntryLeavesNoFoldersItMade) {
  // A name too long for any file system, below folders that can be made.
  std::string tooLong(300, 'n');
  MakeFolder(Path("t\\kept"));
  for (const char* folders : {"new1\\new2\\", "kept\\new3\\"}) {
    SCOPED_TRACE(folders);
    ElementRef<Archive> archive =
        OpenBytes(ArchiveBytes({{"P\\ok\\a.txt", PacFrame(kA)}, {std::string("P\\") + folders + tooLong, PacFrame(kA)}}));
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->ExtractFolder(Path("t").c_str(), "P\\"), ResultFailed);
    // The entry before it, written beside its target, is not moved in and leaves no file; the
    // folder made for it stays (empty).
    EXPECT_EQ(NamesIn(Path("t\\")), (std::vector<std::string>{"kept", "ok"}));
    EXPECT_TRUE(NamesIn(Path("t\\ok\\")).empty());
    EXPECT_TRUE(NamesIn(Path("t\\kept\\")).empty());
  }
}

// Frames that overlap are damage: entries sharing one frame (or part of one) could claim far more
// than the file holds. Each such entry fails; an entry with a frame of its own still opens.
TEST_F(ArchiveExtractionTest, EntriesWhoseFramesOverlapFail) {
  Bytes shared = PacFrame(kB);
  Bytes own = PacFrame(kA);
  uint32_t size = static_cast<uint32_t>(shared.size());
  // Header and table: four records of one-letter names (12 bytes each), then the two frames. a and
  // b share the first frame, d lies inside it, c has the second to itself.
  uint32_t first = 20 + 4 * 12;
  Bytes file = {'O', 'R', 'V', 1, 1, 0, 0, 0x5C, 'R', 'A', 'W', 0, 60, 0, 0, 0, 4, 0, 0, 0};
  Append(file, Record("a", first, size));
  Append(file, Record("b", first, size));
  Append(file, Record("c", first + size, static_cast<uint32_t>(own.size())));
  Append(file, Record("d", first + 8, size - 8));
  Append(file, shared);
  Append(file, own);
  ElementRef<Archive> archive = OpenBytes(file);
  ASSERT_TRUE(archive);
  for (const char* name : {"a", "b", "d"}) EXPECT_EQ(archive->OpenEntry(name), nullptr) << name;
  Stream* c = archive->OpenEntry("c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(archive->CloseEntry(), ResultOk);
  EXPECT_EQ(archive->ExtractFolder(Path("t").c_str(), nullptr), ResultFailed);
  EXPECT_FALSE(Exists(Path("t\\a")));
  EXPECT_EQ(archive->ExtractFile(Path("c.out").c_str(), "c"), ResultOk);
  EXPECT_EQ(ReadFile(Path("c.out")), kA);
}

}  // namespace
