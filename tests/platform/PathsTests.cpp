// The mapping between Windows paths and host paths, which exists on Linux only (on Windows the two
// are the same).
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "PlatformTest.h"
#include "common/ScopedEnvironment.h"

namespace ORV2Test {
namespace {

// Turns a failed conversion into "<fails>", so that table cases can compare failures as strings.
std::string ToWindows(const char* host) {
  char buffer[4096];
  return ORV2::Platform::HostToWindowsPath(host, buffer, sizeof buffer) ? buffer : "<fails>";
}

std::string ToHost(const char* windows) {
  char buffer[4096];
  return ORV2::Platform::WindowsToHostPath(windows, buffer, sizeof buffer) ? buffer : "<fails>";
}

// Asks the host directly, going round the layer.
bool HostExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

class PathsTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    hostTemp = ToHost(temp.Path().c_str());
    // The trailing '/' lets tests append host names directly.
    ASSERT_EQ('/', hostTemp.back());
  }
  std::string hostTemp;  // ends in '/'
};

// Repeated slashes collapse, "." and ".." are resolved, and ".." at the root stays at the root.
TEST(HostPathTest, HostPathsBecomeZDrivePaths) {
  struct Case {
    const char* host;
    const char* windows;
  } cases[] = {
      {"/a/b", "Z:\\a\\b"},
      {"/", "Z:\\"},
      {"/a/b/", "Z:\\a\\b\\"},
      {"//a///b", "Z:\\a\\b"},
      {"/a/./b/../c", "Z:\\a\\c"},
      {"/..", "Z:\\"},
      {"/a\\b", "<fails>"},  // a host name holding '\' has no Windows spelling
  };
  for (const Case& c : cases) EXPECT_EQ(c.windows, ToWindows(c.host)) << c.host;

  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  // A relative host path is resolved against the process's current folder.
  EXPECT_EQ(ToWindows(cwd) + "\\x\\y", ToWindows("x/y"));
  char small[8];
  // "Z:\abcdefgh" needs 11 characters plus a NUL, which does not fit in 8. "Z:\abc" needs 7, which
  // does.
  EXPECT_FALSE(ORV2::Platform::HostToWindowsPath("/abcdefgh", small, sizeof small));
  EXPECT_TRUE(ORV2::Platform::HostToWindowsPath("/abc", small, sizeof small));
  EXPECT_STREQ("Z:\\abc", small);
}

TEST(HostPathTest, WindowsPathsMapOntoTheHostAndDriveRoot) {
  // Drives other than Z map to a folder under this root named by the lower-case letter, while Z
  // maps to the host's root.
  ScopedEnvironment root("ORV2_DRIVE_ROOT", "/srv/drives/");
  struct Case {
    const char* windows;
    const char* host;
  } cases[] = {
      {"Z:\\a\\b", "/a/b"},
      {"z:/a//b\\", "/a/b/"},
      {"Z:\\", "/"},
      {"C:\\x\\y.txt", "/srv/drives/c/x/y.txt"},
      {"d:\\..\\x", "/srv/drives/d/x"},  // ".." stops at the drive's root
      {"\\\\server\\share\\x", "<fails>"},
      {"C:\\a*b", "<fails>"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.host, ToHost(c.windows)) << c.windows;
}

TEST_F(PathsTest, DriveLettersAreFoldersOfTheDriveRoot) {
  // Only the "c" folder is made, so C: exists and D: does not.
  ScopedEnvironment root("ORV2_DRIVE_ROOT", hostTemp.c_str());
  ASSERT_EQ(0, mkdir((hostTemp + "c").c_str(), 0777));
  ASSERT_TRUE(CreateDirectoryA("C:\\Docs", nullptr));
  ASSERT_TRUE(WriteWholeFile("c:\\docs\\f.txt", "x"));
  // The host keeps the case "Docs" given when the folder was made, even though the write spelled
  // it "docs".
  EXPECT_TRUE(HostExists(hostTemp + "c/Docs/f.txt"));
  // A drive's root lists no "." and "..".
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA("C:\\*.*", &entry);
  ASSERT_NE(INVALID_HANDLE_VALUE, search);
  EXPECT_STREQ("Docs", entry.cFileName);
  EXPECT_FALSE(FindNextFileA(search, &entry));
  FindClose(search);
  EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesA("C:\\"));
  // A drive without its folder does not exist.
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("D:\\x"));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA("D:\\x", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
  EXPECT_FALSE(HostExists(hostTemp + "d"));
}

// With ORV2_DRIVE_ROOT unset, the root is HOME followed by ".orv2/drives/".
TEST_F(PathsTest, TheDefaultDriveRootIsInTheHomeFolder) {
  ScopedEnvironment root("ORV2_DRIVE_ROOT", nullptr);
  ScopedEnvironment home("HOME", hostTemp.c_str());
  EXPECT_EQ(hostTemp + ".orv2/drives/c/x", ToHost("C:\\x"));
}

TEST_F(PathsTest, RelativeAndRootedPathsStartFromTheCurrentFolder) {
  // The results are stored and checked only after the old folder is restored, so no failing
  // assertion returns early and leaves the process in the temporary folder.
  char old[4096];
  ASSERT_NE(nullptr, getcwd(old, sizeof old));
  ASSERT_EQ(0, chdir(hostTemp.c_str()));
  bool written = WriteWholeFile("rel.txt", "r");
  bool nested = CreateDirectoryA("sub", nullptr) && WriteWholeFile("sub\\..\\sub\\n.txt", "n");
  // A path that starts with '\' and has no drive maps from the host root: "\etc" becomes "/etc".
  std::string rooted = ToHost("\\etc");
  ASSERT_EQ(0, chdir(old));
  EXPECT_TRUE(written);
  EXPECT_TRUE(nested);
  EXPECT_TRUE(HostExists(hostTemp + "rel.txt"));
  EXPECT_TRUE(HostExists(hostTemp + "sub/n.txt"));
  EXPECT_EQ("/etc", rooted);
}

TEST_F(PathsTest, NamesThatDifferOnlyInCaseStayReachableBySpelling) {
  // Linux allows what Windows does not: two names that differ only in letter case.
  ASSERT_TRUE(WriteWholeFile(At("x.TXT"), "lower"));
  // Made on the host, because the layer would find x.TXT under this name.
  int fd = open((hostTemp + "X.txt").c_str(), O_CREAT | O_WRONLY, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(5, write(fd, "upper", 5));
  close(fd);
  // An exact spelling reaches its own file even when another name differs from it only in case.
  EXPECT_EQ("lower", Contents("x.TXT"));
  EXPECT_EQ("upper", Contents("X.txt"));
  // Any other spelling finds the one that sorts first ('X' before 'x').
  EXPECT_EQ("upper", Contents("x.txt"));
}

}  // namespace
}  // namespace ORV2Test

#endif  // _WIN32
