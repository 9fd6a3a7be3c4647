// Replacing moves (MoveFileExA with MOVEFILE_REPLACE_EXISTING), what a handle is open on
// (GetFileType), and links as reparse points. The same tests run on our Linux layer and, under Wine,
// on the Windows API.
#ifndef _WIN32
#include <unistd.h>

#include <cstdio>

#include "platform/HostPath.h"
#endif

#include <string>

#include "PlatformTest.h"
#include "common/FileHolder.h"
#include "common/HostPaths.h"

namespace ORV2Test {
namespace {

using ReplaceTest = PlatformTest;

// A move replaces only what a delete could remove: a file that a program holds loaded, or that a
// handle holds without delete sharing, and a folder stay, and so does the file
// that was to replace them.
TEST_F(ReplaceTest, ReplacingMovesReplaceOnlyWhatCouldBeDeleted) {
  Make("new", "new");
  Make("old", "old");
  EXPECT_FALSE(MoveFileExA(At("new").c_str(), At("old").c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(MoveFileExA(At("new").c_str(), At("OLD").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Contents("old"), "new");
  EXPECT_FALSE(Exists("new"));

  MakeFolder("folder");
  Make("open", "kept");
  std::string image;
  ASSERT_TRUE(ReadWholeFile(ImageFile(), image));
  Make("loaded", image);
  FileHolder open;
  ASSERT_TRUE(open.Open(At("open"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE)) << open.Error();
  FileHolder loaded;
  ASSERT_TRUE(loaded.Load(At("loaded"))) << loaded.Error();
  for (const char* target : {"folder", "open", "loaded"}) {
    SCOPED_TRACE(target);
    Make("new", "new");
    EXPECT_FALSE(MoveFileExA(At("new").c_str(), At(target).c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(Contents("new"), "new");
  }
  EXPECT_EQ(GetFileAttributesA(At("folder").c_str()) & FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(Contents("open"), "kept");
  EXPECT_EQ(Contents("loaded"), image);
}

TEST_F(ReplaceTest, FileTypeTellsFilesFromDevices) {
  Make("file", "x");
  HANDLE file = Open("file", GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileType(file), static_cast<DWORD>(FILE_TYPE_DISK));
  CloseHandle(file);
  HANDLE device = CreateFileA("Z:\\dev\\null", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (device == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no null device here";
  EXPECT_EQ(GetFileType(device), static_cast<DWORD>(FILE_TYPE_CHAR));
  CloseHandle(device);
}

// FILE_FLAG_DELETE_ON_CLOSE removes a file or an empty folder when its handle closes; it is refused
// for a file held without delete sharing, which stays.
TEST_F(ReplaceTest, DeleteOnCloseRemovesWhatTheHandleIsOpenOn) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  Make("plain", "x");
  HANDLE file = CreateFileA(At("plain").c_str(), DELETE, share, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_TRUE(Exists("plain") || RunningUnderWine());
  CloseHandle(file);
  EXPECT_FALSE(Exists("plain"));

  MakeFolder("empty");
  HANDLE folder = CreateFileA(At("empty").c_str(), DELETE, share, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE,
                              nullptr);
  ASSERT_NE(folder, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(folder);
  EXPECT_FALSE(Exists("empty"));

  Make("held", "kept");
  HANDLE held = Open("held", GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  struct Case {
    const char* name;
    DWORD access;
    DWORD error;
  } cases[] = {{"held", DELETE, ERROR_SHARING_VIOLATION}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(ERROR_SUCCESS);
    HANDLE refused = CreateFileA(At(c.name).c_str(), c.access, share, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    EXPECT_EQ(refused, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
    if (refused != INVALID_HANDLE_VALUE) CloseHandle(refused);
    EXPECT_EQ(Contents(c.name), "kept");
  }
  CloseHandle(held);
}

#ifndef _WIN32
std::string Host(const std::string& windows) {
  std::string host = ORV2Test::HostPath(windows);
  EXPECT_FALSE(host.empty()) << windows;
  return host;
}

// Links show the reparse-point attribute, with the attributes of what they lead to, in every way
// of asking; a move replaces the link itself, never what it leads to.
TEST_F(ReplaceTest, LinksAreReparsePointsAndAreReplacedThemselves) {
  Make("file", "target");
  MakeFolder("folder");
  ASSERT_EQ(symlink(Host(At("file")).c_str(), Host(At("to-file")).c_str()), 0);
  ASSERT_EQ(symlink(Host(At("folder")).c_str(), Host(At("to-folder")).c_str()), 0);
  ASSERT_EQ(symlink(Host(At("gone")).c_str(), Host(At("dangling")).c_str()), 0);
  struct Case {
    const char* name;
    DWORD reparse;
    DWORD folder;
  } cases[] = {{"file", 0, 0},
               {"folder", 0, FILE_ATTRIBUTE_DIRECTORY},
               {"to-file", FILE_ATTRIBUTE_REPARSE_POINT, 0},
               {"TO-FOLDER", FILE_ATTRIBUTE_REPARSE_POINT, FILE_ATTRIBUTE_DIRECTORY},
               {"dangling", FILE_ATTRIBUTE_REPARSE_POINT, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD attributes = GetFileAttributesA(At(c.name).c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_REPARSE_POINT, c.reparse);
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, c.folder);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(At(c.name).c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(found.dwFileAttributes, attributes);
    FindClose(search);
  }
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(At("to-*").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  int links = 0;
  do {
    links += (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  EXPECT_EQ(links, 2);

  Make("new", "new");
  EXPECT_TRUE(MoveFileExA(At("new").c_str(), At("to-file").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetFileAttributesA(At("to-file").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_EQ(Contents("to-file"), "new");
  EXPECT_EQ(Contents("file"), "target");
  RemoveDirectoryA(At("to-folder").c_str()) || DeleteFileA(At("to-folder").c_str());
}

// FILE_FLAG_OPEN_REPARSE_POINT opens a link itself: its handle says it is a reparse point, reads and
// writes nothing through it, and deletes the link alone on close. (Wine 8 follows file links in
// spite of the flag, and removes the target on close: natively only.)
TEST_F(ReplaceTest, ALinkOpenedAsItselfIsNeverFollowed) {
  Make("file", "target");
  MakeFolder("folder");
  ASSERT_EQ(symlink(Host(At("file")).c_str(), Host(At("to-file")).c_str()), 0);
  ASSERT_EQ(symlink(Host(At("folder")).c_str(), Host(At("to-folder")).c_str()), 0);
  ASSERT_EQ(symlink(Host(At("gone")).c_str(), Host(At("dangling")).c_str()), 0);
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  for (const char* name : {"to-file", "to-folder", "dangling"}) {
    SCOPED_TRACE(name);
    HANDLE link = CreateFileA(At(name).c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(link, INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION info;
    ASSERT_TRUE(GetFileInformationByHandle(link, &info));
    EXPECT_NE(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    char byte = 'x';
    DWORD done = 0;
    EXPECT_FALSE(WriteFile(link, &byte, 1, &done, nullptr));
    EXPECT_FALSE(ReadFile(link, &byte, 1, &done, nullptr));
    CloseHandle(link);
    HANDLE created = CreateFileA(At(name).c_str(), GENERIC_WRITE, share, nullptr, CREATE_NEW,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    EXPECT_EQ(created, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    HANDLE removed = CreateFileA(At(name).c_str(), DELETE, share, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(removed, INVALID_HANDLE_VALUE);
    CloseHandle(removed);
    EXPECT_FALSE(Exists(name));
  }
  EXPECT_FALSE(Exists("gone"));
  EXPECT_EQ(Contents("file"), "target");
  EXPECT_NE(GetFileAttributesA(At("folder").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

// The layer starts a path at the folder of the path before it when that is the same folder still:
// one replaced behind its back, by another folder or by a link, is seen.
TEST_F(ReplaceTest, AFolderReplacedBehindTheLayersBackIsSeen) {
  MakeFolder("a");
  MakeFolder("a\\b");
  Make("a\\b\\f", "old");
  EXPECT_EQ(Contents("a\\b\\f"), "old");
  ASSERT_EQ(rename(Host(At("a")).c_str(), Host(At("moved")).c_str()), 0);
  MakeFolder("a");
  MakeFolder("a\\b");
  Make("a\\b\\f", "new");
  EXPECT_EQ(Contents("a\\b\\f"), "new");
  EXPECT_EQ(Contents("moved\\b\\f"), "old");
  ASSERT_EQ(rename(Host(At("a\\b")).c_str(), Host(At("a\\c")).c_str()), 0);
  ASSERT_EQ(symlink(Host(At("moved\\b")).c_str(), Host(At("a\\b")).c_str()), 0);
  EXPECT_NE(GetFileAttributesA(At("a\\b").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_EQ(Contents("a\\b\\f"), "old");
  DeleteFileA(At("a\\b").c_str());
}
#endif

}  // namespace
}  // namespace ORV2Test
