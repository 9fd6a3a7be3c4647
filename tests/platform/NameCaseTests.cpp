// Names in another letter case after the folder changed: through the API (the same tests run on our
// Linux layer and, under Wine, on the Windows API) and, on Linux, behind the layer's back. Each
// test first looks up a missing name in the folder, so that whatever the layer learnt of the
// folder's names before the change is what it must not trust afterwards.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#endif

#include <string>

#include "PlatformTest.h"

namespace ORV2Test {
namespace {

class NameCaseTest : public PlatformTest {
 protected:
  // Looks up a name that is not there, as every new file is.
  void LookUpMissing(const std::string& folder = std::string()) const {
    EXPECT_FALSE(Exists(folder + "NOT-THERE.TXT"));
  }
};

TEST_F(NameCaseTest, NamesMadeThroughTheApiAreFoundInAnotherCase) {
  LookUpMissing();
  Make("NewFile.Txt", "made");
  MakeFolder("NewFolder");
  EXPECT_EQ("made", Contents("newfile.txt"));
  EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesA(At("NEWFOLDER").c_str()));
  // Whatever the case asked for, a new name in another case is the same file, not a second one.
  HANDLE again = Open("NEWFILE.TXT", GENERIC_WRITE, 0, CREATE_NEW);
  EXPECT_EQ(INVALID_HANDLE_VALUE, again);
  EXPECT_EQ(ERROR_FILE_EXISTS, GetLastError());
  if (again != INVALID_HANDLE_VALUE) CloseHandle(again);
  EXPECT_FALSE(CreateDirectoryA(At("newfolder").c_str(), nullptr));
  EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
}

TEST_F(NameCaseTest, NamesRemovedOrRenamedThroughTheApiAreNotFoundInAnotherCase) {
  Make("Gone.txt", "g");
  Make("Old.txt", "o");
  MakeFolder("Empty");
  LookUpMissing();
  EXPECT_TRUE(Exists("GONE.TXT"));
  ASSERT_TRUE(DeleteFileA(At("gone.TXT").c_str()));
  ASSERT_TRUE(RemoveDirectoryA(At("EMPTY").c_str()));
  ASSERT_TRUE(MoveFileA(At("OLD.TXT").c_str(), At("New.txt").c_str()));
  const char* gone[] = {"gone.txt", "GONE.TXT", "empty", "old.txt", "OLD.txt"};
  for (const char* name : gone) EXPECT_FALSE(Exists(name)) << name;
  EXPECT_EQ("o", Contents("NEW.TXT"));
  // A name removed can be made again, in another case.
  Make("GONE.txt", "again");
  EXPECT_EQ("again", Contents("gone.txt"));
}

TEST_F(NameCaseTest, FilesMovedBetweenFoldersAreFoundOnlyInTheirNewFolder) {
  MakeFolder("From");
  MakeFolder("To");
  Make("From\\Moving.txt", "m");
  LookUpMissing("From\\");
  LookUpMissing("To\\");
  ASSERT_TRUE(MoveFileA(At("from\\moving.txt").c_str(), At("to\\Moved.txt").c_str()));
  EXPECT_FALSE(Exists("FROM\\MOVING.TXT"));
  EXPECT_EQ("m", Contents("TO\\MOVED.TXT"));
}

TEST_F(NameCaseTest, ManyFoldersAtOnceKeepTheirNamesApart) {
  // More folders than any lookup keeps at once, each changed in turn.
  const int kFolders = 40;
  for (int i = 0; i < kFolders; ++i) {
    std::string folder = "Dir" + std::to_string(i) + "\\";
    MakeFolder(folder);
    LookUpMissing(folder);
    Make(folder + "File" + std::to_string(i) + ".txt", std::to_string(i));
  }
  for (int i = 0; i < kFolders; ++i) {
    std::string folder = "DIR" + std::to_string(i) + "\\";
    EXPECT_EQ(std::to_string(i), Contents(folder + "FILE" + std::to_string(i) + ".TXT")) << i;
    EXPECT_FALSE(Exists(folder + "FILE" + std::to_string((i + 1) % kFolders) + ".TXT")) << i;
  }
}

#ifndef _WIN32

// Changes made by plain POSIX calls, which the layer never sees.
class BehindTheBackTest : public NameCaseTest {
 protected:
  void SetUp() override {
    NameCaseTest::SetUp();
    char buffer[4096];
    ASSERT_TRUE(ORV2::Platform::WindowsToHostPath(temp.Path().c_str(), buffer, sizeof buffer));
    host = buffer;  // ends in '/'
  }
  void HostMake(const std::string& name, const std::string& bytes) const {
    int fd = open((host + name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0666);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(fd, bytes.data(), bytes.size()));
    close(fd);
  }
  std::string host;
};

TEST_F(BehindTheBackTest, NamesMadeRemovedOrRenamedOnTheHostAreSeenInAnotherCase) {
  Make("Stays.txt", "s");
  LookUpMissing();
  HostMake("Behind.TXT", "b");
  ASSERT_EQ(0, mkdir((host + "HostDir").c_str(), 0777));
  EXPECT_EQ("b", Contents("behind.txt"));
  EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesA(At("HOSTDIR").c_str()));

  ASSERT_EQ(0, unlink((host + "Behind.TXT").c_str()));
  ASSERT_EQ(0, std::rename((host + "Stays.txt").c_str(), (host + "Renamed.txt").c_str()));
  EXPECT_FALSE(Exists("BEHIND.TXT"));
  EXPECT_FALSE(Exists("stays.TXT"));
  EXPECT_EQ("s", Contents("RENAMED.TXT"));
}

TEST_F(BehindTheBackTest, AChangeThroughTheLayerDoesNotHideAnEarlierOneOnTheHost) {
  Make("Doomed.txt", "d");
  LookUpMissing();
  HostMake("Host.txt", "h");
  // Spelled exactly, so the delete itself looks nothing up.
  ASSERT_TRUE(DeleteFileA(At("Doomed.txt").c_str()));
  EXPECT_EQ("h", Contents("HOST.TXT"));
  EXPECT_FALSE(Exists("DOOMED.TXT"));
}

TEST_F(BehindTheBackTest, AFolderReplacedOnTheHostIsReadAgain) {
  MakeFolder("Sub");
  Make("Sub\\First.txt", "1");
  LookUpMissing("Sub\\");
  EXPECT_EQ("1", Contents("SUB\\FIRST.TXT"));
  // Another folder under the same name, whatever its times.
  ASSERT_EQ(0, unlink((host + "Sub/First.txt").c_str()));
  ASSERT_EQ(0, rmdir((host + "Sub").c_str()));
  ASSERT_EQ(0, mkdir((host + "Sub").c_str(), 0777));
  HostMake("Sub/Second.txt", "2");
  EXPECT_FALSE(Exists("SUB\\FIRST.TXT"));
  EXPECT_EQ("2", Contents("SUB\\SECOND.TXT"));
}

// A coarse clock: the folder's modification time does not move when names come and go within
// one tick. The time is put back after each change, as such a clock would have left it.
TEST_F(BehindTheBackTest, ChangesWithinOneTickOfTheFolderClockAreSeen) {
  Make("Stays.txt", "s");
  Make("Doomed.txt", "d");
  LookUpMissing();
  struct stat before;
  ASSERT_EQ(0, stat(host.c_str(), &before));
  auto keepTime = [&] {
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(0, utimensat(AT_FDCWD, host.c_str(), times, 0));
  };
  HostMake("SameTick.TXT", "t");
  ASSERT_EQ(0, unlink((host + "Doomed.txt").c_str()));
  ASSERT_EQ(0, std::rename((host + "Stays.txt").c_str(), (host + "Moved.txt").c_str()));
  keepTime();
  struct stat after;
  ASSERT_EQ(0, stat(host.c_str(), &after));
  ASSERT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  ASSERT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ("t", Contents("sametick.txt"));
  EXPECT_FALSE(Exists("DOOMED.TXT"));
  EXPECT_FALSE(Exists("STAYS.TXT"));
  EXPECT_EQ("s", Contents("MOVED.TXT"));
  // And once more after the layer's own lookups, within the same tick.
  HostMake("Later.txt", "l");
  keepTime();
  EXPECT_EQ("l", Contents("LATER.TXT"));
}

TEST_F(BehindTheBackTest, OfNamesDifferingOnlyInCaseTheRemainingOneIsFound) {
  HostMake("X.txt", "upper");
  HostMake("x.TXT", "lower");
  EXPECT_EQ("upper", Contents("x.txt"));  // 'X' sorts before 'x'
  ASSERT_TRUE(DeleteFileA(At("X.txt").c_str()));
  EXPECT_EQ("lower", Contents("x.txt"));
  EXPECT_EQ("lower", Contents("X.TXT"));
  ASSERT_TRUE(DeleteFileA(At("x.TXT").c_str()));
  EXPECT_FALSE(Exists("x.txt"));
}

#endif  // _WIN32

}  // namespace
}  // namespace ORV2Test
