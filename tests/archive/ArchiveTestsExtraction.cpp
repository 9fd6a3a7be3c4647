// Extraction into folders that others can fill: links, hard links, files in use, interrupted
// writes, overlapping frames and the folders a failing entry made.
#include <string>
#include <vector>

#include "ArchiveTestsSupport.h"
#include "archive/Archive.h"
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
  RemoveAll(Path("via"));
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
  EXPECT_EQ(archive->ExtractFolder(Path("t").c_str(), nullptr), ResultFailed);
  EXPECT_EQ(ReadFile(Path("t\\good")), kA);
  EXPECT_EQ(ReadFile(Path("t\\bad")), longer);
  EXPECT_EQ(archive->ExtractFile(Path("t\\bad").c_str(), "bad"), ResultFailed);
  EXPECT_EQ(ReadFile(Path("t\\bad")), longer);
  EXPECT_EQ(NamesIn(Path("t\\")), (std::vector<std::string>{"bad", "good"}));
  // A file left beside a target by an interrupted run is neither used nor in the way.
  WriteFile(Path("t\\good.orv-new"), longer);
  EXPECT_EQ(archive->ExtractFile(Path("t\\good").c_str(), "good"), ResultOk);
  EXPECT_EQ(ReadFile(Path("t\\good")), kA);
  EXPECT_EQ(ReadFile(Path("t\\good.orv-new")), longer);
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
    EXPECT_EQ(ReadFile(Path("t\\ok\\a.txt")), kA);
    EXPECT_EQ(NamesIn(Path("t\\")), (std::vector<std::string>{"kept", "ok"}));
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
