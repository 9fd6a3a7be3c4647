// Opening an archive, looking entries up and extracting them, on real files.
#include <string>
#include <vector>

#include "ArchiveTestsSupport.h"
#include "archive/Archive.h"
#include "archive/ArchiveFormat.h"
#include "archive/EntryPath.h"
#include "collections/ElementContainer.h"
#include "collections/Iterator.h"
#include "common/AllocationWalk.h"
#include "common/ArchiveCheckCases.h"
#include "common/FileHolder.h"
#include "kinds/Kinds.h"
#include "platform/WinApi.h"
#include "stream/Stream.h"

using namespace ORV2;
using namespace ArchiveTestSupport;
using ORV2Test::ArmAllocationFailure;
using ORV2Test::DisarmAllocationFailure;
using ORV2Test::NamesIn;
using ORV2Test::WalkAllocationFailures;

namespace {

class ArchiveReadTest : public ArchiveFixture {
 protected:
  static uint32_t EntryCount(Archive* archive) {
    Iterator* entries = archive->GetEntryIterator(Archive::IteratorReadArray);
    EXPECT_NE(entries, nullptr);
    if (entries == nullptr) return 0;
    uint32_t count = entries->GetCount();
    archive->ReleaseEntryIterator(&entries);
    EXPECT_EQ(entries, nullptr);
    return count;
  }

  static Bytes EntryContents(Archive* archive, const char* name) {
    Stream* stream = archive->OpenEntry(name);
    EXPECT_NE(stream, nullptr) << name;
    if (stream == nullptr) return {};
    uint32_t size = 0;
    EXPECT_EQ(stream->GetSize(&size), ResultOk);
    Bytes bytes(size);
    if (size > 0) {
      EXPECT_EQ(stream->ReadBytes(bytes.data(), size), size);
    }
    EXPECT_EQ(archive->CloseEntry(), ResultOk);
    return bytes;
  }
};

const Bytes kA = BytesOf("contents of a.txt");
const Bytes kB = Noise(3000, 7);

// The format's worked example, with stored frames of 20 and 100 bytes so that every offset is
// the one the layout gives: records at 20 and 36, frames at 61 and 89, the end at 197.
TEST_F(ArchiveReadTest, WorkedExampleLayoutOpensAndExtracts) {
  Bytes twenty = Noise(20, 1);
  Bytes hundred = Noise(100, 2);
  Bytes file = ArchiveBytes({{"a.txt", RawFrame(twenty)}, {"Engine01\\b.dll", RawFrame(hundred)}});
  ASSERT_EQ(file.size(), 197u);
  EXPECT_EQ(GetLE32(file, 12), 53u);
  EXPECT_EQ(GetLE32(file, 20 + 2 + 6), 61u);
  EXPECT_EQ(GetLE32(file, 36 + 2 + 15), 89u);

  ElementRef<Archive> archive = OpenBytes(file);
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->IsClosed(), 0);
  EXPECT_EQ(archive->GetVersion(), 0x0100);
  EXPECT_EQ(archive->GetRevision(), 0x005C);
  EXPECT_EQ(EntryCount(archive.Get()), 2u);
  EXPECT_EQ(archive->ExtractFile(Path("a.out").c_str(), "a.txt"), ResultOk);
  EXPECT_EQ(ReadFile(Path("a.out")), twenty);
  EXPECT_EQ(archive->ExtractFile(Path("b.out").c_str(), "Engine01\\b.dll"), ResultOk);
  EXPECT_EQ(ReadFile(Path("b.out")), hundred);
  EXPECT_EQ(archive->Close(), ResultOk);
  EXPECT_EQ(archive->IsClosed(), 1);
}

TEST_F(ArchiveReadTest, HeadersThatOpenAndHeadersThatDoNot) {
  Bytes empty20 = {'O', 'R', 'V', 1, 0x01, 0x00, 0x00, 0x5C, 'R', 'A', 'W', 0, 12, 0, 0, 0, 0, 0, 0, 0};
  Bytes noVersion = {'O', 'R', 'V', 0, 'R', 'A', 'W', 0, 12, 0, 0, 0, 0, 0, 0, 0};
  Bytes otherVersion = {'O', 'R', 'V', 7, 0x12, 0x34, 0xAB, 0xCD, 'R', 'A', 'W', 0, 12, 0, 0, 0, 0, 0, 0, 0};
  Bytes lowerMagic = empty20;
  lowerMagic[0] = 'o';
  Bytes wrongTag = empty20;
  wrongTag[8] = 'P';
  Bytes tagWithoutZero = empty20;
  tagWithoutZero[11] = ' ';
  Bytes negativeCount = empty20;
  negativeCount[19] = 0x80;
  struct Case {
    const char* what;
    Bytes file;
    Result result;
    uint16_t version;
    uint16_t revision;
  } cases[] = {
      {"20-byte archive without entries", empty20, ResultOk, 0x0100, 0x005C},
      {"no version word", noVersion, ResultOk, 0, 0},
      {"any nonzero flag, any version", otherVersion, ResultOk, 0x1234, 0xABCD},
      {"negative count", negativeCount, ResultOk, 0x0100, 0x005C},
      {"magic in other letter case", lowerMagic, ResultFailed, 0x0100, 0x005C},
      {"wrong table tag", wrongTag, ResultFailed, 0x0100, 0x005C},
      {"table tag without its zero", tagWithoutZero, ResultFailed, 0x0100, 0x005C},
      {"empty file", {}, ResultFailed, 0x0100, 0x005C},
      {"cut inside the header", Bytes(empty20.begin(), empty20.begin() + 6), ResultFailed, 0x0100, 0x005C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Path("h.dat"), c.file);
    ElementRef<Archive> archive = NewArchive();
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->Open(Path("h.dat").c_str()), c.result);
    EXPECT_EQ(archive->IsClosed(), c.result == ResultOk ? 0 : 1);
    EXPECT_EQ(archive->GetVersion(), c.version);
    EXPECT_EQ(archive->GetRevision(), c.revision);
    EXPECT_EQ(EntryCount(archive.Get()), 0u);
    EXPECT_EQ(archive->Close(), ResultOk);
  }
}

TEST_F(ArchiveReadTest, MissingFileFailsAndIsNotCreated) {
  ElementRef<Archive> archive = NewArchive();
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->Open(Path("missing.dat").c_str()), ResultFailed);
  EXPECT_FALSE(Exists(Path("missing.dat")));
  EXPECT_EQ(archive->IsClosed(), 1);
  EXPECT_EQ(archive->FindEntry("a.txt"), ResultFailed);
  EXPECT_EQ(archive->OpenEntry("a.txt"), nullptr);
  EXPECT_EQ(archive->Close(), ResultOk);
}

TEST_F(ArchiveReadTest, ModeCanBeChangedOnlyWhileClosed) {
  ElementRef<Archive> archive = NewArchive();
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->GetMode(), Archive::ModeRead);
  EXPECT_EQ(archive->SetMode(2), ResultOk);
  EXPECT_EQ(archive->GetMode(), Archive::ModeWrite);
  EXPECT_EQ(archive->SetMode(Archive::ModeRead), ResultOk);
  WriteFile(Path("a.dat"), ArchiveBytes({{"a.txt", PacFrame(kA)}}));
  ASSERT_EQ(archive->Open(Path("a.dat").c_str()), ResultOk);
  EXPECT_EQ(archive->SetMode(Archive::ModeWrite), ResultFailed);
  EXPECT_EQ(archive->GetMode(), Archive::ModeRead);
  // One file at a time.
  EXPECT_EQ(archive->Open(Path("a.dat").c_str()), ResultFailed);
  EXPECT_EQ(archive->Close(), ResultOk);
  EXPECT_EQ(archive->SetMode(Archive::ModeWrite), ResultOk);
}

// A count is only a promise: reading stops where the file ends.
TEST_F(ArchiveReadTest, CountBeyondTheFileReadsWhatTheFileHolds) {
  Bytes huge = {'O', 'R', 'V', 1, 0x01, 0x00, 0x00, 0x5C, 'R', 'A', 'W', 0, 12, 0, 0, 0};
  PutLE32(huge, 2000000000u);
  ElementRef<Archive> archive = OpenBytes(huge);
  ASSERT_TRUE(archive);
  EXPECT_EQ(EntryCount(archive.Get()), 0u);

  // One whole record, then one cut inside its offset by the end of the file: both entries
  // exist, and the cut one's data does not open.
  Bytes cut = {'O', 'R', 'V', 1, 0x01, 0x00, 0x00, 0x5C, 'R', 'A', 'W', 0, 12, 0, 0, 0, 255, 0, 0, 0};
  Append(cut, Record("a.txt", 0, 0));
  PutLE16(cut, 6);
  Append(cut, BytesOf("b.txt"));
  cut.push_back(0);
  cut.push_back(0x01);
  ElementRef<Archive> partial = OpenBytes(cut, "cut.dat");
  ASSERT_TRUE(partial);
  EXPECT_EQ(EntryCount(partial.Get()), 2u);
  EXPECT_EQ(partial->FindEntry("a.txt"), ResultOk);
  EXPECT_EQ(partial->FindEntry("b.txt"), ResultOk);
  EXPECT_EQ(partial->OpenEntry("b.txt"), nullptr);
  EXPECT_EQ(partial->ExtractFile(Path("b.txt").c_str(), "b.txt"), ResultFailed);
}

TEST_F(ArchiveReadTest, NamesMatchIgnoringAsciiCaseOnlyAndTheFirstOfTwinsWins) {
  Bytes first = BytesOf("first");
  Bytes second = BytesOf("second");
  ElementRef<Archive> archive = OpenBytes(ArchiveBytes({{"Engine01\\x.dll", PacFrame(first)},
                                                        {"ENGINE01\\X.DLL", PacFrame(second)},
                                                        {"\xC4pfel.txt", PacFrame(kA)}}));
  ASSERT_TRUE(archive);
  struct Case {
    const char* name;
    Result found;
  } cases[] = {
      {"Engine01\\x.dll", ResultOk}, {"engine01\\X.Dll", ResultOk}, {"Engine01/x.dll", ResultFailed},
      {"Engine01\\x.dl", ResultFailed}, {"Engine01\\x.dll ", ResultFailed}, {"\xC4pfel.txt", ResultOk},
      {"\xE4pfel.txt", ResultFailed},  // only ASCII letters fold
      {"", ResultFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(archive->FindEntry(c.name), c.found);
    EXPECT_EQ(archive->ExtractFile(Path("out.bin").c_str(), c.name), c.found);
    if (c.found == ResultOk) {
      EXPECT_EQ(ReadFile(Path("out.bin")), std::string(c.name).find("pfel") != std::string::npos ? kA : first);
    }
  }
  EXPECT_EQ(archive->FindEntry(nullptr), ResultFailed);
  EXPECT_EQ(archive->OpenEntry(nullptr), nullptr);
}

TEST_F(ArchiveReadTest, OneEntryStreamAtATime) {
  ElementRef<Archive> archive = OpenBytes(ArchiveBytes({{"a.txt", PacFrame(kA)}, {"b.bin", PacFrame(kB)}}));
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->CloseEntry(), ResultFailed);
  Stream* stream = archive->OpenEntry("a.txt");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(archive->OpenEntry("a.txt"), nullptr);
  EXPECT_EQ(archive->OpenEntry("b.bin"), nullptr);
  // An extraction needs the entry stream as well, and fails while it is taken.
  EXPECT_EQ(archive->ExtractFile(Path("b.out").c_str(), "b.bin"), ResultFailed);
  EXPECT_EQ(archive->CloseEntry(), ResultOk);
  EXPECT_EQ(archive->CloseEntry(), ResultFailed);
  EXPECT_EQ(EntryContents(archive.Get(), "b.bin"), kB);
  // Close also closes an entry stream left open.
  ASSERT_NE(archive->OpenEntry("a.txt"), nullptr);
  EXPECT_EQ(archive->Close(), ResultOk);
  EXPECT_EQ(archive->CloseEntry(), ResultFailed);
  // The operations kept for numbering do nothing.
  EXPECT_EQ(archive->Unused25(0), ResultFailed);
  EXPECT_EQ(archive->Unused27(0, 0), ResultFailed);
}

// The file itself, read through the one handle the archive holds: its bytes, whatever entries
// were read before or are read after; while open no one may write, delete or rename the file.
// Null when closed or while building.
TEST_F(ArchiveReadTest, TheFileStreamIsTheFileAsOpened) {
  Bytes file = ArchiveBytes({{"a.txt", PacFrame(kA)}, {"b.bin", PacFrame(kB)}});
  ElementRef<Archive> archive = OpenBytes(file);
  ASSERT_TRUE(archive);
  EXPECT_EQ(EntryContents(archive.Get(), "b.bin"), kB);
  Stream* stream = archive->GetFileStream();
  ASSERT_NE(stream, nullptr);
  uint32_t size = 0;
  ASSERT_EQ(stream->GetSize(&size), ResultOk);
  ASSERT_EQ(size, file.size());
  Bytes read(size);
  ASSERT_EQ(stream->SetPosition(0), ResultOk);
  EXPECT_EQ(stream->ReadBytes(read.data(), size), size);
  EXPECT_EQ(read, file);
  EXPECT_EQ(EntryContents(archive.Get(), "a.txt"), kA);

  std::string path = Path("test.dat");
  HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_FALSE(MoveFileA(path.c_str(), Path("moved.dat").c_str()));
  HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);

  EXPECT_EQ(archive->Close(), ResultOk);
  EXPECT_EQ(archive->GetFileStream(), nullptr);
  EXPECT_TRUE(DeleteFileA(path.c_str()));

  ElementRef<Archive> building = NewArchive();
  ASSERT_TRUE(building);
  ASSERT_EQ(building->SetMode(Archive::ModeWrite), ResultOk);
  ASSERT_EQ(building->Open(Path("new.dat").c_str()), ResultOk);
  EXPECT_EQ(building->GetFileStream(), nullptr);
  EXPECT_EQ(building->Close(), ResultOk);
}

// An archive let go after its thread's Core has stopped still hands back its file, its entries and
// an open entry's stream (the fixture then finds no block left behind).
TEST_F(ArchiveReadTest, LetGoAfterTheCoreStoppedHandsEverythingBack) {
  ElementRef<Archive> held = OpenBytes(ArchiveBytes({{"a.txt", PacFrame(kA)}, {"b.bin", PacFrame(kB)}}));
  ASSERT_TRUE(held);
  ASSERT_NE(held->OpenEntry("b.bin"), nullptr);
  Archive* archive = held.Detach();
  StopCore();
  archive->Release();
  EXPECT_TRUE(DeleteFileA(Path("test.dat").c_str())) << "the archive file is still held";
}

TEST_F(ArchiveReadTest, ExtractingOverALongerFileLeavesExactlyTheEntry) {
  ElementRef<Archive> archive = OpenBytes(ArchiveBytes({{"a.txt", PacFrame(kA)}, {"b.bin", PacFrame(kB)}}));
  ASSERT_TRUE(archive);
  WriteFile(Path("over.bin"), Noise(5000, 3));
  EXPECT_EQ(archive->ExtractFile(Path("over.bin").c_str(), "a.txt"), ResultOk);
  EXPECT_EQ(ReadFile(Path("over.bin")), kA);
  // Larger than one copy block, and not a multiple of it.
  EXPECT_EQ(archive->ExtractFile(Path("over.bin").c_str(), "b.bin"), ResultOk);
  EXPECT_EQ(ReadFile(Path("over.bin")), kB);
  // ExtractFile creates no folders.
  EXPECT_EQ(archive->ExtractFile(Path("nowhere\\a.txt").c_str(), "a.txt"), ResultFailed);
  EXPECT_FALSE(Exists(Path("nowhere")));
}

// An empty file is stored as a frame of length 0; it extracts as an empty file, also over a
// longer one.
TEST_F(ArchiveReadTest, EmptyEntriesExtractAsEmptyFiles) {
  ElementRef<Archive> archive = OpenBytes(ArchiveBytes(
      {{"Empty\\packed.txt", PacFrame({})},
       {"Empty\\stored.txt", RawFrame({})},
       {"Empty\\bare.txt", Frame("PAC", 0, {})},  // a compressed frame of length 0 without a payload
       {"a.txt", PacFrame(kA)}}));
  ASSERT_TRUE(archive);
  for (const char* name : {"Empty\\packed.txt", "Empty\\stored.txt", "Empty\\bare.txt"}) {
    SCOPED_TRACE(name);
    WriteFile(Path("was-long.txt"), Noise(100, 4));
    EXPECT_EQ(archive->ExtractFile(Path("was-long.txt").c_str(), name), ResultOk);
    EXPECT_EQ(ReadFile(Path("was-long.txt")), Bytes());
    EXPECT_EQ(EntryContents(archive.Get(), name), Bytes());
  }
  MakeFolder(Path("out\\Empty"));
  WriteFile(Path("out\\Empty\\packed.txt"), Noise(10, 5));
  WriteFile(Path("out\\Empty\\stored.txt"), Noise(10, 5));
  EXPECT_EQ(archive->ExtractFolder(Path("out").c_str(), nullptr), ResultOk);
  EXPECT_EQ(ReadFile(Path("out\\Empty\\packed.txt")), Bytes());
  EXPECT_EQ(ReadFile(Path("out\\Empty\\stored.txt")), Bytes());
  EXPECT_EQ(ReadFile(Path("out\\Empty\\bare.txt")), Bytes());
  EXPECT_EQ(ReadFile(Path("out\\a.txt")), kA);
}

// Frames whose numbers cannot be right fail as entries; the archive and its other entries stay
// usable.
TEST_F(ArchiveReadTest, FramesThatCannotHoldWhatTheyClaimFailCleanly) {
  Bytes damaged = PacFrame(kB);
  damaged[8 + damaged.size() / 2 - 4] ^= 0x55;
  Bytes inflatesShort = Frame("PAC", 20, Deflate(kA));  // inflates to 17 bytes
  Bytes inflatesLong = Frame("PAC", 10, Deflate(kA));
  Bytes storedClaimsMore = Frame("RAW", 1000, kA);
  Bytes packedClaimsHuge = Frame("PAC", 0xFFFFFFF0u, Deflate(kA));
  Bytes storedClaimsHuge = Frame("RAW", 0xFFFFFFF0u, kA);
  Bytes unknownTag = Frame("ZIP", static_cast<uint32_t>(kA.size()), kA);
  Bytes headerClaimingBytes = Frame("PAC", 5, {});

  std::vector<std::string> bad = {"damaged",            "inflates-short",     "inflates-long",
                                  "stored-claims-more", "packed-claims-huge", "stored-claims-huge",
                                  "unknown-tag",        "header-claiming-bytes"};
  Bytes frames = ArchiveBytes({{bad[0], damaged},
                               {bad[1], inflatesShort},
                               {bad[2], inflatesLong},
                               {bad[3], storedClaimsMore},
                               {bad[4], packedClaimsHuge},
                               {bad[5], storedClaimsHuge},
                               {bad[6], unknownTag},
                               {bad[7], headerClaimingBytes},
                               {"good", PacFrame(kA)}});

  // Records whose own numbers are wrong: a frame shorter than its header, one that starts at the
  // end of the file, one whose end wraps around.
  Bytes good = PacFrame(kA);
  Bytes records = {'O', 'R', 'V', 1, 1, 0, 0, 0x5C, 'R', 'A', 'W', 0, 76, 0, 0, 0, 4, 0, 0, 0};
  uint32_t goodOffset = 20 + 16 + 17 + 16 + 15;
  uint32_t end = goodOffset + static_cast<uint32_t>(good.size());
  Append(records, Record("short", goodOffset, 7));
  Append(records, Record("beyond", end, 9));
  Append(records, Record("wraps", goodOffset, 0xFFFFFFF0u));
  Append(records, Record("good", goodOffset, static_cast<uint32_t>(good.size())));
  ASSERT_EQ(records.size(), goodOffset);
  Append(records, good);

  struct Case {
    Bytes file;
    std::vector<std::string> bad;
  } cases[] = {{frames, bad}, {records, {"short", "beyond", "wraps"}}};
  for (const Case& c : cases) {
    WriteFile(Path("frames.dat"), c.file);
    ElementRef<Archive> archive = NewArchive();
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->Open(Path("frames.dat").c_str()), ResultOk);
    for (const std::string& name : c.bad) {
      SCOPED_TRACE(name);
      EXPECT_EQ(archive->FindEntry(name.c_str()), ResultOk);
      EXPECT_EQ(archive->OpenEntry(name.c_str()), nullptr);
      WriteFile(Path("kept.bin"), kB);
      EXPECT_EQ(archive->ExtractFile(Path("kept.bin").c_str(), name.c_str()), ResultFailed);
      EXPECT_EQ(ReadFile(Path("kept.bin")), kB);
      // Nothing is left half-open: the good entry still comes out.
      EXPECT_EQ(archive->ExtractFile(Path("good.txt").c_str(), "good"), ResultOk);
      EXPECT_EQ(ReadFile(Path("good.txt")), kA);
    }
  }
}

const Bytes kX = BytesOf("x");
const Bytes kY = Noise(1500, 9);

TEST_F(ArchiveReadTest, ExtractFolderJoinsTheRestOfEachNameToTheTarget) {
  ElementRef<Archive> archive = OpenBytes(ArchiveBytes({{"Engine01\\a\\b.dll", PacFrame(kB)},
                                                        {"ActiveX\\ORVCtrl1.dll", PacFrame(kA)},
                                                        {"engine01\\Core.dll", PacFrame(kX)}}));
  ASSERT_TRUE(archive);
  // Trailing backslashes of the target are dropped; the prefix matches in any letter case.
  EXPECT_EQ(archive->ExtractFolder((Path("x") + "\\\\\\").c_str(), "ENGINE01\\"), ResultOk);
  EXPECT_EQ(ReadFile(Path("x\\a\\b.dll")), kB);
  EXPECT_EQ(ReadFile(Path("x\\Core.dll")), kX);
  EXPECT_FALSE(Exists(Path("x\\ORVCtrl1.dll")));
  EXPECT_FALSE(Exists(Path("x\\ActiveX")));

  // Without a prefix every entry goes, under its whole name.
  EXPECT_EQ(archive->ExtractFolder(Path("all").c_str(), nullptr), ResultOk);
  EXPECT_EQ(ReadFile(Path("all\\ActiveX\\ORVCtrl1.dll")), kA);
  EXPECT_EQ(ReadFile(Path("all\\Engine01\\a\\b.dll")), kB);

  // A prefix that no entry has: nothing to do, nothing written.
  EXPECT_EQ(archive->ExtractFolder(Path("none").c_str(), "FireFox\\"), ResultOk);
  EXPECT_FALSE(Exists(Path("none")));

  // A rest that begins with a backslash gets no second one.
  ElementRef<Archive> lead = OpenBytes(ArchiveBytes({{"Engine01\\\\lead.dll", PacFrame(kY)}}), "lead.dat");
  ASSERT_TRUE(lead);
  EXPECT_EQ(lead->ExtractFolder(Path("x").c_str(), "Engine01\\"), ResultOk);
  EXPECT_EQ(ReadFile(Path("x\\lead.dll")), kY);

  // A target folder that is nothing but separators would mean the root of the drive.
  EXPECT_EQ(archive->ExtractFolder("\\\\", "ActiveX\\"), ResultFailed);
  EXPECT_EQ(archive->ExtractFolder("", "ActiveX\\"), ResultFailed);
  EXPECT_EQ(archive->ExtractFolder(nullptr, "ActiveX\\"), ResultFailed);
}

// The first failing entry ends the extraction, and the folder's entries change together: nothing
// before it or after it is written.
TEST_F(ArchiveReadTest, ExtractFolderStopsAtTheFirstFailingEntry) {
  Bytes damaged = PacFrame(kB);
  damaged[20] ^= 0x55;
  struct Case {
    const char* what;
    std::vector<Item> items;
  } cases[] = {
      {"entry equal to the prefix", {{"F\\one", PacFrame(kA)}, {"F\\", PacFrame(kX)}, {"F\\two", PacFrame(kA)}}},
      {"damaged data", {{"F\\one", PacFrame(kA)}, {"F\\bad", damaged}, {"F\\two", PacFrame(kA)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveAll(Path("t"));
    ElementRef<Archive> archive = OpenBytes(ArchiveBytes(c.items));
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->ExtractFolder(Path("t").c_str(), "f\\"), ResultFailed);
    EXPECT_EQ(NamesIn(Path("t\\")), std::vector<std::string>{});
    // The archive is still usable afterwards.
    EXPECT_EQ(archive->ExtractFile(Path("two").c_str(), "F\\two"), ResultOk);
    EXPECT_EQ(ReadFile(Path("two")), kA);
  }
}

// Names come from the file: none may put a file outside the target folder, and one that tries
// fails like any failing entry, the entries after it not extracted.
TEST_F(ArchiveReadTest, EntryNamesAreCheckedBeforeAnythingIsWritten) {
  MakeFolder(Path("target"));
  for (const ORV2Test::EntryNameCase& c : ORV2Test::kEntryNameCases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.why);
    EXPECT_EQ(IsSafeEntryPath(c.name), !c.refused);
    RemoveAll(Path("target\\inner"));
    ElementRef<Archive> archive =
        OpenBytes(ArchiveBytes({{std::string("P\\") + c.name, PacFrame(kA)}, {"P\\after.txt", PacFrame(kB)}}));
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->ExtractFolder(Path("target\\inner").c_str(), "P\\"), c.refused ? ResultFailed : ResultOk);
    EXPECT_FALSE(Exists(Path("target\\escaped.txt")));
    EXPECT_FALSE(Exists(Path("escaped.txt")));
    EXPECT_EQ(Exists(Path("target\\inner\\after.txt")), !c.refused);
    if (!c.refused) {
      std::string relative = c.name[0] == '\\' ? c.name + 1 : c.name;
      EXPECT_EQ(ReadFile(Path("target\\inner\\" + relative)), kA);
    }
  }
}

// Frame headers are checked before anything is allocated from what they claim.
TEST_F(ArchiveReadTest, FrameHeadersAreCheckedAgainstTheirFrames) {
  for (const ORV2Test::FrameHeaderCase& c : ORV2Test::kFrameHeaderCases) {
    SCOPED_TRACE(std::string(c.tag) + ", " + c.why);
    Bytes frame = Frame(c.tag, c.length, Bytes(c.payloadSize, 0));
    uint32_t length = 0;
    const char* cause = CheckFrameHeader(frame.data(), static_cast<uint32_t>(frame.size()), &length);
    EXPECT_EQ(cause != nullptr, c.refused) << (cause != nullptr ? cause : "");
    EXPECT_EQ(length, c.length);
    if (c.refused) {
      ElementRef<Archive> archive = OpenBytes(ArchiveBytes({{"f", frame}}));
      ASSERT_TRUE(archive);
      EXPECT_EQ(archive->OpenEntry("f"), nullptr);
    }
  }
  // Where a record places its frame: within the file, and at least a header long.
  struct Place {
    uint32_t offset, size, fileSize;
    bool refused;
  } places[] = {
      {0, 8, 8, false},          {10, 8, 18, false},         {10, 7, 100, true}, {10, 9, 18, true},
      {19, 0, 18, true},         {18, 8, 18, true},          {8, 0xFFFFFFFCu, 100, true},
      {0xFFFFFFF8u, 8, 100, true},
      // Near 2 GiB and 4 GiB, where a signed or a 32-bit sum turns over.
      {0x7FFFFFF8u, 8, 0x80000000u, false}, {0x7FFFFFF8u, 16, 0x80000000u, true},
      {0xFFFFFFF0u, 8, 0xFFFFFFFFu, false}, {0xFFFFFFF8u, 8, 0xFFFFFFFFu, true},
  };
  for (const Place& p : places) {
    EXPECT_EQ(CheckFramePlace(p.offset, p.size, p.fileSize) != nullptr, p.refused)
        << p.offset << " " << p.size << " " << p.fileSize;
  }
}

// Files in use by another process (a loaded driver, an open plug-in) cannot be written: their
// entries fail and the files keep what they held.
TEST_F(ArchiveReadTest, TargetsHeldByAnotherProcessFail) {
  ElementRef<Archive> archive = OpenBytes(ArchiveBytes({{"Engine01\\a.dll", PacFrame(kA)}, {"Engine01\\b.dll", PacFrame(kB)}}));
  ASSERT_TRUE(archive);
  MakeFolder(Path("Engine01"));
  Bytes driver = ReadFile(ORV2Test::ImageFile());
  ASSERT_FALSE(driver.empty());
  WriteFile(Path("Engine01\\a.dll"), driver);
  WriteFile(Path("open.dll"), kX);

  for (bool loaded : {false, true}) {
    SCOPED_TRACE(loaded ? "loaded" : "open for reading without write sharing");
    ORV2Test::FileHolder holder;
    std::string held = loaded ? Path("Engine01\\a.dll") : Path("open.dll");
    ASSERT_TRUE(loaded ? holder.Load(held) : holder.Open(held, GENERIC_READ, FILE_SHARE_READ)) << holder.Error();
    EXPECT_EQ(archive->ExtractFile(held.c_str(), "Engine01\\b.dll"), ResultFailed);
    EXPECT_EQ(ReadFile(held), loaded ? driver : kX);
    if (loaded) {
      EXPECT_EQ(archive->ExtractFolder(Path("").c_str(), nullptr), ResultFailed);
      EXPECT_EQ(ReadFile(held), driver);
      EXPECT_FALSE(Exists(Path("Engine01\\b.dll")));
    }
    holder.Release();
    EXPECT_EQ(archive->ExtractFile(held.c_str(), "Engine01\\b.dll"), ResultOk);
    EXPECT_EQ(ReadFile(held), kB);
  }
}

// A target that is a device (here one that takes no bytes) is neither written nor replaced by a
// file: its entry fails and the device stays.
TEST_F(ArchiveReadTest, TargetsThatAreDevicesFailAndStay) {
  const std::string full = "Z:\\dev\\full";
  HANDLE probe = CreateFileA(full.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no full device here";
  CloseHandle(probe);
  ElementRef<Archive> archive = OpenBytes(ArchiveBytes({{"x\\full", PacFrame(kB)}}));
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->ExtractFile(full.c_str(), "x\\full"), ResultFailed);
  EXPECT_EQ(archive->ExtractFolder("Z:\\dev\\", "x\\"), ResultFailed);
  probe = CreateFileA(full.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(probe, INVALID_HANDLE_VALUE);
  EXPECT_NE(GetFileType(probe), static_cast<DWORD>(FILE_TYPE_DISK));
  DWORD written = 0;
  EXPECT_FALSE(::WriteFile(probe, "x", 1, &written, nullptr) && written == 1);
  CloseHandle(probe);
  EXPECT_FALSE(Exists("Z:\\dev\\full.orv-new"));
}

TEST_F(ArchiveReadTest, OpenUnderAllocationFailuresFailsOrReadsTheWholeTable) {
  std::vector<Item> items = {{"a.txt", PacFrame(kA)}, {"Engine01\\b.dll", PacFrame(kB)}, {"c", RawFrame(kX)}};
  WriteFile(Path("walk.dat"), ArchiveBytes(items));
  int allocations = WalkAllocationFailures([&](int n) {
    ElementRef<Archive> archive = NewArchive();
    if (!archive) return false;
    ArmAllocationFailure(n);
    Result result = archive->Open(Path("walk.dat").c_str());
    bool fired = DisarmAllocationFailure();
    if (result == ResultOk) {
      EXPECT_EQ(EntryCount(archive.Get()), items.size());
      for (const Item& item : items) EXPECT_EQ(archive->FindEntry(item.name.c_str()), ResultOk) << item.name;
    } else {
      EXPECT_TRUE(fired);
      EXPECT_EQ(archive->IsClosed(), 1);
      EXPECT_EQ(EntryCount(archive.Get()), 0u);
    }
    return fired;
  });
  EXPECT_GT(allocations, 0);
}

TEST_F(ArchiveReadTest, ExtractionUnderAllocationFailuresFailsOrWritesEverything) {
  ElementRef<Archive> archive = OpenBytes(ArchiveBytes({{"E\\a.txt", PacFrame(kA)}, {"E\\s\\b.bin", PacFrame(kB)}}));
  ASSERT_TRUE(archive);
  // The first lookup builds the entries' array view, which then stays: build it before counting.
  EXPECT_EQ(archive->FindEntry("E\\a.txt"), ResultOk);
  int allocations = WalkAllocationFailures([&](int n) {
    RemoveAll(Path("t"));
    ArmAllocationFailure(n);
    Result result = archive->ExtractFolder(Path("t").c_str(), "e\\");
    bool fired = DisarmAllocationFailure();
    if (result == ResultOk) {
      EXPECT_EQ(ReadFile(Path("t\\a.txt")), kA);
      EXPECT_EQ(ReadFile(Path("t\\s\\b.bin")), kB);
    } else {
      EXPECT_TRUE(fired);
    }
    return fired;
  });
  EXPECT_GT(allocations, 0);
  allocations = WalkAllocationFailures([&](int n) {
    WriteFile(Path("one.bin"), kA);
    ArmAllocationFailure(n);
    Result result = archive->ExtractFile(Path("one.bin").c_str(), "E\\s\\b.bin");
    bool fired = DisarmAllocationFailure();
    if (result == ResultOk) {
      EXPECT_EQ(ReadFile(Path("one.bin")), kB);
    } else {
      EXPECT_TRUE(fired);
    }
    // The archive holds no entry stream after either outcome.
    EXPECT_EQ(archive->CloseEntry(), ResultFailed);
    return fired;
  });
  EXPECT_GT(allocations, 0);
}

}  // namespace
