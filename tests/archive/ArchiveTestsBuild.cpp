// Building archives: entries, files and folders added, the table put in front on Close.
#include <string>
#include <vector>

#include "ArchiveTestsSupport.h"
#include "archive/Archive.h"
#include "collections/Iterator.h"
#include "common/AllocationWalk.h"
#include "common/FileHolder.h"
#include "stream/Stream.h"

using namespace ORV2;
using namespace ArchiveTestSupport;
using ORV2Test::ArmAllocationFailure;
using ORV2Test::DisarmAllocationFailure;
using ORV2Test::WalkAllocationFailures;

namespace {

class ArchiveBuildTest : public ArchiveFixture {
 protected:
  // A new archive in mode 0, opened on path.
  ElementRef<Archive> Build(const std::string& path) {
    ElementRef<Archive> archive = NewArchive();
    if (!archive) return archive;
    EXPECT_EQ(archive->SetMode(2), ResultOk);
    EXPECT_EQ(archive->GetMode(), Archive::ModeWrite);
    EXPECT_EQ(archive->Open(path.c_str()), ResultOk);
    return archive;
  }

  static Result AddBytes(Archive* archive, const char* name, const Bytes& contents) {
    Stream* stream = archive->BeginEntry(name);
    if (stream == nullptr) return ResultFailed;
    if (!contents.empty()) {
      EXPECT_EQ(stream->WriteBytes(contents.data(), static_cast<uint32_t>(contents.size())), contents.size());
    }
    return archive->EndEntry();
  }

  // Opens a finished archive and checks that every entry reads back as expected, and that each
  // record's offset is where its frame really lies.
  void ExpectArchive(const std::string& path, const std::vector<std::pair<std::string, Bytes>>& entries) {
    Bytes file = ReadFile(path);
    ASSERT_GE(file.size(), 20u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), Bytes({'O', 'R', 'V', 1}));
    EXPECT_EQ(GetLE32(file, 16), entries.size());
    std::size_t at = 20;
    uint32_t expectedOffset = 8 + GetLE32(file, 12);
    for (const auto& entry : entries) {
      SCOPED_TRACE(entry.first);
      ASSERT_LE(at + 2 + entry.first.size() + 9, file.size());
      EXPECT_EQ(std::string(file.begin() + at + 2, file.begin() + at + 2 + entry.first.size()), entry.first);
      at += 2 + entry.first.size() + 1;
      uint32_t offset = GetLE32(file, at);
      uint32_t size = GetLE32(file, at + 4);
      at += 8;
      EXPECT_EQ(offset, expectedOffset);
      ASSERT_LE(uint64_t{offset} + size, file.size());
      EXPECT_EQ(Bytes(file.begin() + offset, file.begin() + offset + 3), Bytes({'P', 'A', 'C'}));
      EXPECT_EQ(GetLE32(file, offset + 4), entry.second.size());
      expectedOffset = offset + size;
    }
    EXPECT_EQ(at, 8 + GetLE32(file, 12));
    EXPECT_EQ(expectedOffset, file.size());

    ElementRef<Archive> reader = NewArchive();
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->Open(path.c_str()), ResultOk);
    for (const auto& entry : entries) {
      SCOPED_TRACE(entry.first);
      EXPECT_EQ(reader->ExtractFile(Path("check.out").c_str(), entry.first.c_str()), ResultOk);
      EXPECT_EQ(ReadFile(Path("check.out")), entry.second);
    }
  }
};

const Bytes kTen1 = BytesOf("0123456789");
const Bytes kTen2 = BytesOf("abcdefghij");

TEST_F(ArchiveBuildTest, TwoSmallFilesGiveTheDocumentedLayout) {
  WriteFile(Path("a.txt"), kTen1);
  WriteFile(Path("b.txt"), kTen2);
  ElementRef<Archive> archive = Build(Path("out.dat"));
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->AddFile(Path("a.txt").c_str(), "a.txt"), ResultOk);
  EXPECT_EQ(archive->AddFile(Path("b.txt").c_str(), "b.txt"), ResultOk);
  EXPECT_EQ(archive->Close(), ResultOk);
  Bytes file = ReadFile(Path("out.dat"));
  ASSERT_GE(file.size(), 52u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 20),
            Bytes({'O', 'R', 'V', 1, 0x01, 0x00, 0x00, 0x5C, 'R', 'A', 'W', 0, 44, 0, 0, 0, 2, 0, 0, 0}));
  EXPECT_EQ(GetLE32(file, 20 + 2 + 6), 52u);
  ExpectArchive(Path("out.dat"), {{"a.txt", kTen1}, {"b.txt", kTen2}});
  // The sources are read, not changed.
  EXPECT_EQ(ReadFile(Path("a.txt")), kTen1);
}

TEST_F(ArchiveBuildTest, EntriesWrittenDirectlyIncludingAnEmptyOne) {
  ElementRef<Archive> archive = Build(Path("out.dat"));
  ASSERT_TRUE(archive);
  archive->SetVersion(0x0203);
  archive->SetRevision(0x0405);
  Stream* first = archive->BeginEntry("Engine01\\Core.dll");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(archive->BeginEntry("other"), nullptr);  // one entry at a time
  EXPECT_EQ(first->WriteBytes(kTen1.data(), 10), 10u);
  EXPECT_EQ(archive->EndEntry(), ResultOk);
  EXPECT_EQ(archive->EndEntry(), ResultFailed);
  EXPECT_EQ(AddBytes(archive.Get(), "Empty.txt", {}), ResultOk);
  EXPECT_EQ(AddBytes(archive.Get(), "big.bin", Noise(70000, 3)), ResultOk);
  EXPECT_EQ(archive->Close(), ResultOk);
  ExpectArchive(Path("out.dat"), {{"Engine01\\Core.dll", kTen1}, {"Empty.txt", {}}, {"big.bin", Noise(70000, 3)}});
  Bytes file = ReadFile(Path("out.dat"));
  EXPECT_EQ(Bytes(file.begin() + 4, file.begin() + 8), Bytes({0x02, 0x03, 0x04, 0x05}));
}

// A table of more than 4088 bytes needs move blocks above the minimum; enough frame data makes
// the blocks take several turns.
TEST_F(ArchiveBuildTest, LargeTablesAndManyFramesMoveIntact) {
  ElementRef<Archive> archive = Build(Path("out.dat"));
  ASSERT_TRUE(archive);
  std::vector<std::pair<std::string, Bytes>> entries;
  for (uint32_t i = 0; i < 150; ++i) {
    std::string name = "Engine01\\some-rather-long-folder-name\\file-" + std::to_string(i) + ".dll";
    entries.push_back({name, Noise(300 + i * 7, i)});
    ASSERT_EQ(AddBytes(archive.Get(), name.c_str(), entries.back().second), ResultOk);
  }
  EXPECT_EQ(archive->Close(), ResultOk);
  Bytes file = ReadFile(Path("out.dat"));
  ASSERT_GE(file.size(), 20u);
  EXPECT_GT(GetLE32(file, 12) + 8, 8192u);
  ExpectArchive(Path("out.dat"), entries);
}

// Each entry stream goes back through its own operation. Reading a recorded frame back while
// building moves the file's position; the next frame still goes after the last recorded one.
TEST_F(ArchiveBuildTest, EntryStreamsGoBackThroughTheirOwnOperation) {
  ElementRef<Archive> archive = Build(Path("out.dat"));
  ASSERT_TRUE(archive);
  Stream* writing = archive->BeginEntry("a");
  ASSERT_NE(writing, nullptr);
  // Closing it as if it were read would leave the entry unrecorded.
  EXPECT_EQ(archive->CloseEntry(), ResultFailed);
  EXPECT_EQ(writing->WriteBytes(kTen1.data(), 10), 10u);
  EXPECT_EQ(archive->EndEntry(), ResultOk);
  EXPECT_EQ(AddBytes(archive.Get(), "b", kTen2), ResultOk);

  Stream* reading = archive->OpenEntry("a");
  ASSERT_NE(reading, nullptr);
  Bytes back(10);
  EXPECT_EQ(reading->ReadBytes(back.data(), 10), 10u);
  EXPECT_EQ(back, kTen1);
  EXPECT_EQ(archive->EndEntry(), ResultFailed);
  EXPECT_EQ(archive->CloseEntry(), ResultOk);

  EXPECT_EQ(AddBytes(archive.Get(), "c", Noise(50, 6)), ResultOk);
  EXPECT_EQ(archive->Close(), ResultOk);
  ExpectArchive(Path("out.dat"), {{"a", kTen1}, {"b", kTen2}, {"c", Noise(50, 6)}});
}

// One element used for several files in turn: each Open starts from that file's entries.
TEST_F(ArchiveBuildTest, AnArchiveOpenedAgainKeepsNoEntriesOfTheFileBefore) {
  WriteFile(Path("one.dat"), ArchiveBytes({{"a.txt", PacFrame(kTen1)}, {"b.txt", PacFrame(kTen2)}}));
  WriteFile(Path("two.dat"), ArchiveBytes({{"x", RawFrame(kTen2)}}));
  ElementRef<Archive> archive = NewArchive();
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->Open(Path("one.dat").c_str()), ResultOk);
  EXPECT_EQ(archive->Close(), ResultOk);
  // The entries outlive Close...
  EXPECT_EQ(archive->FindEntry("a.txt"), ResultOk);
  // ...until the next Open reads its own table.
  ASSERT_EQ(archive->Open(Path("two.dat").c_str()), ResultOk);
  EXPECT_EQ(archive->FindEntry("a.txt"), ResultFailed);
  EXPECT_EQ(archive->FindEntry("x"), ResultOk);
  EXPECT_EQ(archive->Close(), ResultOk);

  // A new archive built with the same element holds only what was added to it.
  ASSERT_EQ(archive->SetMode(Archive::ModeWrite), ResultOk);
  ASSERT_EQ(archive->Open(Path("three.dat").c_str()), ResultOk);
  EXPECT_EQ(archive->FindEntry("x"), ResultFailed);
  EXPECT_EQ(AddBytes(archive.Get(), "y", kTen1), ResultOk);
  EXPECT_EQ(archive->Close(), ResultOk);
  ExpectArchive(Path("three.dat"), {{"y", kTen1}});
}

TEST_F(ArchiveBuildTest, NothingAddedWritesNothing) {
  WriteFile(Path("old.dat"), kTen1);
  for (const char* name : {"new.dat", "old.dat"}) {
    ElementRef<Archive> archive = Build(Path(name));
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->Close(), ResultOk);
  }
  EXPECT_EQ(ReadFile(Path("new.dat")), Bytes());
  EXPECT_EQ(ReadFile(Path("old.dat")), kTen1);
}

// An existing file is overwritten, and cut where the new archive ends.
TEST_F(ArchiveBuildTest, AnOlderLongerFileIsReplacedWhole) {
  WriteFile(Path("out.dat"), Noise(100000, 1));
  ElementRef<Archive> archive = Build(Path("out.dat"));
  ASSERT_TRUE(archive);
  EXPECT_EQ(AddBytes(archive.Get(), "a", kTen1), ResultOk);
  EXPECT_EQ(archive->Close(), ResultOk);
  ExpectArchive(Path("out.dat"), {{"a", kTen1}});
}

TEST_F(ArchiveBuildTest, EntriesAreAddedOnlyToAnArchiveBeingBuilt) {
  ElementRef<Archive> archive = NewArchive();
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->BeginEntry("a"), nullptr);  // not open
  WriteFile(Path("in.dat"), ArchiveBytes({{"a", PacFrame(kTen1)}}));
  ASSERT_EQ(archive->Open(Path("in.dat").c_str()), ResultOk);
  EXPECT_EQ(archive->BeginEntry("b"), nullptr);  // opened for reading
  WriteFile(Path("src.txt"), kTen2);
  EXPECT_EQ(archive->AddFile(Path("src.txt").c_str(), "b"), ResultFailed);
  EXPECT_EQ(archive->Close(), ResultOk);
  EXPECT_EQ(ReadFile(Path("in.dat")), ArchiveBytes({{"a", PacFrame(kTen1)}}));
}

// A missing source fails with its Open result and is not created; the archive goes on.
TEST_F(ArchiveBuildTest, AMissingSourceFailsAndIsNotCreated) {
  WriteFile(Path("a.txt"), kTen1);
  ElementRef<Archive> archive = Build(Path("out.dat"));
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->AddFile(Path("missing.txt").c_str(), "missing.txt"), ResultFailed);
  EXPECT_FALSE(Exists(Path("missing.txt")));
  EXPECT_EQ(archive->AddFile(Path("no-folder\\x.txt").c_str(), "x"), ResultFailed);
  EXPECT_FALSE(Exists(Path("no-folder")));
  EXPECT_EQ(archive->AddFile(Path("a.txt").c_str(), "a.txt"), ResultOk);
  EXPECT_EQ(archive->Close(), ResultOk);
  ExpectArchive(Path("out.dat"), {{"a.txt", kTen1}});
}

// A source held open for writing by another process cannot be read: its Open result comes back.
TEST_F(ArchiveBuildTest, ASourceInUseFailsWithItsOpenResult) {
  WriteFile(Path("held.txt"), kTen1);
  ORV2Test::FileHolder holder;
  ASSERT_TRUE(holder.Open(Path("held.txt"), GENERIC_READ | GENERIC_WRITE, 0)) << holder.Error();
  ElementRef<Archive> archive = Build(Path("out.dat"));
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->AddFile(Path("held.txt").c_str(), "held.txt"), ResultCannotOpen);
  EXPECT_EQ(archive->Close(), ResultOk);
  EXPECT_EQ(ReadFile(Path("out.dat")), Bytes());
}

// Files of a folder go in under their relative paths, hidden ones skipped, in an order that does
// not depend on the file system: two folders made in different orders give the same bytes.
TEST_F(ArchiveBuildTest, FoldersGiveTheSameArchiveWhateverTheListingOrder) {
  std::vector<std::pair<std::string, Bytes>> files = {
      {"b.txt", kTen2}, {"sub\\z.txt", Noise(2000, 1)}, {"a.txt", kTen1}, {"sub\\deeper\\c.bin", Noise(5, 2)}};
  for (const char* folder : {"one", "two"}) {
    MakeFolder(Path(folder) + "\\sub\\deeper");
    std::vector<std::pair<std::string, Bytes>> order = files;
    if (std::string(folder) == "two") order.assign(files.rbegin(), files.rend());
    for (const auto& file : order) WriteFile(Path(folder) + "\\" + file.first, file.second);
    WriteFile(Path(folder) + "\\.hidden", kTen1);
  }
  for (const char* folder : {"one", "two"}) {
    ElementRef<Archive> archive = Build(Path(std::string(folder) + ".dat"));
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->AddFolder((Path(folder) + "\\").c_str()), ResultOk);
    EXPECT_EQ(archive->Close(), ResultOk);
  }
  EXPECT_EQ(ReadFile(Path("one.dat")), ReadFile(Path("two.dat")));
  ExpectArchive(Path("one.dat"), {{"a.txt", kTen1}, {"b.txt", kTen2}, {"sub\\deeper\\c.bin", Noise(5, 2)},
                                  {"sub\\z.txt", Noise(2000, 1)}});
  // The same entries added one by one give the same bytes again.
  ElementRef<Archive> archive = Build(Path("three.dat"));
  ASSERT_TRUE(archive);
  for (const char* name : {"a.txt", "b.txt", "sub\\deeper\\c.bin", "sub\\z.txt"}) {
    EXPECT_EQ(archive->AddFile((Path("two\\") + name).c_str(), name), ResultOk);
  }
  EXPECT_EQ(archive->Close(), ResultOk);
  EXPECT_EQ(ReadFile(Path("three.dat")), ReadFile(Path("one.dat")));
}

// The order is the one an NTFS listing walks: folder by folder, letters compared upper-cased, so a
// folder's files come before its longer-named siblings and 'B' (0x42) before '_' (0x5F); plain
// byte order of the whole paths would put "a-b.txt" first and "ab.txt" last.
TEST_F(ArchiveBuildTest, FolderEntriesFollowTheListingOrderOfNtfs) {
  MakeFolder(Path("src"));
  MakeFolder(Path("src\\a"));
  const std::vector<std::string> names = {"a_b.txt", "ab.txt", "a-b.txt", "a\\x.txt", "B.txt"};
  for (std::size_t i = 0; i < names.size(); ++i) WriteFile(Path("src\\") + names[i], Noise(10 + i, uint32_t(i)));
  ElementRef<Archive> archive = Build(Path("out.dat"));
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->AddFolder((Path("src") + "\\").c_str()), ResultOk);
  EXPECT_EQ(archive->Close(), ResultOk);
  ExpectArchive(Path("out.dat"), {{"a\\x.txt", Noise(13, 3)},
                                  {"a-b.txt", Noise(12, 2)},
                                  {"ab.txt", Noise(11, 1)},
                                  {"a_b.txt", Noise(10, 0)},
                                  {"B.txt", Noise(14, 4)}});
}

// A frame that cannot be written (the device is full) fails its entry, and the archive is not
// reported as built.
TEST_F(ArchiveBuildTest, FailedFrameWritesMakeCloseFail) {
  const std::string full = "Z:\\dev\\full";
  HANDLE probe = CreateFileA(full.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no full device here";
  CloseHandle(probe);
  WriteFile(Path("a.txt"), kTen1);
  ElementRef<Archive> archive = Build(full);
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->AddFile(Path("a.txt").c_str(), "a.txt"), ResultFailed);
  EXPECT_EQ(AddBytes(archive.Get(), "b", kTen2), ResultFailed);
  EXPECT_NE(archive->Close(), ResultOk);
}

// A source that delivers fewer bytes than its size says would give a truncated entry.
TEST_F(ArchiveBuildTest, ASourceReadThatComesUpShortFails) {
  // Such files report a size of a whole page but hold a line of text.
  const char* shortFile = "Z:\\sys\\kernel\\mm\\transparent_hugepage\\enabled";
  HANDLE probe = CreateFileA(shortFile, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no such file here";
  DWORD size = GetFileSize(probe, nullptr);
  char buffer[8192];
  DWORD got = 0;
  ::ReadFile(probe, buffer, sizeof buffer, &got, nullptr);
  CloseHandle(probe);
  if (size == INVALID_FILE_SIZE || got >= size) GTEST_SKIP() << "the file's size is its contents here";

  WriteFile(Path("a.txt"), kTen1);
  ElementRef<Archive> archive = Build(Path("out.dat"));
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->AddFile(Path("a.txt").c_str(), "a.txt"), ResultOk);
  EXPECT_EQ(archive->AddFile(shortFile, "short"), ResultFailed);
  EXPECT_NE(archive->Close(), ResultOk);
  // Not an archive: nothing will take it for a complete one.
  ElementRef<Archive> reader = NewArchive();
  ASSERT_TRUE(reader);
  EXPECT_NE(reader->Open(Path("out.dat").c_str()), ResultOk);
}

TEST_F(ArchiveBuildTest, AddingUnderAllocationFailuresFailsOrAddsTheEntry) {
  WriteFile(Path("a.txt"), kTen1);
  WriteFile(Path("b.txt"), Noise(3000, 4));
  int allocations = WalkAllocationFailures([&](int n) {
    ElementRef<Archive> archive = Build(Path("walk.dat"));
    if (!archive) return false;
    EXPECT_EQ(archive->AddFile(Path("a.txt").c_str(), "a.txt"), ResultOk);
    ArmAllocationFailure(n);
    Result added = archive->AddFile(Path("b.txt").c_str(), "b.txt");
    bool fired = DisarmAllocationFailure();
    Result closed = archive->Close();
    if (added == ResultOk) {
      EXPECT_EQ(closed, ResultOk);
      ExpectArchive(Path("walk.dat"), {{"a.txt", kTen1}, {"b.txt", Noise(3000, 4)}});
    } else {
      EXPECT_TRUE(fired);
    }
    return fired;
  });
  EXPECT_GT(allocations, 0);
}

TEST_F(ArchiveBuildTest, AddingAFolderUnderAllocationFailuresFailsOrAddsEveryFile) {
  MakeFolder(Path("src\\sub"));
  WriteFile(Path("src\\a.txt"), kTen1);
  WriteFile(Path("src\\sub\\b.bin"), Noise(3000, 4));
  int allocations = WalkAllocationFailures([&](int n) {
    ElementRef<Archive> archive = Build(Path("walk.dat"));
    if (!archive) return false;
    ArmAllocationFailure(n);
    Result added = archive->AddFolder(Path("src\\").c_str());
    bool fired = DisarmAllocationFailure();
    Result closed = archive->Close();
    if (added == ResultOk) {
      EXPECT_EQ(closed, ResultOk);
      ExpectArchive(Path("walk.dat"), {{"a.txt", kTen1}, {"sub\\b.bin", Noise(3000, 4)}});
    } else {
      EXPECT_TRUE(fired);
      // Whatever Close makes of it, the file is never a complete archive of the folder.
      ElementRef<Archive> reader = NewArchive();
      if (reader && reader->Open(Path("walk.dat").c_str()) == ResultOk) {
        EXPECT_NE(reader->FindEntry("sub\\b.bin"), ResultOk) << "allocation " << n;
      }
    }
    return fired;
  });
  EXPECT_GT(allocations, 0);
}

// Close that cannot measure the table or get its move blocks fails and leaves the frames as
// they were: the file holds exactly the frames, back to back.
TEST_F(ArchiveBuildTest, CloseUnderAllocationFailuresFailsOrWritesTheArchive) {
  WriteFile(Path("a.txt"), kTen1);
  int allocations = WalkAllocationFailures([&](int n) {
    ElementRef<Archive> archive = Build(Path("walk.dat"));
    if (!archive) return false;
    EXPECT_EQ(AddBytes(archive.Get(), "a.txt", kTen1), ResultOk);
    EXPECT_EQ(AddBytes(archive.Get(), "b.bin", Noise(3000, 4)), ResultOk);
    ArmAllocationFailure(n);
    Result closed = archive->Close();
    bool fired = DisarmAllocationFailure();
    if (closed == ResultOk) {
      ExpectArchive(Path("walk.dat"), {{"a.txt", kTen1}, {"b.bin", Noise(3000, 4)}});
    } else {
      EXPECT_TRUE(fired);
      Bytes file = ReadFile(Path("walk.dat"));
      Bytes frames = PacFrame(kTen1);
      Append(frames, PacFrame(Noise(3000, 4)));
      EXPECT_EQ(file, frames);
    }
    return fired;
  });
  EXPECT_GT(allocations, 0);
}

}  // namespace
