/*
 * Checks BinaryStream, the file-backed Stream, through its Stream interface: naming a file,
 * opening it in each mode, reading, writing, positioning, closing, and carrying a CompressStream
 * frame. Every test gets its own TempFolder. The File helper names the file and sets the mode but
 * leaves Open to the test, since SetMode, SetAccessHint and SetOption are refused once the stream
 * is open. Files are prepared and checked with WriteWholeFile and ReadWholeFile, outside the
 * stream, so each expectation is about the bytes on disk.
 */
#include <cstring>
#include <string>

#include "archive/ArchiveEntry.h"
#include "common/AllocationWalk.h"
#include "common/CoreTest.h"
#include "common/FileHolder.h"
#include "common/TempFolder.h"
#include "platform/WinApi.h"
#include "stream/BinaryStream.h"
#include "stream/CompressStream.h"
#include "stream/Stream.h"

using namespace ORV2;
using ORV2Test::ArmAllocationFailure;
using ORV2Test::CoreTest;
using ORV2Test::DisarmAllocationFailure;
using ORV2Test::FileHolder;
using ORV2Test::ReadWholeFile;
using ORV2Test::TempFolder;
using ORV2Test::WalkAllocationFailures;
using ORV2Test::WriteWholeFile;

namespace {

// Makes count digits cycling 0 to 9. For example, Digits(14) is "01234567890123", so bytes read at
// any offset show where they came from: the last 4 of those 14 read "0123".
std::string Digits(std::size_t count) {
  std::string text(count, '0');
  for (std::size_t i = 0; i < count; ++i) text[i] = static_cast<char>('0' + i % 10);
  return text;
}

class BinaryStreamTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // If the folder could not be made, every file step would fail, so the test stops here before
    // its body runs.
    ASSERT_TRUE(folder.Ok());
  }

  // A BinaryStream on the file, in the mode given, not yet open.
  ElementRef<BinaryStream> File(const std::string& path, int32_t mode = Stream::ModeReadWrite) {
    // EXPECT rather than ASSERT, because gtest's ASSERT only works in functions returning void; a
    // failure is recorded and the caller still gets the element.
    ElementRef<BinaryStream> file = MakeElement<BinaryStream>();
    EXPECT_TRUE(file);
    EXPECT_EQ(file->SetFileName(path.c_str()), ResultOk);
    EXPECT_EQ(StreamOf(file.Get())->SetMode(mode), ResultOk);
    return file;
  }

  static Stream* StreamOf(Element* element) { return QueryInterfaceOf<Stream>(element); }

  std::string Read(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(path, bytes)) << path;
    return bytes;
  }

  static bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

  TempFolder folder;
};

}  // namespace

TEST_F(BinaryStreamTest, ElementProtocolAndFileName) {
  ElementRef<BinaryStream> file = MakeElement<BinaryStream>();
  ASSERT_TRUE(file);
  Stream* stream = StreamOf(file.Get());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->IsClosed(), 1);
  EXPECT_EQ(file->GetFileName(), nullptr);
  EXPECT_EQ(file->SetFileName("a.bin"), ResultOk);
  EXPECT_STREQ(file->GetFileName(), "a.bin");
  EXPECT_EQ(file->SetFileName(nullptr), ResultOk);
  EXPECT_EQ(file->GetFileName(), nullptr);
  EXPECT_EQ(stream->Open(), ResultCannotOpen) << "no file name";
}

// A missing file in read mode makes Open fail with ResultFailed and creates nothing. Every other
// mode creates an empty file, including 7, which is none of the named modes.
TEST_F(BinaryStreamTest, OpenCreatesMissingFilesExceptInReadMode) {
  struct Case {
    int32_t mode;
    Result result;
  } cases[] = {{Stream::ModeRead, ResultFailed}, {Stream::ModeReadWrite, ResultOk}, {Stream::ModeWrite, ResultOk},
               {7, ResultOk}};
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Each case gets a new name, so a file created by one case cannot make a later read-mode Open
    // succeed.
    std::string path = folder / ("missing" + std::to_string(++number));
    ElementRef<BinaryStream> file = File(path, c.mode);
    Stream* stream = StreamOf(file.Get());
    EXPECT_EQ(stream->Open(), c.result);
    EXPECT_EQ(stream->IsClosed(), c.result == ResultOk ? 0 : 1);
    if (c.result == ResultOk) {
      EXPECT_EQ(stream->Close(), ResultOk);
      EXPECT_EQ(Read(path), "");
    } else {
      EXPECT_FALSE(Exists(path)) << "read mode creates nothing";
    }
  }
}

// After a failed Open the stream acts as if never opened: settings are accepted again and Close
// fails. GetSize and GetPosition fail without touching their output, which keeps its 3.
TEST_F(BinaryStreamTest, FailedOpenLeavesTheStreamClosed) {
  ElementRef<BinaryStream> file = File(folder / "no such folder\\a.bin", Stream::ModeWrite);
  Stream* stream = StreamOf(file.Get());
  EXPECT_EQ(stream->Open(), ResultCannotOpen);
  EXPECT_EQ(stream->IsClosed(), 1);
  EXPECT_EQ(stream->SetMode(Stream::ModeRead), ResultOk);
  EXPECT_EQ(stream->Close(), ResultFailed);
  uint32_t value = 3;
  EXPECT_EQ(stream->GetSize(&value), ResultFailed);
  EXPECT_EQ(stream->GetPosition(&value), ResultFailed) << "nothing to report: the position is not stored";
  EXPECT_EQ(value, 3u);

  // The fixture's own folder exists, but Open still refuses it with ResultCannotOpen.
  ElementRef<BinaryStream> onFolder = File(folder.Path());
  EXPECT_EQ(StreamOf(onFolder.Get())->Open(), ResultCannotOpen) << "a folder exists but is no file";
}

// Close cuts the file at the current position, but only when something was written. Writing 10 in
// ModeWrite leaves 10 of the 100 bytes, and moving back to 4 after writing leaves 4. Reading 10
// then writing 5 leaves 15. Reads alone, or an Open for writing with no write, leave all 100.
TEST_F(BinaryStreamTest, CloseCutsAWrittenFileAndLeavesOthersWhole) {
  const std::string original = Digits(100);
  struct Case {
    const char* name;
    int32_t mode;
    int write;        // bytes written from the start
    int readFirst;    // bytes read before writing
    int64_t moveTo;   // a position set after writing, or -1
    std::string expected;
  } cases[] = {
      {"write 10 in mode 2", Stream::ModeWrite, 10, 0, -1, "abcdefghij"},
      {"write 10 then move back", Stream::ModeReadWrite, 10, 0, 4, "abcd"},
      {"read 10 in mode 0", Stream::ModeReadWrite, 0, 10, -1, original},
      {"read 10 in mode 1", Stream::ModeRead, 0, 10, -1, original},
      {"open for writing, write nothing", Stream::ModeWrite, 0, 0, -1, original},
      {"read 10, write 5 after them", Stream::ModeReadWrite, 5, 10, -1, original.substr(0, 10) + "abcde"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = folder / "cut.bin";
    // The file is rewritten for each case, since the previous case may have cut it.
    ASSERT_TRUE(WriteWholeFile(path, original));
    ElementRef<BinaryStream> file = File(path, c.mode);
    Stream* stream = StreamOf(file.Get());
    ASSERT_EQ(stream->Open(), ResultOk);
    char buffer[16] = {};
    if (c.readFirst != 0) {
      EXPECT_EQ(stream->ReadBytes(buffer, c.readFirst), static_cast<uint32_t>(c.readFirst));
    }
    if (c.write != 0) {
      EXPECT_EQ(stream->WriteBytes("abcdefghij", c.write), static_cast<uint32_t>(c.write));
    }
    if (c.moveTo >= 0) {
      // A position set after the write moves the cut, so the cut follows the position rather than
      // the furthest byte written.
      EXPECT_EQ(stream->SetPosition(static_cast<uint32_t>(c.moveTo)), ResultOk);
    }
    EXPECT_EQ(stream->Close(), ResultOk);
    EXPECT_EQ(stream->IsClosed(), 1);
    EXPECT_EQ(Read(path), c.expected);
  }
}

// Releasing an open stream cuts the file the way Close does: the 50 digits become the 3 bytes
// written.
TEST_F(BinaryStreamTest, ReleaseWhileOpenClosesAndCuts) {
  std::string path = folder / "release.bin";
  ASSERT_TRUE(WriteWholeFile(path, Digits(50)));
  {
    ElementRef<BinaryStream> file = File(path, Stream::ModeWrite);
    ASSERT_EQ(StreamOf(file.Get())->Open(), ResultOk);
    EXPECT_EQ(StreamOf(file.Get())->WriteBytes("xyz", 3), 3u);
  }
  EXPECT_EQ(Read(path), "xyz");
}

// Reading 10 of 14 bytes stops short of the end and leaves status 0. The next 10-byte read gets
// the 4 bytes left, "0123", and sets status 1; SetPosition(0) clears it.
TEST_F(BinaryStreamTest, ShortReadsAndTheStatus) {
  std::string path = folder / "short.bin";
  ASSERT_TRUE(WriteWholeFile(path, Digits(14)));
  ElementRef<BinaryStream> file = File(path, Stream::ModeRead);
  Stream* stream = StreamOf(file.Get());
  ASSERT_EQ(stream->Open(), ResultOk);
  char buffer[10] = {};
  ASSERT_EQ(stream->ReadBytes(buffer, 10), 10u);
  EXPECT_EQ(stream->GetStatus(), 0);
  EXPECT_EQ(stream->ReadBytes(buffer, 10), 4u);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_EQ(stream->GetStatus(), 1);
  EXPECT_EQ(stream->SetPosition(0), ResultOk);
  EXPECT_EQ(stream->GetStatus(), 0);

  // The size, 14, is itself a valid position, and both GetSize and GetPosition report it.
  ASSERT_EQ(stream->SetPosition(14), ResultOk);
  uint32_t size = 0;
  uint32_t position = 0;
  EXPECT_EQ(stream->GetSize(&size), ResultOk);
  EXPECT_EQ(size, 14u);
  EXPECT_EQ(stream->GetPosition(&position), ResultOk);
  EXPECT_EQ(position, 14u);

  // A position is a signed 32-bit distance to the system: from 2 GiB up it cannot be set.
  EXPECT_EQ(stream->SetPosition(0x80000000u), 1);
  EXPECT_EQ(stream->GetStatus(), 1);
  EXPECT_EQ(stream->GetPosition(&position), ResultOk);
  EXPECT_EQ(position, 14u) << "the position stays where it was";
}

// Settings made before Open stick. Once the stream is open, Open, SetMode, SetAccessHint and
// SetOption all fail and the earlier values stay. A second Close fails because the first one
// already closed the stream.
TEST_F(BinaryStreamTest, SettingsOnlyWhileClosed) {
  std::string path = folder / "settings.bin";
  ElementRef<BinaryStream> file = File(path);
  Stream* stream = StreamOf(file.Get());
  EXPECT_EQ(stream->SetAccessHint(2), ResultOk);
  EXPECT_EQ(stream->SetOption(11), ResultOk);
  ASSERT_EQ(stream->Open(), ResultOk);
  EXPECT_EQ(stream->Open(), ResultFailed) << "already open";
  EXPECT_EQ(stream->SetMode(Stream::ModeRead), ResultFailed);
  EXPECT_EQ(stream->SetAccessHint(0), ResultFailed);
  EXPECT_EQ(stream->SetOption(0), ResultFailed);
  EXPECT_EQ(stream->GetMode(), Stream::ModeReadWrite);
  EXPECT_EQ(stream->GetAccessHint(), 2);
  EXPECT_EQ(stream->GetOption(), 11);
  EXPECT_EQ(stream->Close(), ResultOk);
  EXPECT_EQ(stream->Close(), ResultFailed);
}

// Writing to a stream opened with ModeRead writes nothing, sets status 1 and leaves the file's
// "abc".
TEST_F(BinaryStreamTest, WritesToAReadOnlyStreamFail) {
  std::string path = folder / "readonly.bin";
  ASSERT_TRUE(WriteWholeFile(path, "abc"));
  ElementRef<BinaryStream> file = File(path, Stream::ModeRead);
  Stream* stream = StreamOf(file.Get());
  ASSERT_EQ(stream->Open(), ResultOk);
  EXPECT_EQ(stream->WriteBytes("xyz", 3), 0u);
  EXPECT_EQ(stream->GetStatus(), 1);
  EXPECT_EQ(stream->Close(), ResultOk);
  EXPECT_EQ(Read(path), "abc");
}

// The holder runs as another process and opens the file for reading with read sharing only. A
// writer is refused while another reader is let in, and after Release the same writer element
// opens.
TEST_F(BinaryStreamTest, AFileHeldByAnotherProgramCannotBeOpenedForWriting) {
  std::string path = folder / "held.bin";
  ASSERT_TRUE(WriteWholeFile(path, "abc"));
  FileHolder holder;
  ASSERT_TRUE(holder.Open(path, GENERIC_READ, FILE_SHARE_READ)) << holder.Error();
  ElementRef<BinaryStream> writer = File(path, Stream::ModeWrite);
  EXPECT_EQ(StreamOf(writer.Get())->Open(), ResultCannotOpen);
  ElementRef<BinaryStream> reader = File(path, Stream::ModeRead);
  EXPECT_EQ(StreamOf(reader.Get())->Open(), ResultOk) << "readers share";
  EXPECT_EQ(StreamOf(reader.Get())->Close(), ResultOk);
  holder.Release();
  EXPECT_EQ(StreamOf(writer.Get())->Open(), ResultOk);
}

TEST_F(BinaryStreamTest, NamingAndReadOpenSurviveMemoryRunningOut) {
  std::string path = folder / "walk.bin";
  ASSERT_TRUE(WriteWholeFile(path, "abc"));
  ElementRef<BinaryStream> file = MakeElement<BinaryStream>();
  // A name is set first, so a rename that runs out of memory has an old name to keep.
  ASSERT_EQ(file->SetFileName("old"), ResultOk);
  // Each call arms a failure at allocation n and returns whether it fired. When it fired,
  // SetFileName fails and "old" stays; otherwise the new name is in place.
  WalkAllocationFailures([&](int n) {
    ArmAllocationFailure(n);
    Result result = file->SetFileName(path.c_str());
    bool fired = DisarmAllocationFailure();
    if (fired) {
      EXPECT_EQ(result, ResultFailed);
      EXPECT_STREQ(file->GetFileName(), "old");
    } else {
      EXPECT_EQ(result, ResultOk);
      EXPECT_EQ(file->GetFileName(), path);
    }
    return fired;
  });
  Stream* stream = StreamOf(file.Get());
  ASSERT_EQ(stream->SetMode(Stream::ModeRead), ResultOk);
  // Open in read mode under a memory failure reports ResultFailed, not ResultCannotOpen, and the
  // stream stays closed. A successful Open is closed again so the next call can open.
  WalkAllocationFailures([&](int n) {
    ArmAllocationFailure(n);
    Result result = stream->Open();
    bool fired = DisarmAllocationFailure();
    EXPECT_EQ(result, fired ? ResultFailed : ResultOk);
    EXPECT_EQ(stream->IsClosed(), fired ? 1 : 0);
    if (!fired) {
      EXPECT_EQ(stream->Close(), ResultOk);
    }
    return fired;
  });
}

// The archive's road: a frame written through a CompressStream into a file and read back.
TEST_F(BinaryStreamTest, CarriesCompressedFrames) {
  std::string path = folder / "frames.bin";
  std::string contents = Digits(20000);
  uint32_t frameLength = 0;
  {
    // The writer's Open opens this file itself. The scope then releases both writer and file
    // before the file is read back.
    ElementRef<BinaryStream> file = File(path, Stream::ModeWrite);
    ElementRef<CompressStream> writer = MakeElement<CompressStream>();
    writer->SetOutputStream(StreamOf(file.Get()));
    Stream* stream = StreamOf(writer.Get());
    ASSERT_EQ(stream->SetMode(Stream::ModeWrite), ResultOk);
    ASSERT_EQ(stream->Open(), ResultOk) << "opens its output";
    EXPECT_EQ(stream->WriteBytes(contents.data(), 20000), 20000u);
    EXPECT_EQ(stream->Close(), ResultOk);
    // GetPosition still succeeds on the file after the writer's Close, and the position is the
    // frame's length in bytes.
    ASSERT_EQ(StreamOf(file.Get())->GetPosition(&frameLength), ResultOk);
  }
  // The entry carries only the frame's size; the reader starts at its input's current position.
  ElementRef<ArchiveEntry> entry = MakeElement<ArchiveEntry>();
  entry->SetSize(frameLength);
  ElementRef<BinaryStream> file = File(path, Stream::ModeRead);
  ElementRef<CompressStream> reader = MakeElement<CompressStream>();
  reader->SetInputStream(StreamOf(file.Get()));
  reader->SetEntry(entry.Get());
  Stream* stream = StreamOf(reader.Get());
  ASSERT_EQ(stream->SetMode(Stream::ModeRead), ResultOk);
  ASSERT_EQ(stream->Open(), ResultOk) << "opens its input";
  std::string read(20000, '\0');
  EXPECT_EQ(stream->ReadBytes(&read[0], 20000), 20000u);
  EXPECT_EQ(read, contents);
}

// A frame the output refuses must not be reported as saved.
TEST_F(BinaryStreamTest, CompressStreamCloseFailsWhenTheFileRefusesTheFrame) {
  std::string path = folder / "refuses.bin";
  ASSERT_TRUE(WriteWholeFile(path, "abc"));
  ElementRef<BinaryStream> file = File(path, Stream::ModeRead);
  ASSERT_EQ(StreamOf(file.Get())->Open(), ResultOk);
  // Both framed and unframed saves fail here: the file was opened with ModeRead, so the writes
  // that save the frame get nothing in, and Close must say so.
  for (int32_t unframed : {0, 1}) {
    SCOPED_TRACE(unframed);
    ElementRef<CompressStream> writer = MakeElement<CompressStream>();
    writer->SetOutputStream(StreamOf(file.Get()));
    writer->SetUnframed(unframed);
    Stream* stream = StreamOf(writer.Get());
    ASSERT_EQ(stream->SetMode(Stream::ModeWrite), ResultOk);
    ASSERT_EQ(stream->Open(), ResultOk);
    EXPECT_EQ(stream->WriteBytes("data", 4), 4u);
    EXPECT_EQ(stream->Close(), ResultFailed);
  }
  EXPECT_EQ(StreamOf(file.Get())->Close(), ResultOk);
  EXPECT_EQ(Read(path), "abc");
}
