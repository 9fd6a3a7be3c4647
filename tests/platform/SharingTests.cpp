// Sharing: which opens, deletes and renames succeed while a file is held, in this process and in
// another one, and what a loaded file allows. The same tests run on our Linux layer and, under
// Wine, on the Windows API.
#include <functional>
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

class SharingTest : public PlatformTest {
 protected:
  void CheckLoadedFileRules(const std::string& loaded, const std::string& aside);

  // Holds the first handle (in this process or another), runs the checks while it is held and lets
  // it go; false when it cannot be held.
  using HoldFirst = std::function<bool(DWORD access, DWORD share, const std::function<void()>& whileHeld)>;
  void CheckEveryCombination(const HoldFirst& holdFirst);
};

// The whole rule, for every access and share combination of two handles: an open succeeds only
// if every existing handle shares what it asks for and it shares what every existing handle
// holds; a handle without read, write or delete access takes no part; GENERIC_ALL holds delete
// access too. A delete or a rename asks for delete access and shares everything.
const DWORD kAccesses[] = {0, R, W, R | W, GENERIC_ALL};

unsigned RightsOf(DWORD access) {
  if (access == GENERIC_ALL) return SR | SW | SD;
  return ((access & R) != 0 ? SR : 0u) | ((access & W) != 0 ? SW : 0u);
}

// Rights are given as the share flags that let them in.
bool RightsShare(unsigned first, DWORD firstShare, unsigned second, DWORD secondShare) {
  if (first == 0 || second == 0) return true;
  return (second & ~firstShare) == 0 && (first & ~secondShare) == 0;
}

// Each combination of the first handle, with every second open and then a rename and a delete.
void SharingTest::CheckEveryCombination(const HoldFirst& holdFirst) {
  for (DWORD firstAccess : kAccesses) {
    for (DWORD firstShare = 0; firstShare <= (SR | SW | SD); ++firstShare) {
      SCOPED_TRACE(testing::Message() << "first " << std::hex << firstAccess << "/" << firstShare);
      bool held = holdFirst(firstAccess, firstShare, [&] {
        int mismatches = 0;
        for (DWORD secondAccess : kAccesses) {
          for (DWORD secondShare = 0; secondShare <= (SR | SW | SD); ++secondShare) {
            bool expected = RightsShare(RightsOf(firstAccess), firstShare, RightsOf(secondAccess), secondShare);
            HANDLE second = Open("f.txt", secondAccess, secondShare);
            bool opened = second != INVALID_HANDLE_VALUE;
            DWORD error = GetLastError();
            if (opened) CloseHandle(second);
            if (opened != expected || (!opened && error != ERROR_SHARING_VIOLATION)) {
              ADD_FAILURE() << "second " << std::hex << secondAccess << "/" << secondShare << ": "
                            << (opened ? "opened" : "refused") << std::dec << " (error " << error << ")";
              if (++mismatches > 8) return;  // enough to see the pattern
            }
          }
        }
        bool deletable = RightsShare(RightsOf(firstAccess), firstShare, SD, SR | SW | SD);
        EXPECT_EQ(deletable, MoveFileA(At("f.txt").c_str(), At("g.txt").c_str()) != FALSE);
        if (deletable) {
          EXPECT_TRUE(MoveFileA(At("g.txt").c_str(), At("f.txt").c_str()));
        } else {
          EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
        }
        EXPECT_EQ(deletable, DeleteFileA(At("f.txt").c_str()) != FALSE);
        if (!deletable) {
          EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
        }
      });
      ASSERT_TRUE(held);
      // A file deleted while held is gone once let go (Windows keeps its name until then).
      if (!Exists("f.txt")) Make("f.txt", "x");
    }
  }
}

TEST_F(SharingTest, EveryAccessAndShareCombinationFollowsTheRuleInThisProcess) {
  Make("f.txt", "x");
  CheckEveryCombination([&](DWORD access, DWORD share, const std::function<void()>& whileHeld) {
    HANDLE first = Open("f.txt", access, share);
    if (first == INVALID_HANDLE_VALUE) return false;
    whileHeld();
    CloseHandle(first);
    return true;
  });
}

TEST_F(SharingTest, EveryAccessAndShareCombinationFollowsTheRuleAcrossProcesses) {
  Make("f.txt", "x");
  CheckEveryCombination([&](DWORD access, DWORD share, const std::function<void()>& whileHeld) {
    FileHolder holder;
    if (!holder.Open(At("f.txt"), access, share)) return false;
    whileHeld();
    return true;
  });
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
