// Every I/O failure of building an archive (the frames, then the table written and the frames
// moved up behind it in Close) and of extracting a folder: each call fails in turn, and each time
// the operation must report the failure, hand back every block, and never report as done a file
// that is not whole.
#include <cstdint>
#include <string>
#include <vector>

#include "archive/Archive.h"
#include "collections/Iterator.h"
#include "common/CoreTest.h"
#include "common/IoFailureWalk.h"
#include "common/TempFolder.h"
#include "core/ElementRef.h"
#include "platform/WinApi.h"

using namespace ORV2;
using ORV2Test::CoreTest;
using ORV2Test::TempFolder;

namespace {

// Bytes that do not compress, so the frames are long enough for Close to move them in several
// blocks.
std::string Noise(std::size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  uint32_t state = seed;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

std::string Summary(const std::string& bytes) {
  uint32_t sum = 2166136261u;
  for (char c : bytes) sum = (sum ^ static_cast<uint8_t>(c)) * 16777619u;
  return std::to_string(bytes.size()) + " bytes, checksum " + std::to_string(sum);
}

std::string Contents(const std::string& path) {
  std::string bytes;
  return ORV2Test::ReadWholeFile(path, bytes) ? Summary(bytes) : "<missing>";
}

struct Entry {
  std::string name;  // also the source file's relative path
  std::string contents;
};

const std::vector<Entry>& Entries() {
  static const std::vector<Entry> entries = {
      {"big.bin", Noise(20000, 1)},
      {"sub\\deeper\\small.txt", std::string(300, 'x')},
      {"sub\\empty.txt", std::string()},
  };
  return entries;
}

class ArchiveIoWalkTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_TRUE(sources.Ok());
    ASSERT_TRUE(CreateDirectoryA((sources / "sub").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((sources / "sub\\deeper").c_str(), nullptr));
    for (const Entry& entry : Entries()) ASSERT_TRUE(ORV2Test::WriteWholeFile(sources / entry.name, entry.contents));
  }

  // Builds an archive at path from the source files; the result of the first step that fails.
  Result Build(const std::string& path) {
    ElementRef<Archive> archive(CreateElement<Archive>(core));
    if (!archive || archive->SetMode(Archive::ModeWrite) != ResultOk) return ResultFailed;
    Result result = archive->Open(path.c_str());
    for (const Entry& entry : Entries()) {
      if (result == ResultOk) result = archive->AddFile((sources / entry.name).c_str(), entry.name.c_str());
    }
    Result closed = archive->Close();
    return result != ResultOk ? result : closed;
  }

  TempFolder sources;
};

TEST_F(ArchiveIoWalkTest, BuildingNeverReportsAnArchiveItDidNotWriteWhole) {
  TempFolder work;
  ASSERT_TRUE(work.Ok());
  ASSERT_EQ(ResultOk, Build(work / "reference.dat"));
  std::string reference = Contents(work / "reference.dat");

  int calls = ORV2Test::WalkIoFailures([&](const ORV2Test::IoFailurePoint& at) {
    std::string path = work / ("built" + std::to_string(at.n) + ".dat");
    // An older, longer file in the way: what it held must not survive behind the new archive.
    EXPECT_TRUE(ORV2Test::WriteWholeFile(path, Noise(60000, 7)));
    ORV2Test::ArmIoFailure(at, ERROR_DISK_FULL);
    Result result = Build(path);
    bool fired = ORV2Test::DisarmIoFailure();
    if (!fired || result == ResultOk) {
      EXPECT_EQ(ResultOk, result);
      EXPECT_EQ(reference, Contents(path));
    }
    DeleteFileA(path.c_str());
    return fired;
  });
  EXPECT_GT(calls, 0);
}

TEST_F(ArchiveIoWalkTest, ExtractingAFolderNeverReportsAFileItDidNotWriteWhole) {
  TempFolder work;
  ASSERT_TRUE(work.Ok());
  std::string archivePath = work / "payload.dat";
  ASSERT_EQ(ResultOk, Build(archivePath));

  int calls = ORV2Test::WalkIoFailures([&](const ORV2Test::IoFailurePoint& at) {
    TempFolder target;
    EXPECT_TRUE(target.Ok());
    // A longer file where an entry goes: extracting must cut it to the entry's length.
    EXPECT_TRUE(ORV2Test::WriteWholeFile(target / "big.bin", Noise(50000, 9)));
    ElementRef<Archive> archive(CreateElement<Archive>(core));
    bool opened = archive && archive->SetMode(Archive::ModeRead) == ResultOk &&
                  archive->Open(archivePath.c_str()) == ResultOk;
    EXPECT_TRUE(opened);
    if (!opened) return false;
    ORV2Test::ArmIoFailure(at, ERROR_DISK_FULL);
    Result result = archive->ExtractFolder(target.Path().c_str(), nullptr);
    bool fired = ORV2Test::DisarmIoFailure();
    archive->Close();
    if (!fired || result == ResultOk) {
      EXPECT_EQ(ResultOk, result);
      for (const Entry& entry : Entries()) {
        EXPECT_EQ(Summary(entry.contents), Contents(target / entry.name)) << entry.name;
      }
    }
    return fired;
  });
  EXPECT_GT(calls, 0);
}

TEST_F(ArchiveIoWalkTest, OpeningNeverReportsATableItDidNotReadWhole) {
  TempFolder work;
  ASSERT_TRUE(work.Ok());
  std::string archivePath = work / "payload.dat";
  ASSERT_EQ(ResultOk, Build(archivePath));

  int calls = ORV2Test::WalkIoFailures([&](const ORV2Test::IoFailurePoint& at) {
    ElementRef<Archive> archive(CreateElement<Archive>(core));
    EXPECT_TRUE(archive && archive->SetMode(Archive::ModeRead) == ResultOk);
    if (!archive) return false;
    ORV2Test::ArmIoFailure(at, ERROR_READ_FAULT);
    Result result = archive->Open(archivePath.c_str());
    bool fired = ORV2Test::DisarmIoFailure();
    if (!fired || result == ResultOk) {
      EXPECT_EQ(ResultOk, result);
      Iterator* entries = archive->GetEntryIterator(Archive::IteratorReadArray);
      EXPECT_NE(nullptr, entries);
      if (entries != nullptr) {
        EXPECT_EQ(Entries().size(), entries->GetCount());
        archive->ReleaseEntryIterator(&entries);
      }
    }
    archive->Close();
    return fired;
  });
  EXPECT_GT(calls, 0);
}

}  // namespace
