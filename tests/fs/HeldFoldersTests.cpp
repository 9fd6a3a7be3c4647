// The held-folder walk: every folder below the trusted one is held without delete sharing, so it
// can be neither renamed nor removed while held, and is checked once held (a folder, no link);
// inside the innermost, files go by name (a link itself, never what it leads to), and an empty
// child folder goes only as the folder that was held.
#include <gtest/gtest.h>

#include <string>

#include "common/Links.h"
#include "common/TempFolder.h"
#include "fs/HeldFolders.h"
#include "platform/WinApi.h"

using namespace ORV2;
using ORV2Test::TempFolder;

namespace {

class HeldFoldersTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_temp.Ok()); }
  std::string At(const std::string& name) const { return m_temp / name; }
  bool Exists(const std::string& name) const { return GetFileAttributesA(At(name).c_str()) != INVALID_FILE_ATTRIBUTES; }
  void MakeFolder(const std::string& name) const { ASSERT_TRUE(CreateDirectoryA(At(name).c_str(), nullptr)) << name; }
  void Make(const std::string& name, const std::string& bytes) const {
    ASSERT_TRUE(ORV2Test::WriteWholeFile(At(name), bytes)) << name;
  }

  TempFolder m_temp;
};

// Held, the folders of the chain can be neither renamed nor removed, by anyone; released, they can.
TEST_F(HeldFoldersTest, HeldFoldersCanBeNeitherRenamedNorRemoved) {
  MakeFolder("trusted");
  HeldFolders held;
  FileCause cause;
  ASSERT_EQ(held.Hold(At("trusted\\").c_str(), At("trusted\\a\\b\\c\\").c_str(), true, &cause), ResultOk)
      << (cause.text != nullptr ? cause.text : "");
  EXPECT_EQ(held.Depth(), 3u);
  EXPECT_EQ(std::string(held.Innermost()), At("trusted\\a\\b\\c\\"));
  for (const char* folder : {"trusted\\a", "trusted\\a\\b", "trusted\\a\\b\\c"}) {
    SCOPED_TRACE(folder);
    EXPECT_FALSE(MoveFileA(At(folder).c_str(), At("trusted\\moved").c_str()));
    EXPECT_TRUE(Exists(folder));
    EXPECT_FALSE(Exists("trusted\\moved"));
  }
  EXPECT_FALSE(RemoveDirectoryA(At("trusted\\a\\b\\c").c_str()));
  EXPECT_TRUE(Exists("trusted\\a\\b\\c"));
  // Inside the innermost, work goes on as ever.
  Make("trusted\\a\\b\\c\\file", "x");
  EXPECT_EQ(held.RemoveFile("file", &cause), ResultOk);
  EXPECT_FALSE(Exists("trusted\\a\\b\\c\\file"));
  EXPECT_EQ(held.RemoveFile("file", &cause), ResultOk) << "a file that is not there is gone already";
  held.Release();
  EXPECT_TRUE(MoveFileA(At("trusted\\a").c_str(), At("trusted\\moved").c_str()));
}

// A link, a file or "." / ".." on the way ends the walk with its cause; nothing is made or held
// where a link leads, and the folders held before it stay held.
TEST_F(HeldFoldersTest, ALinkOrAFileOnTheWayEndsTheWalk) {
  MakeFolder("trusted");
  MakeFolder("trusted\\a");
  MakeFolder("outside");
  Make("trusted\\a\\file", "x");
  if (!ORV2Test::MakeFolderLink(At("trusted\\a\\link"), At("outside"))) GTEST_SKIP() << "no links here";
  struct Case {
    const char* folder;
    std::size_t depth;  // held when the walk ends
  } cases[] = {{"trusted\\a\\link\\b\\", 1}, {"trusted\\a\\file\\b\\", 1}, {"trusted\\a\\..\\a\\", 1},
               {"trusted\\.\\a\\", 0},         {"elsewhere\\a\\", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    HeldFolders held;
    FileCause cause;
    EXPECT_EQ(held.Hold(At("trusted\\").c_str(), At(c.folder).c_str(), true, &cause), ResultFailed);
    EXPECT_NE(cause.text, nullptr);
    EXPECT_EQ(held.Depth(), c.depth);
  }
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(At("outside\\*").c_str(), &found);
  int entries = 0;
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      if (name != "." && name != "..") ++entries;
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  EXPECT_EQ(entries, 0) << "something was made where the link leads";
  EXPECT_TRUE(ORV2Test::RemoveLink(At("trusted\\a\\link")));
}

// A file link in the held folder goes itself; what it leads to stays. (Wine makes no file links:
// natively, and on Windows with the privilege.)
TEST_F(HeldFoldersTest, RemovingALinkNeverRemovesWhatItLeadsTo) {
  MakeFolder("trusted");
  MakeFolder("trusted\\a");
  Make("kept", "the user's\n");
  if (!ORV2Test::MakeSymbolicLink(At("trusted\\a\\link"), At("kept"), false)) GTEST_SKIP() << "no file links here";
  HeldFolders held;
  FileCause cause;
  ASSERT_EQ(held.Hold(At("trusted\\").c_str(), At("trusted\\a\\").c_str(), false, &cause), ResultOk);
  EXPECT_EQ(held.RemoveFile("link", &cause), ResultOk);
  EXPECT_FALSE(Exists("trusted\\a\\link"));
  std::string bytes;
  EXPECT_TRUE(ORV2Test::ReadWholeFile(At("kept"), bytes));
  EXPECT_EQ(bytes, "the user's\n");
  EXPECT_EQ(held.RemoveFile("..\\kept", &cause), ResultFailed);
  EXPECT_TRUE(Exists("kept"));
}

// The innermost folder goes when it is empty, and only the folder that was held: one that still
// holds a file stays, and the walk holds its parent still.
TEST_F(HeldFoldersTest, AnEmptyInnermostFolderIsRemoved) {
  MakeFolder("trusted");
  HeldFolders held;
  FileCause cause;
  ASSERT_EQ(held.Hold(At("trusted\\").c_str(), At("trusted\\a\\b\\").c_str(), true, &cause), ResultOk);
  Make("trusted\\a\\b\\file", "x");
  EXPECT_EQ(held.RemoveInnermost(&cause), ResultFailed);
  EXPECT_TRUE(Exists("trusted\\a\\b\\file"));
  EXPECT_EQ(held.Depth(), 1u);
  EXPECT_FALSE(MoveFileA(At("trusted\\a").c_str(), At("trusted\\moved").c_str()));
  // A child known by its identity is held only as that folder.
  FolderIdentity other = held.Identity(0);
  EXPECT_EQ(held.HoldChild("b", false, &other, &cause), ResultFailed);
  EXPECT_EQ(held.Depth(), 1u);
  EXPECT_EQ(std::string(held.Innermost()), At("trusted\\a\\"));
  ASSERT_EQ(held.HoldChild("b", false, nullptr, &cause), ResultOk);
  FolderIdentity b = held.Identity(1);
  held.ReleaseInnermost();
  ASSERT_EQ(held.HoldChild("b", false, &b, &cause), ResultOk);
  EXPECT_EQ(held.RemoveFile("file", &cause), ResultOk);
  EXPECT_EQ(held.RemoveInnermost(&cause), ResultOk);
  EXPECT_FALSE(Exists("trusted\\a\\b"));
  EXPECT_EQ(std::string(held.Innermost()), At("trusted\\a\\"));
}

}  // namespace
