// Folders: CreateDirectoryA and RemoveDirectoryA with their errors. The same tests run on our Linux
// layer and, under Wine, on the Windows API.
#include "PlatformTest.h"

namespace ORV2Test {
namespace {

using FoldersTest = PlatformTest;

TEST_F(FoldersTest, CreateDirectoryMakesOneLevelAndRefusesWhatIsThere) {
  EXPECT_TRUE(CreateDirectoryA(At("new").c_str(), nullptr));
  EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesA(At("new").c_str()));
  EXPECT_TRUE(CreateDirectoryA(At("new\\inner\\").c_str(), nullptr));  // a trailing separator is fine
  EXPECT_TRUE(Exists("new\\inner"));
  Make("file.txt");
  struct Case {
    const char* name;
    DWORD error;
  } cases[] = {
      {"new", ERROR_ALREADY_EXISTS},
      {"NEW", ERROR_ALREADY_EXISTS},       // names ignore letter case
      {"file.txt", ERROR_ALREADY_EXISTS},  // a file is in the way
      {"a\\b", ERROR_PATH_NOT_FOUND},      // one level at a time
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(CreateDirectoryA(At(c.name).c_str(), nullptr)) << c.name;
    EXPECT_EQ(c.error, GetLastError()) << c.name;
  }
  EXPECT_FALSE(Exists("a"));
}

TEST_F(FoldersTest, RemoveDirectoryRemovesOnlyEmptyFolders) {
  MakeFolder("full");
  Make("full\\f.txt");
  Make("file.txt");
  struct Case {
    const char* name;
    DWORD error;
  } cases[] = {
      {"full", ERROR_DIR_NOT_EMPTY},
      {"missing", ERROR_FILE_NOT_FOUND},
      {"missing\\deeper", ERROR_PATH_NOT_FOUND},
      {"file.txt", ERROR_DIRECTORY},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(RemoveDirectoryA(At(c.name).c_str())) << c.name;
    EXPECT_EQ(c.error, GetLastError()) << c.name;
  }
  EXPECT_TRUE(Exists("full\\f.txt"));
  EXPECT_TRUE(Exists("file.txt"));
  ASSERT_TRUE(DeleteFileA(At("full\\f.txt").c_str()));
  EXPECT_TRUE(RemoveDirectoryA(At("FULL\\").c_str()));
  EXPECT_FALSE(Exists("full"));
}

}  // namespace
}  // namespace ORV2Test
