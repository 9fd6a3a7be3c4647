/*
 * Tests FileFunc against a real temporary folder. Each test lays out files with Make, MakeFolder
 * or MakeImage, calls one FileFunc operation, and then reads the disk back through
 * GetFileAttributesA and ReadWholeFile, so results are judged by what is on disk and not only by
 * the returned Result. The fixture makes a fresh FileFunc from core for every test and releases it
 * before the base teardown. Files held open or loaded by a FileHolder stand in for a viewer that
 * keeps its drivers in use. The last test arms an allocation failure at each allocation in turn,
 * with a per-case reset that puts the disk back between runs.
 */
#include <cstring>
#include <functional>
#include <string>

#include "common/AllocationWalk.h"
#include "common/CoreTest.h"
#include "common/FileHolder.h"
#include "common/TempFolder.h"
#include "core/ElementRef.h"
#include "core/Memory.h"
#include "fs/FileFunc.h"
#include "platform/WinApi.h"

using namespace ORV2;
using ORV2Test::CoreTest;

namespace {

// Bytes that show where each one came from, so a misplaced chunk cannot pass.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // i*7 alone repeats every 256 bytes, so a chunk shifted by 256 would still match; the i/251 term
  // moves the sequence by one every 251 bytes. For example, i = 251 gives (1757 + 1) & 0xFF = 222
  // instead of 221.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// The temp folder is a member, so it exists before SetUp runs and, being declared first, is
// destroyed after the FileFunc reference.
class FileFuncTest : public CoreTest {
 protected:
  // The folder is checked before the element is made, so a test never runs against a folder that
  // could not be created.
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_TRUE(temp.Ok());
    files.Reset(CreateElement<FileFunc>(core));
    ASSERT_TRUE(files);
  }
  // The element is released before CoreTest::TearDown, while the core it was created from is still
  // set up.
  void TearDown() override {
    files.Reset();
    CoreTest::TearDown();
  }

  // Every path a test uses is built here, so the tests touch nothing outside their own folder.
  std::string At(const std::string& name) const { return temp / name; }
  // An ASSERT inside a void helper returns only from the helper; the test goes on, and the failing
  // file name is printed with the message.
  void Make(const std::string& name, const std::string& bytes = std::string()) const {
    ASSERT_TRUE(ORV2Test::WriteWholeFile(At(name), bytes)) << name;
  }
  void MakeFolder(const std::string& name) const {
    // CreateDirectoryA returns non-zero on success, so ASSERT_TRUE fails when the folder cannot be
    // made or is already there.
    ASSERT_TRUE(CreateDirectoryA(At(name).c_str(), nullptr)) << name;
  }
  // The file's bytes, or "<missing>".
  std::string Contents(const std::string& name) const {
    std::string bytes;
    // Comparing with "" tells an empty file apart from a missing one, which reads as "<missing>".
    return ORV2Test::ReadWholeFile(At(name), bytes) ? bytes : "<missing>";
  }
  bool Present(const std::string& name) const {
    return GetFileAttributesA(At(name).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  bool IsFolder(const std::string& name) const {
    // A plain file has attributes but no directory bit, so it does not count as a folder.
    DWORD attributes = GetFileAttributesA(At(name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  // A copy of an executable image that another process can hold loaded, as a viewer holds a driver.
  void MakeImage(const std::string& name) const {
    std::string image;
    // The image comes from the file that ORV2Test::ImageFile names; copying its bytes gives a file
    // that FileHolder::Load can hold.
    ASSERT_TRUE(ORV2Test::ReadWholeFile(ORV2Test::ImageFile(), image));
    Make(name, image);
  }

  ORV2Test::TempFolder temp;
  ElementRef<FileFunc> files;
};

}  // namespace

// First the registered element is destroyed and must clear its entry; then an element that was
// never registered is destroyed and must leave the other's entry in place.
TEST_F(FileFuncTest, ClearsItsServiceEntryOnlyWhenItHoldsIt) {
  core->SetService(TypeFileFunc, files.Get());
  files.Reset();
  EXPECT_EQ(core->GetService(TypeFileFunc), nullptr);

  ElementRef<FileFunc> registered(CreateElement<FileFunc>(core));
  ElementRef<FileFunc> other(CreateElement<FileFunc>(core));
  ASSERT_TRUE(registered && other);
  core->SetService(TypeFileFunc, registered.Get());
  other.Reset();
  EXPECT_EQ(core->GetService(TypeFileFunc), registered.Get());
  registered.Reset();
  EXPECT_EQ(core->GetService(TypeFileFunc), nullptr);
}

TEST_F(FileFuncTest, ExistsFindsFilesAndFoldersByTheirOwnName) {
  Make("file.txt", "x");
  MakeFolder("dir");
  struct Case {
    std::string path;
    Result expected;
  };
  // The trailing-separator case fails while the same folder without it passes.
  const Case cases[] = {
      {At("file.txt"), ResultOk},
      {At("dir"), ResultOk},
      {At("dir\\"), ResultFailed},  // a folder is found without its trailing separator
      {At("missing.txt"), ResultFailed},
      {At("missing\\file.txt"), ResultFailed},
  };
  // Each failing check prints the path that was tried.
  for (const Case& c : cases) EXPECT_EQ(files->Exists(c.path.c_str()), c.expected) << c.path;
  // A null path is a failure, not a crash.
  EXPECT_EQ(files->Exists(nullptr), ResultFailed);
}

TEST_F(FileFuncTest, FolderExistsTestsTheFolderPart) {
  MakeFolder("dir");
  Make("plain.txt");
  struct Case {
    std::string path;
    Result expected;
  };
  // Only the part before the last separator is tested, and only when it starts with a drive.
  // Relative texts, and the empty text, pass whether or not anything exists.
  const Case cases[] = {
      {At("dir\\x.txt"), ResultOk},
      {At("dir\\"), ResultOk},
      {At("dir/x.txt"), ResultOk},
      {At("missing\\x.txt"), ResultFailed},
      {At("missing\\"), ResultFailed},
      {At("plain.txt\\x"), ResultOk},  // what stands there is not asked to be a folder
      // No drive before the last separator: no folder part, nothing to test.
      {"x.txt", ResultOk},
      {"h6-nowhere\\x.txt", ResultOk},
      {"", ResultOk},
  };
  // FolderExists never fails on the relative cases, because it has nothing to look up.
  for (const Case& c : cases) EXPECT_EQ(files->FolderExists(c.path.c_str()), c.expected) << c.path;
}

TEST_F(FileFuncTest, CreateFolderMakesEveryMissingLevel) {
  // Both levels are missing at the start, so this checks that the missing levels are made one
  // after another.
  EXPECT_EQ(files->CreateFolder(At("a\\b\\").c_str()), ResultOk);
  EXPECT_TRUE(IsFolder("a"));
  EXPECT_TRUE(IsFolder("a\\b"));

  // A file path: its folders are made, the file is not.
  EXPECT_EQ(files->CreateFolder(At("c/d\\file.txt").c_str()), ResultOk);
  EXPECT_TRUE(IsFolder("c\\d"));
  EXPECT_FALSE(Present("c\\d\\file.txt"));

  // Folders that are there already.
  EXPECT_EQ(files->CreateFolder(At("a\\b\\").c_str()), ResultOk);
  // The folder part of this path is the temp folder itself, which already exists, so nothing is
  // made and the result is still ResultOk.
  EXPECT_EQ(files->CreateFolder(At("x.txt").c_str()), ResultOk);

  // Without a folder part nothing is made.
  EXPECT_EQ(files->CreateFolder("h6-never-made\\y.txt"), ResultOk);
  // A relative folder would be made in the process's current directory, so its absence there shows
  // that CreateFolder left relative paths alone.
  EXPECT_EQ(GetFileAttributesA("h6-never-made"), INVALID_FILE_ATTRIBUTES);
  // A null path counts as having nothing to make and reports success.
  EXPECT_EQ(files->CreateFolder(nullptr), ResultOk);
}

TEST_F(FileFuncTest, CreateFolderFailsWhenALevelCannotBeMade) {
  Make("taken", "a file where a folder should go");
  // The first level is a file, so every deeper level fails; the file must keep its bytes and no
  // folder may appear under it.
  EXPECT_EQ(files->CreateFolder(At("taken\\sub\\").c_str()), ResultFailed);
  EXPECT_EQ(Contents("taken"), "a file where a folder should go");
  EXPECT_FALSE(Present("taken\\sub"));
}

TEST_F(FileFuncTest, RemoveFolderRemovesOnlyEmptyFolders) {
  MakeFolder("empty");
  MakeFolder("full");
  Make("full\\f.txt");
  // An empty folder is removed, while a folder with a file in it is refused and its file kept.
  EXPECT_EQ(files->RemoveFolder(At("empty").c_str()), ResultOk);
  EXPECT_FALSE(Present("empty"));
  EXPECT_EQ(files->RemoveFolder(At("full").c_str()), ResultFailed);
  EXPECT_TRUE(Present("full\\f.txt"));
  // A missing folder and a null path both fail.
  EXPECT_EQ(files->RemoveFolder(At("missing").c_str()), ResultFailed);
  EXPECT_EQ(files->RemoveFolder(nullptr), ResultFailed);
}

TEST_F(FileFuncTest, RemoveFile) {
  Make("old.dll", "x");
  EXPECT_EQ(files->RemoveFile(At("old.dll").c_str()), ResultOk);
  EXPECT_FALSE(Present("old.dll"));
  // A second removal finds nothing and fails, so removal is not reported for a file that is not
  // there.
  EXPECT_EQ(files->RemoveFile(At("old.dll").c_str()), ResultFailed);
  EXPECT_EQ(files->RemoveFile(nullptr), ResultFailed);
}

// A running viewer holds its drivers loaded: they cannot be deleted, but they can be moved aside.
TEST_F(FileFuncTest, AHeldFileCannotBeRemovedButCanBeRenamed) {
  // The held copy is compared with its own earlier bytes after the rename, to show the move kept
  // them.
  MakeImage("Kernel01.dll");
  std::string image = Contents("Kernel01.dll");
  ORV2Test::FileHolder viewer;
  ASSERT_TRUE(viewer.Load(At("Kernel01.dll"))) << viewer.Error();

  EXPECT_EQ(files->RemoveFile(At("Kernel01.dll").c_str()), ResultFailed);
  EXPECT_TRUE(Present("Kernel01.dll"));
  // The rename succeeds while the image is held, which is what lets a running viewer's driver be
  // moved aside.
  EXPECT_EQ(files->RenameFile(At("Kernel01.dll").c_str(), At("Kernel01.old").c_str()), ResultOk);
  EXPECT_FALSE(Present("Kernel01.dll"));
  EXPECT_EQ(Contents("Kernel01.old"), image);
  // Still held under its new name.
  EXPECT_EQ(files->RemoveFile(At("Kernel01.old").c_str()), ResultFailed);

  // Once the holder lets go, the renamed file can be removed.
  viewer.Release();
  EXPECT_EQ(files->RemoveFile(At("Kernel01.old").c_str()), ResultOk);
}

TEST_F(FileFuncTest, AFileOpenElsewhereWithoutDeleteSharingCannotBeRemoved) {
  Make("open.txt", "abc");
  ORV2Test::FileHolder other;
  // The file is opened with FILE_SHARE_READ only; without FILE_SHARE_DELETE the other handle
  // blocks deletion.
  ASSERT_TRUE(other.Open(At("open.txt"), GENERIC_READ, FILE_SHARE_READ)) << other.Error();
  EXPECT_EQ(files->RemoveFile(At("open.txt").c_str()), ResultFailed);
  EXPECT_EQ(Contents("open.txt"), "abc");
}

TEST_F(FileFuncTest, RenameFile) {
  Make("a.txt", "first");
  Make("b.txt", "second");
  EXPECT_EQ(files->RenameFile(At("a.txt").c_str(), At("c.txt").c_str()), ResultOk);
  EXPECT_FALSE(Present("a.txt"));
  EXPECT_EQ(Contents("c.txt"), "first");

  // Onto an existing file: refused, both stay.
  EXPECT_EQ(files->RenameFile(At("c.txt").c_str(), At("b.txt").c_str()), ResultFailed);
  EXPECT_EQ(Contents("c.txt"), "first");
  EXPECT_EQ(Contents("b.txt"), "second");

  EXPECT_EQ(files->RenameFile(At("missing.txt").c_str(), At("d.txt").c_str()), ResultFailed);
  EXPECT_FALSE(Present("d.txt"));
  // Either path being null fails without touching the disk.
  EXPECT_EQ(files->RenameFile(nullptr, At("d.txt").c_str()), ResultFailed);
  EXPECT_EQ(files->RenameFile(At("c.txt").c_str(), nullptr), ResultFailed);
}

TEST_F(FileFuncTest, CreateEmptyFileCreatesOrEmptiesAndReportsNothing) {
  Make("five.txt", "12345");
  // An existing file is cut to zero bytes rather than left alone.
  EXPECT_EQ(files->CreateEmptyFile(At("five.txt").c_str()), ResultOk);
  EXPECT_EQ(Contents("five.txt"), "");
  EXPECT_EQ(files->CreateEmptyFile(At("new.txt").c_str()), ResultOk);
  EXPECT_EQ(Contents("new.txt"), "");
  // The folder is missing, so no file is made, yet the result is still ResultOk; callers cannot
  // learn of this failure from the result.
  EXPECT_EQ(files->CreateEmptyFile(At("missing\\new.txt").c_str()), ResultOk);
  EXPECT_FALSE(Present("missing\\new.txt"));
}

TEST_F(FileFuncTest, CopyFileReplacesTheTargetWithTheSourceBytes) {
  struct Case {
    std::size_t sourceSize;
    const char* target;  // null: no target yet
    std::size_t targetSize = 0;  // else: a target of this many bytes
  };
  // The sizes fall on both sides of 4096-byte chunk edges, and targets both longer and shorter
  // than the source show whether the old tail is cut off.
  const Case cases[] = {
      {10000, nullptr},  // 4096 + 4096 + 1808
      {10000, "an older and shorter target"},
      {8192, nullptr},  // exactly two chunks
      {4097, nullptr},
      {1, "longer target"},
      {0, "12345"},  // an empty source empties the target
      {0, nullptr},
      {300, nullptr, 20000},
  };
  int index = 0;
  for (const Case& c : cases) {
    // Each case has its own pair of names, so no case sees files left by an earlier one.
    std::string source = "source" + std::to_string(index);
    std::string target = "target" + std::to_string(index);
    Make(source, Pattern(c.sourceSize));
    if (c.target != nullptr) Make(target, c.target);
    // Case 7 has a 20000-byte target and a 300-byte source; any old byte left past 300 fails the
    // comparison.
    if (c.targetSize != 0) Make(target, std::string(c.targetSize, 't'));
    EXPECT_EQ(files->CopyFile(At(source).c_str(), At(target).c_str()), ResultOk) << "case " << index;
    EXPECT_EQ(Contents(target), Pattern(c.sourceSize)) << "case " << index;
    // The source must come through the copy unchanged.
    EXPECT_EQ(Contents(source), Pattern(c.sourceSize)) << "case " << index;
    ++index;
  }
}

TEST_F(FileFuncTest, CopyFileFailures) {
  Make("source", "data");
  Make("target", "old");

  // A failed copy from a missing source must neither change an existing target nor create a new
  // one.
  EXPECT_EQ(files->CopyFile(At("missing").c_str(), At("target").c_str()), ResultFailed);
  EXPECT_EQ(Contents("target"), "old");
  EXPECT_EQ(files->CopyFile(At("missing").c_str(), At("new").c_str()), ResultFailed);
  EXPECT_FALSE(Present("new"));

  // The target's folder does not exist, so the target cannot be opened.
  EXPECT_EQ(files->CopyFile(At("source").c_str(), At("no\\such\\folder").c_str()), ResultFailed);

  // Onto itself: the source is open for reading, so the target cannot be opened for writing.
  EXPECT_EQ(files->CopyFile(At("source").c_str(), At("source").c_str()), ResultFailed);
  // The refused self-copy must not empty the file.
  EXPECT_EQ(Contents("source"), "data");

  // Onto a driver that a running viewer holds.
  MakeImage("Kernel01.dll");
  std::string image = Contents("Kernel01.dll");
  ORV2Test::FileHolder viewer;
  ASSERT_TRUE(viewer.Load(At("Kernel01.dll"))) << viewer.Error();
  // Writing over a loaded image fails, and after release its bytes must be the original ones.
  EXPECT_EQ(files->CopyFile(At("source").c_str(), At("Kernel01.dll").c_str()), ResultFailed);
  viewer.Release();
  EXPECT_EQ(Contents("Kernel01.dll"), image);
}

TEST_F(FileFuncTest, SaveFileLeavesExactlyTheData) {
  Make("ten.bin", "0123456789");
  // A 10-byte file saved with 3 bytes must end up 3 bytes long, not keep the old tail.
  EXPECT_EQ(files->SaveFile(At("ten.bin").c_str(), "abc", 3), ResultOk);
  EXPECT_EQ(Contents("ten.bin"), "abc");

  std::string big = Pattern(70000);
  // 70000 bytes is far beyond one 4096-byte chunk, which checks that a large buffer is written in
  // full.
  EXPECT_EQ(files->SaveFile(At("new.bin").c_str(), big.data(), static_cast<int32_t>(big.size())), ResultOk);
  EXPECT_EQ(Contents("new.bin"), big);

  // A count of zero writes nothing even when the data pointer is valid, and the file is emptied.
  EXPECT_EQ(files->SaveFile(At("new.bin").c_str(), "ignored", 0), ResultOk);
  EXPECT_EQ(Contents("new.bin"), "");
  // Null data with a count of zero is accepted and gives an empty file.
  EXPECT_EQ(files->SaveFile(At("none.bin").c_str(), nullptr, 0), ResultOk);
  EXPECT_EQ(Contents("none.bin"), "");
}

TEST_F(FileFuncTest, SaveFileRefusesWhatItCannotWrite) {
  Make("kept.bin", "kept");
  // A negative count or a count without data would read outside the caller's bytes.
  EXPECT_EQ(files->SaveFile(At("kept.bin").c_str(), "abc", -1), ResultFailed);
  // The two refused calls must leave the file's old contents in place.
  EXPECT_EQ(files->SaveFile(At("kept.bin").c_str(), nullptr, 3), ResultFailed);
  EXPECT_EQ(Contents("kept.bin"), "kept");
  // A missing folder makes the save fail.
  EXPECT_EQ(files->SaveFile(At("missing\\x.bin").c_str(), "abc", 3), ResultFailed);

  MakeImage("Kernel01.dll");
  std::string image = Contents("Kernel01.dll");
  ORV2Test::FileHolder viewer;
  ASSERT_TRUE(viewer.Load(At("Kernel01.dll"))) << viewer.Error();
  // The save to a held image is refused, and after release the image must be as it was.
  EXPECT_EQ(files->SaveFile(At("Kernel01.dll").c_str(), "abc", 3), ResultFailed);
  viewer.Release();
  EXPECT_EQ(Contents("Kernel01.dll"), image);
}

TEST_F(FileFuncTest, LoadFileGivesTheBytesAndRoomForMore) {
  struct Case {
    std::size_t size;
    int32_t extra;
  };
  // The cases cover an empty file with and without extra room, and extra room right after a
  // 4096-byte size.
  const Case cases[] = {{5, 1}, {10000, 0}, {0, 0}, {0, 3}, {4096, 16}};
  for (const Case& c : cases) {
    std::string bytes = Pattern(c.size);
    Make("load.bin", bytes);
    uint8_t* data = nullptr;
    // The count starts at a value no file here has, so a count that was never written shows.
    uint32_t count = 12345;
    ASSERT_EQ(files->LoadFile(At("load.bin").c_str(), &data, &count, c.extra), ResultOk) << c.size;
    // Even an empty file gives a non-null block.
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(count, c.size);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), count), bytes);
    // The extra bytes are the caller's to fill.
    if (c.extra > 0) std::memset(data + count, 0, static_cast<std::size_t>(c.extra));
    // The block is released with Free, so it must have come from the same allocator.
    Free(data);
  }
}

TEST_F(FileFuncTest, LoadFileFailuresLeaveTheOutputsAlone) {
  Make("there.bin", "abc");
  struct Case {
    std::string path;
    int32_t extra;
  };
  const Case cases[] = {
      {At("missing.bin"), 0},
      {At("missing\\x.bin"), 1},
      {At("there.bin"), -1},  // a block shorter than the file
  };
  // Each case starts with outputs pointing at a marker and a count of 77; a failure must leave
  // both untouched.
  uint8_t marker = 0;
  for (const Case& c : cases) {
    uint8_t* data = &marker;
    uint32_t count = 77;
    EXPECT_EQ(files->LoadFile(c.path.c_str(), &data, &count, c.extra), ResultFailed) << c.path;
    EXPECT_EQ(data, &marker);
    EXPECT_EQ(count, 77u);
  }
  EXPECT_FALSE(Present("missing.bin"));
  uint32_t count = 0;
  // Without a place to put the block, the load fails.
  EXPECT_EQ(files->LoadFile(At("there.bin").c_str(), nullptr, &count, 0), ResultFailed);
}

// Every allocation these operations make can fail: the result is then 1, nothing leaks and the
// disk is as it was.
TEST_F(FileFuncTest, AllocationFailuresAreReportedAndChangeNothing) {
  // The files and folder are made once; each case's reset puts back what that case changes.
  Make("source.bin", Pattern(5000));
  Make("target.bin", "old target");
  MakeFolder("dir");
  struct Case {
    const char* what;
    std::function<Result()> run;
    std::function<void()> checkSuccess;
    std::function<void()> checkUnchanged;
    std::function<void()> reset;
  };
  // Two levels are missing, so CreateFolder has more than one step that allocates and can fail
  // partway.
  const std::string made = At("m\\n\\");
  const Case cases[] = {
      {"FolderExists", [&] { return files->FolderExists(At("dir\\x.txt").c_str()); }, [] {}, [] {}, [] {}},
      {"CreateFolder", [&] { return files->CreateFolder(made.c_str()); },
       [&] { EXPECT_TRUE(IsFolder("m\\n")); }, [&] { EXPECT_FALSE(Present("m")); },
       [&] {
         // The inner folder is removed first, because RemoveDirectoryA removes only empty folders.
         RemoveDirectoryA(At("m\\n").c_str());
         RemoveDirectoryA(At("m").c_str());
       }},
      {"CopyFile", [&] { return files->CopyFile(At("source.bin").c_str(), At("copy.bin").c_str()); },
       [&] { EXPECT_EQ(Contents("copy.bin"), Pattern(5000)); }, [&] { EXPECT_FALSE(Present("copy.bin")); },
       [&] { DeleteFileA(At("copy.bin").c_str()); }},
      {"CopyFile onto a file", [&] { return files->CopyFile(At("source.bin").c_str(), At("target.bin").c_str()); },
       [&] { EXPECT_EQ(Contents("target.bin"), Pattern(5000)); },
       [&] { EXPECT_EQ(Contents("target.bin"), "old target"); }, [&] { Make("target.bin", "old target"); }},
      {"SaveFile", [&] { return files->SaveFile(At("target.bin").c_str(), "new", 3); },
       [&] { EXPECT_EQ(Contents("target.bin"), "new"); }, [&] { EXPECT_EQ(Contents("target.bin"), "old target"); },
       [&] { Make("target.bin", "old target"); }},
      {"LoadFile",
       [&] {
         // The block is checked and freed inside run, because only run can see it; on failure no
         // block may have been handed out.
         uint8_t* data = nullptr;
         uint32_t count = 0;
         Result result = files->LoadFile(At("source.bin").c_str(), &data, &count, 1);
         if (result == ResultOk) {
           EXPECT_EQ(std::string(reinterpret_cast<char*>(data), count), Pattern(5000));
           Free(data);
         } else {
           EXPECT_EQ(data, nullptr);
         }
         return result;
       },
       [] {}, [] {}, [] {}},
  };
  for (const Case& c : cases) {
    // Each run resets the disk, arms a failure at allocation n and disarms it right after the
    // call, so the checks that follow can allocate normally.
    int allocations = ORV2Test::WalkAllocationFailures([&](int n) {
      c.reset();
      ORV2Test::ArmAllocationFailure(n);
      Result result = c.run();
      bool fired = ORV2Test::DisarmAllocationFailure();
      if (fired) {
        // When the failure fired, the operation must report it and leave the disk as it was
        // before.
        EXPECT_EQ(result, ResultFailed) << c.what << ", allocation " << n << " failing";
        c.checkUnchanged();
      } else {
        EXPECT_EQ(result, ResultOk) << c.what;
        c.checkSuccess();
      }
      return fired;
    });
    // A walk that counted no allocations would have tested nothing.
    EXPECT_GT(allocations, 0) << c.what;
    // The last run may have succeeded, so the disk is reset before the next case.
    c.reset();
  }
}
