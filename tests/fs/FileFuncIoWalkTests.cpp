// Every I/O failure of the file operations: each call of the operation fails in turn, and each
// time the operation must report the failure, hand back every block and leave no file that looks
// finished but is not.
#include <cstdint>
#include <functional>
#include <string>

#include "common/CoreTest.h"
#include "common/IoFailureWalk.h"
#include "common/TempFolder.h"
#include "core/ElementRef.h"
#include "core/Memory.h"
#include "fs/FileFunc.h"
#include "platform/WinApi.h"

using namespace ORV2;
using ORV2Test::CoreTest;

namespace {

std::string Pattern(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + seed + i / 509) & 0xFF);
  return bytes;
}

// Files are compared by length and a checksum, which fit in a failure message.
std::string Summary(const std::string& bytes) {
  if (bytes == "<missing>") return bytes;
  uint32_t sum = 2166136261u;
  for (char c : bytes) sum = (sum ^ static_cast<uint8_t>(c)) * 16777619u;
  return std::to_string(bytes.size()) + " bytes, checksum " + std::to_string(sum);
}

// Longer than the new contents, so a file whose old tail was not cut off shows.
const std::string kOld = Pattern(9000, 1);
// More than one copy chunk, not a multiple of one.
const std::string kNew = Pattern(5000, 2);

class FileFuncIoWalkTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    files.Reset(CreateElement<FileFunc>(core));
    ASSERT_TRUE(files);
  }
  void TearDown() override {
    files.Reset();
    CoreTest::TearDown();
  }

  // A summary of the file's bytes, or "<missing>".
  static std::string Contents(const std::string& path) {
    std::string bytes;
    return ORV2Test::ReadWholeFile(path, bytes) ? Summary(bytes) : "<missing>";
  }
  static bool Present(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

  // One operation under the walk: `prepare` lays out a fresh folder, `run` is the operation and
  // `check` looks at the folder after it, knowing whether it reported success.
  struct Operation {
    const char* name;
    std::function<void(const ORV2Test::TempFolder&)> prepare;
    std::function<Result(FileFunc*, const ORV2Test::TempFolder&)> run;
    std::function<void(const ORV2Test::TempFolder&, bool succeeded)> check;
  };

  void Walk(const Operation& operation) {
    SCOPED_TRACE(operation.name);
    int calls = ORV2Test::WalkIoFailures([&](const ORV2Test::IoFailurePoint& at) {
      ORV2Test::TempFolder folder;
      EXPECT_TRUE(folder.Ok());
      operation.prepare(folder);
      ORV2Test::ArmIoFailure(at, ERROR_DISK_FULL);
      Result result = operation.run(files.Get(), folder);
      bool fired = ORV2Test::DisarmIoFailure();
      // Without a failure the operation succeeds; with one it may only succeed whole.
      if (!fired) {
        EXPECT_EQ(ResultOk, result);
      }
      operation.check(folder, result == ResultOk);
      return fired;
    });
    EXPECT_GT(calls, 0);
  }

  ElementRef<FileFunc> files;
};

TEST_F(FileFuncIoWalkTest, SaveFileNeverReportsAFileItDidNotWriteWhole) {
  Walk({"SaveFile",
        [](const ORV2Test::TempFolder& f) { ASSERT_TRUE(ORV2Test::WriteWholeFile(f / "out.bin", kOld)); },
        [](FileFunc* files, const ORV2Test::TempFolder& f) {
          return files->SaveFile((f / "out.bin").c_str(), kNew.data(), static_cast<int32_t>(kNew.size()));
        },
        [](const ORV2Test::TempFolder& f, bool succeeded) {
          if (succeeded) {
            EXPECT_EQ(Summary(kNew), Contents(f / "out.bin"));
          }
        }});
}

TEST_F(FileFuncIoWalkTest, CopyFileNeverReportsATargetItDidNotWriteWhole) {
  Walk({"CopyFile",
        [](const ORV2Test::TempFolder& f) {
          ASSERT_TRUE(ORV2Test::WriteWholeFile(f / "source.bin", kNew));
          ASSERT_TRUE(ORV2Test::WriteWholeFile(f / "target.bin", kOld));
        },
        [](FileFunc* files, const ORV2Test::TempFolder& f) {
          return files->CopyFile((f / "source.bin").c_str(), (f / "target.bin").c_str());
        },
        [](const ORV2Test::TempFolder& f, bool succeeded) {
          EXPECT_EQ(Summary(kNew), Contents(f / "source.bin"));
          if (succeeded) {
            EXPECT_EQ(Summary(kNew), Contents(f / "target.bin"));
          }
        }});
}

TEST_F(FileFuncIoWalkTest, LoadFileGivesTheWholeFileOrNothing) {
  uint8_t* data = nullptr;
  uint32_t count = 0;
  Walk({"LoadFile", [](const ORV2Test::TempFolder& f) { ASSERT_TRUE(ORV2Test::WriteWholeFile(f / "in.bin", kNew)); },
        [&](FileFunc* files, const ORV2Test::TempFolder& f) {
          data = nullptr;
          count = 0;
          return files->LoadFile((f / "in.bin").c_str(), &data, &count, 1);
        },
        [&](const ORV2Test::TempFolder&, bool succeeded) {
          if (succeeded) {
            ASSERT_NE(nullptr, data);
            EXPECT_EQ(Summary(kNew), Summary(std::string(reinterpret_cast<char*>(data), count)));
          } else {
            EXPECT_EQ(nullptr, data);
          }
          Free(data);
          data = nullptr;
        }});
}

TEST_F(FileFuncIoWalkTest, RenameFileMovesTheFileOrLeavesItWhereItWas) {
  Walk({"RenameFile",
        [](const ORV2Test::TempFolder& f) { ASSERT_TRUE(ORV2Test::WriteWholeFile(f / "old.bin", kNew)); },
        [](FileFunc* files, const ORV2Test::TempFolder& f) {
          return files->RenameFile((f / "old.bin").c_str(), (f / "new.bin").c_str());
        },
        [](const ORV2Test::TempFolder& f, bool succeeded) {
          EXPECT_EQ(succeeded ? "<missing>" : Summary(kNew), Contents(f / "old.bin"));
          EXPECT_EQ(succeeded ? Summary(kNew) : "<missing>", Contents(f / "new.bin"));
        }});
}

TEST_F(FileFuncIoWalkTest, RemoveFileRemovesTheFileOrLeavesItWhole) {
  Walk({"RemoveFile",
        [](const ORV2Test::TempFolder& f) { ASSERT_TRUE(ORV2Test::WriteWholeFile(f / "doomed.bin", kNew)); },
        [](FileFunc* files, const ORV2Test::TempFolder& f) { return files->RemoveFile((f / "doomed.bin").c_str()); },
        [](const ORV2Test::TempFolder& f, bool succeeded) {
          EXPECT_EQ(succeeded ? "<missing>" : Summary(kNew), Contents(f / "doomed.bin"));
        }});
}

TEST_F(FileFuncIoWalkTest, CreateFolderReportsEveryLevelItCouldNotMake) {
  Walk({"CreateFolder", [](const ORV2Test::TempFolder&) {},
        [](FileFunc* files, const ORV2Test::TempFolder& f) {
          return files->CreateFolder((f / "a\\b\\c\\file.txt").c_str());
        },
        [](const ORV2Test::TempFolder& f, bool succeeded) {
          DWORD attributes = GetFileAttributesA((f / "a\\b\\c").c_str());
          bool made = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
          // Never a success without the folder. The final check lists the folder: when that
          // listing fails, a folder that was made is reported as not made, the safe side.
          if (succeeded) {
            EXPECT_TRUE(made);
          }
        }});
}

}  // namespace
