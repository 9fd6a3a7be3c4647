// Sharing: which opens, deletes and renames succeed while a file is held, in this process and in
// another one, and what a loaded file allows. The same tests run on our Linux layer and, under
// Wine, on the Windows API.
#include <string>

#include "common/FileHolder.h"
#include "PlatformTest.h"
#include "platform/HoldFile.h"

namespace ORV2Test {
namespace {


const DWORD R = GENERIC_READ;
const DWORD W = GENERIC_WRITE;
const DWORD SR = FILE_SHARE_READ;
const DWORD SW = FILE_SHARE_WRITE;
const DWORD SD = FILE_SHARE_DELETE;

struct ShareCase {
  DWORD firstAccess, firstShare, secondAccess, secondShare;
  bool secondOpens;
};

// An open succeeds only if every existing handle shares its access and it shares every existing
// handle's access.
const ShareCase kShareCases[] = {
    {R, SR, R, SR, true},
    {R, SR, W, SR | SW, false},          // the first denies writers
    {R, SR | SW, W, SR, true},           // the second denies writers, but the first only reads
    {W, SR, R, SR, false},               // the second denies writers and the first writes
    {W, SR | SW, W, SR | SW, true},
    {R, 0, R, SR | SW | SD, false},      // the first denies readers
    {R | W, SR | SW, R | W, SR | SW, true},
    {R, SR | SW | SD, R, SW, false},     // the second denies readers and the first reads
    {0, 0, R | W, 0, true},              // a handle without data access takes no part
};

class SharingTest : public PlatformTest {
 protected:
  void CheckLoadedFileRules(const std::string& loaded, const std::string& aside);

  // Opens f.txt as the case's second handle while its first handle is held.
  void CheckSecondOpen(const ShareCase& c) const {
    SCOPED_TRACE(testing::Message() << std::hex << c.firstAccess << "/" << c.firstShare << " then "
                                    << c.secondAccess << "/" << c.secondShare);
    HANDLE second = Open("f.txt", c.secondAccess, c.secondShare);
    EXPECT_EQ(c.secondOpens, second != INVALID_HANDLE_VALUE);
    if (second == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
    } else {
      CloseHandle(second);
    }
  }
};

TEST_F(SharingTest, SecondOpenInThisProcessFollowsTheShareModes) {
  Make("f.txt", "x");
  for (const ShareCase& c : kShareCases) {
    HANDLE first = Open("f.txt", c.firstAccess, c.firstShare);
    ASSERT_NE(INVALID_HANDLE_VALUE, first) << std::hex << c.firstAccess << "/" << c.firstShare;
    CheckSecondOpen(c);
    CloseHandle(first);
  }
}

TEST_F(SharingTest, SecondOpenAcrossProcessesFollowsTheShareModes) {
  Make("f.txt", "x");
  for (const ShareCase& c : kShareCases) {
    FileHolder holder;
    ASSERT_TRUE(holder.Open(At("f.txt"), c.firstAccess, c.firstShare)) << holder.Error();
    CheckSecondOpen(c);
  }
}

TEST_F(SharingTest, ARefusedOpenLeavesTheFileAsItWas) {
  Make("f.txt", "contents");
  FileHolder holder;
  ASSERT_TRUE(holder.Open(At("f.txt"), R, SR)) << holder.Error();
  for (DWORD disposition : {CREATE_ALWAYS, TRUNCATE_EXISTING, OPEN_ALWAYS}) {
    HANDLE file = Open("f.txt", W, SR, disposition);
    EXPECT_EQ(INVALID_HANDLE_VALUE, file) << disposition;
    EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError()) << disposition;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  EXPECT_EQ("contents", Contents("f.txt"));
  holder.Release();
  // Once let go, the file is everybody's again.
  HANDLE file = Open("f.txt", W, 0, TRUNCATE_EXISTING);
  EXPECT_NE(INVALID_HANDLE_VALUE, file);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

TEST_F(SharingTest, AFileHeldWithoutDeleteSharingCanBeNeitherDeletedNorRenamed) {
  Make("f.txt", "x");
  {
    FileHolder holder;
    ASSERT_TRUE(holder.Open(At("f.txt"), R, SR | SW)) << holder.Error();
    EXPECT_FALSE(DeleteFileA(At("f.txt").c_str()));
    EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
    EXPECT_FALSE(MoveFileA(At("f.txt").c_str(), At("g.txt").c_str()));
    EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
    EXPECT_TRUE(Exists("f.txt"));
    EXPECT_FALSE(Exists("g.txt"));
  }
  // The same holds for a handle of this very process.
  HANDLE own = Open("f.txt", R, SR);
  ASSERT_NE(INVALID_HANDLE_VALUE, own);
  EXPECT_FALSE(DeleteFileA(At("f.txt").c_str()));
  EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
  CloseHandle(own);
  EXPECT_TRUE(MoveFileA(At("f.txt").c_str(), At("g.txt").c_str()));
  EXPECT_TRUE(DeleteFileA(At("g.txt").c_str()));
}

TEST_F(SharingTest, AFileHeldWithDeleteSharingCanBeRenamedAndDeleted) {
  Make("f.txt", "x");
  FileHolder holder;
  ASSERT_TRUE(holder.Open(At("f.txt"), R, SR | SW | SD)) << holder.Error();
  EXPECT_TRUE(MoveFileA(At("f.txt").c_str(), At("g.txt").c_str()));
  EXPECT_TRUE(DeleteFileA(At("g.txt").c_str()));
#ifdef _WIN32
  // Windows keeps the name of a deleted file until its last handle closes ("delete pending").
  EXPECT_TRUE(Exists("g.txt"));
#else
  // Linux removes the name at once.
  EXPECT_FALSE(Exists("g.txt"));
#endif
  holder.Release();
  EXPECT_FALSE(Exists("g.txt"));
}

// A running viewer holds its drivers loaded: they can be renamed aside but not deleted or rewritten.
void SharingTest::CheckLoadedFileRules(const std::string& loaded, const std::string& aside) {
  EXPECT_FALSE(DeleteFileA(At(loaded).c_str()));
  EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
  HANDLE writer = Open(loaded, W, SR | SW | SD);
  EXPECT_EQ(INVALID_HANDLE_VALUE, writer);
  EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  // The loader's own handle is closed once the image is mapped: readers are let in whatever they
  // share, also one that denies other readers.
  for (DWORD share : {SR | SD, SR, DWORD{0}}) {
    HANDLE reader = Open(loaded, R, share);
    EXPECT_NE(INVALID_HANDLE_VALUE, reader) << share;
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  }

  EXPECT_TRUE(MoveFileA(At(loaded).c_str(), At(aside).c_str()));
  EXPECT_FALSE(Exists(loaded));
  // The hold moved with the file.
  EXPECT_FALSE(DeleteFileA(At(aside).c_str()));
  EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
  writer = Open(aside, W, SR | SW | SD);
  EXPECT_EQ(INVALID_HANDLE_VALUE, writer);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  // A fresh file takes the old name.
  HANDLE fresh = Open(loaded, W, 0, CREATE_NEW);
  EXPECT_NE(INVALID_HANDLE_VALUE, fresh);
  if (fresh != INVALID_HANDLE_VALUE) CloseHandle(fresh);
}

TEST_F(SharingTest, ALoadedFileCanBeRenamedButNotDeletedOrWritten) {
  std::string image;
  ASSERT_TRUE(ReadWholeFile(ImageFile(), image));
  Make("Kernel01.dll", image);
  {
    FileHolder holder;
    ASSERT_TRUE(holder.Load(At("Kernel01.dll"))) << holder.Error();
    CheckLoadedFileRules("Kernel01.dll", "Kernel01.old");
  }
  // Once the viewer has gone, the moved-aside file can be deleted.
  EXPECT_TRUE(DeleteFileA(At("Kernel01.old").c_str()));
}

TEST_F(SharingTest, ALoadedFileFollowsTheSameRulesInTheLoadingProcess) {
  std::string image;
  ASSERT_TRUE(ReadWholeFile(ImageFile(), image));
  Make("Kernel01.dll", image);
  void* hold = ORV2::Platform::HoldFileLoaded(At("Kernel01.dll").c_str());
  ASSERT_NE(nullptr, hold) << GetLastError();
  CheckLoadedFileRules("Kernel01.dll", "Kernel01.old");
  ORV2::Platform::ReleaseLoadedFile(hold);
  EXPECT_TRUE(DeleteFileA(At("Kernel01.old").c_str()));
}

TEST_F(SharingTest, AFileOpenForWritingCannotBeLoaded) {
  std::string image;
  ASSERT_TRUE(ReadWholeFile(ImageFile(), image));
  Make("Kernel01.dll", image);
  HANDLE writer = Open("Kernel01.dll", W, SR | SW | SD);
  ASSERT_NE(INVALID_HANDLE_VALUE, writer);
  FileHolder holder;
  EXPECT_FALSE(holder.Load(At("Kernel01.dll")));
  EXPECT_EQ(ERROR_SHARING_VIOLATION, holder.Error());
  CloseHandle(writer);
}

TEST_F(SharingTest, TheHolderReportsWhyItCouldNotHold) {
  FileHolder holder;
  EXPECT_FALSE(holder.Open(At("missing.txt"), R, SR));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, holder.Error());
  EXPECT_FALSE(holder.Load(At("missing\\x.dll")));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, holder.Error());
}

}  // namespace
}  // namespace ORV2Test
