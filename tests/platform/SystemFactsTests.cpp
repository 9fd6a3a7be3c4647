// The shell's folders and the system facts: natively the Linux layer's profile under drive C (in the
// test programs' drive root), under Wine the prefix's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/WinApi.h"

namespace ORV2Test {
namespace {

bool IsFolder(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

TEST(ShellFoldersTest, TheUsersFoldersExistInOneProfile) {
  struct Case {
    int folder;
    const char* ending;
  } cases[] = {
      {CSIDL_APPDATA, "\\AppData\\Roaming"},
      {CSIDL_LOCAL_APPDATA, "\\AppData\\Local"},
      {CSIDL_DESKTOPDIRECTORY, "\\Desktop"},
      {CSIDL_DESKTOP, "\\Desktop"},
      {CSIDL_APPDATA | CSIDL_FLAG_CREATE, "\\AppData\\Roaming"},
  };
  std::string profile;
  for (const Case& c : cases) {
    char path[MAX_PATH];
    std::memset(path, '#', sizeof path);
    ASSERT_EQ(S_OK, SHGetFolderPathA(nullptr, c.folder, nullptr, SHGFP_TYPE_CURRENT, path)) << c.folder;
    std::string text(path);
    EXPECT_TRUE(EndsWith(text, c.ending)) << text;
    EXPECT_TRUE(IsFolder(text)) << text;
    std::string own = text.substr(0, text.size() - std::strlen(c.ending));
    if (profile.empty()) profile = own;
    EXPECT_EQ(profile, own);
  }
  EXPECT_EQ(0u, Lower(profile).find("c:\\users\\")) << profile;
}

TEST(ShellFoldersTest, AFolderItDoesNotKnowIsRefused) {
  char path[MAX_PATH];
  EXPECT_TRUE(FAILED(SHGetFolderPathA(nullptr, 0x7F, nullptr, SHGFP_TYPE_CURRENT, path)));
}

TEST(SystemFactsTest, TheProgramsOwnFileNameIsAWindowsPathThatExists) {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  ASSERT_GT(n, 0u);
  ASSERT_LT(n, static_cast<DWORD>(sizeof path));
  EXPECT_EQ(std::strlen(path), n);
  EXPECT_EQ(':', path[1]) << path;
  EXPECT_NE(nullptr, std::strstr(Lower(path).c_str(), "platform_tests")) << path;
  DWORD attributes = GetFileAttributesA(path);
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes) << path;
  EXPECT_EQ(0u, attributes & FILE_ATTRIBUTE_DIRECTORY);

  // A buffer too small: the name is cut and the whole buffer's size is returned. (Whether the last
  // byte is a zero differs: Windows XP and Wine fill the buffer, later Windows and the Linux layer
  // end it with a zero.)
  char small[8];
  std::memset(small, '#', sizeof small);
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(static_cast<DWORD>(sizeof small), GetModuleFileNameA(nullptr, small, sizeof small));
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
  EXPECT_EQ(std::string(path, 7), std::string(small, 7));
}

TEST(SystemFactsTest, TheTemporaryFolderExistsAndEndsInABackslash) {
  char path[MAX_PATH];
  DWORD n = GetTempPathA(sizeof path, path);
  ASSERT_GT(n, 0u);
  ASSERT_LT(n, static_cast<DWORD>(sizeof path));
  EXPECT_EQ(std::strlen(path), n);
  EXPECT_EQ('\\', path[n - 1]);
  EXPECT_TRUE(IsFolder(path)) << path;

  // Too small: nothing written, the size needed with the zero returned.
  char small[4] = "##";
  EXPECT_EQ(n + 1, GetTempPathA(sizeof small, small));
  EXPECT_STREQ("##", small);
}

TEST(SystemFactsTest, TheMachineNameHasAtMostFifteenCharacters) {
  char name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = sizeof name;
  ASSERT_TRUE(GetComputerNameA(name, &size));
  EXPECT_EQ(std::strlen(name), size);
  EXPECT_GT(size, 0u);
  EXPECT_LE(size, 15u);

  char small[2];
  DWORD smallSize = sizeof small;
  if (size + 1 > smallSize) {
    EXPECT_FALSE(GetComputerNameA(small, &smallSize));
    EXPECT_EQ(ERROR_BUFFER_OVERFLOW, GetLastError());
    EXPECT_EQ(size + 1, smallSize);
  }
}

TEST(SystemFactsTest, TheVersionIsToldToAStructureOfTheRightSize) {
  OSVERSIONINFOA info;
  std::memset(&info, 0, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_GE(info.dwMajorVersion, 5u);
  EXPECT_EQ(VER_PLATFORM_WIN32_NT, info.dwPlatformId);

  info.dwOSVersionInfoSize = 12;
  EXPECT_FALSE(GetVersionExA(&info));
}

TEST(SystemFactsTest, TheClocksRun) {
  SYSTEMTIME now;
  GetSystemTime(&now);
  EXPECT_GE(now.wYear, 2024);
  EXPECT_GE(now.wMonth, 1);
  EXPECT_LE(now.wMonth, 12);
  DWORD start = timeGetTime();
  // Waiting without handles or messages lasts its timeout.
  EXPECT_EQ(WAIT_TIMEOUT, MsgWaitForMultipleObjects(0, nullptr, FALSE, 60, QS_ALLEVENTS));
  EXPECT_GE(timeGetTime() - start, 50u);
}

}  // namespace
}  // namespace ORV2Test
