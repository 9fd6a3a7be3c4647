/*
 * Checks CompressDevice, a zlib compress and uncompress pair, and CompressStream, a Stream kept in
 * a memory buffer that Open fills from an input stream and Close saves to an output stream. A
 * framed store is an 8-byte header, then a payload. The header holds a three-letter tag padded
 * with a zero byte and the contents' length as a little-endian word. "PAC" holds the zlib stream
 * of the contents and "RAW" the contents themselves. Unframed, the entry's bytes at its offset are
 * the contents, and a save writes them bare. With HintDetached, or in a mode other than the three
 * named ones, no parent is touched, which the buffer tests rely on.
 */
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/ArchiveEntry.h"
#include "common/AllocationWalk.h"
#include "common/CoreTest.h"
#include "common/MemoryBytes.h"
#include "stream/CompressDevice.h"
#include "stream/CompressStream.h"
#include "stream/MemoryStream.h"
#include "stream/Stream.h"

using namespace ORV2;
using ORV2Test::ArmAllocationFailure;
using ORV2Test::Bytes;
using ORV2Test::CoreTest;
using ORV2Test::DisarmAllocationFailure;
using ORV2Test::WalkAllocationFailures;

namespace {

// Bytes that vary with position: byte i is the low 8 bits of (i*7) xor (i>>5). For example, byte
// 40 is 280 xor 1 = 281, kept as 25, so a shifted or lost byte shows.
Bytes Pattern(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>((i * 7) ^ (i >> 5));
  return bytes;
}

// zlib's own level-9 stream of the contents, which the device and the saved frames must match byte
// for byte. compressBound gives room for the worst case, and the vector is then cut to the length
// compress2 writes back.
Bytes Deflate(const Bytes& contents) {
  uLongf length = compressBound(contents.size());
  Bytes out(length);
  EXPECT_EQ(compress2(out.data(), &length, contents.data(), contents.size(), 9), Z_OK);
  out.resize(length);
  return out;
}

// Appends value low byte first; for example, 500 becomes F4 01 00 00.
void PutWord(Bytes& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A frame as the archive stores it: 4-byte tag, 4-byte length, payload.
Bytes Frame(const char* tag, uint32_t length, const Bytes& payload) {
  // Takes the first three characters of tag and a zero byte, so "PAC" becomes P, A, C, 0. The
  // length word is not checked against the payload, which lets cases claim too much or too little.
  Bytes bytes(tag, tag + 3);
  bytes.push_back(0);
  PutWord(bytes, length);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

class CompressStreamTest : public CoreTest {
 protected:
  static ElementRef<MemoryStream> Memory(const Bytes& bytes = {}) { return ORV2Test::MemoryWith(bytes); }
  static Bytes Contents(Stream* stream) { return ORV2Test::ContentsOf(stream); }
  static Stream* StreamOf(Element* element) { return QueryInterfaceOf<Stream>(element); }

  ElementRef<ArchiveEntry> Entry(uint32_t offset, uint32_t size) {
    ElementRef<ArchiveEntry> entry = MakeElement<ArchiveEntry>();
    EXPECT_TRUE(entry);
    entry->SetOffset(offset);
    entry->SetSize(size);
    return entry;
  }

  // A CompressStream that reads one frame from the start of `input`.
  ElementRef<CompressStream> Reader(MemoryStream* input, ArchiveEntry* entry) {
    ElementRef<CompressStream> reader = MakeElement<CompressStream>();
    EXPECT_TRUE(reader);
    reader->SetInputStream(StreamOf(input));
    reader->SetEntry(entry);
    EXPECT_EQ(StreamOf(reader.Get())->SetMode(Stream::ModeRead), ResultOk);
    return reader;
  }

  // A CompressStream opened in mode 2 that saves to `output` when closed.
  ElementRef<CompressStream> Writer(MemoryStream* output, int32_t unframed = 0) {
    ElementRef<CompressStream> writer = MakeElement<CompressStream>();
    EXPECT_TRUE(writer);
    writer->SetOutputStream(StreamOf(output));
    writer->SetUnframed(unframed);
    Stream* stream = StreamOf(writer.Get());
    EXPECT_EQ(stream->SetMode(Stream::ModeWrite), ResultOk);
    // The writer is opened here, so bytes written go straight into its buffer and Close saves them
    // to output.
    EXPECT_EQ(stream->Open(), ResultOk);
    return writer;
  }

  // Writes the contents through a CompressStream in mode 2 and returns the frame it saved.
  Bytes SaveFrame(const Bytes& contents) {
    ElementRef<MemoryStream> output = Memory();
    ElementRef<CompressStream> writer = Writer(output.Get());
    Stream* stream = StreamOf(writer.Get());
    if (!contents.empty()) {
      EXPECT_EQ(stream->WriteBytes(contents.data(), static_cast<uint32_t>(contents.size())), contents.size());
    }
    EXPECT_EQ(stream->Close(), ResultOk);
    return Contents(StreamOf(output.Get()));
  }

  // Opens a reader on the frame with the entry size given; the contents on success.
  Result OpenFrame(const Bytes& frame, uint32_t entrySize, Bytes* contents) {
    ElementRef<MemoryStream> input = Memory(frame);
    ElementRef<ArchiveEntry> entry = Entry(0, entrySize);
    ElementRef<CompressStream> reader = Reader(input.Get(), entry.Get());
    Stream* stream = StreamOf(reader.Get());
    Result result = stream->Open();
    if (result == ResultOk) {
      *contents = Contents(stream);
      EXPECT_EQ(stream->Close(), ResultOk);
    } else {
      EXPECT_EQ(stream->IsClosed(), 1);
    }
    return result;
  }
};

// A detached stream is a plain memory buffer: handy for exercising the buffer rules.
Stream* OpenDetached(CompressStream* element) {
  Stream* stream = QueryInterfaceOf<Stream>(element);
  EXPECT_EQ(stream->SetAccessHint(CompressStream::HintDetached), ResultOk);
  EXPECT_EQ(stream->Open(), ResultOk);
  return stream;
}

}  // namespace

// Compress matches zlib at level 9, and Uncompress reports zlib's own codes. The lengths go in as
// the room available and come back as the bytes used.
TEST_F(CompressStreamTest, DeviceRoundTripsAndReportsZlibCodes) {
  ElementRef<CompressDevice> device = MakeElement<CompressDevice>();
  ASSERT_TRUE(device);

  Bytes contents = Pattern(3000);
  // 4000 bytes of room exceeds compressBound(3000), which is 3013, so Compress cannot run short.
  Bytes packed(4000);
  uint32_t packedLength = static_cast<uint32_t>(packed.size());
  ASSERT_EQ(device->Compress(packed.data(), &packedLength, contents.data(), 3000), Z_OK);
  EXPECT_EQ(Deflate(contents), Bytes(packed.begin(), packed.begin() + packedLength)) << "level 9";

  Bytes unpacked(3000);
  uint32_t unpackedLength = 3000;
  EXPECT_EQ(device->Uncompress(unpacked.data(), &unpackedLength, packed.data(), packedLength), Z_OK);
  EXPECT_EQ(unpackedLength, 3000u);
  EXPECT_EQ(unpacked, contents);

  uint32_t tooSmall = 2999;
  EXPECT_EQ(device->Uncompress(unpacked.data(), &tooSmall, packed.data(), packedLength), Z_BUF_ERROR);
  // No room at all: contents do not fit either, and an empty stream does.
  uint32_t none = 0;
  EXPECT_EQ(device->Uncompress(unpacked.data(), &none, packed.data(), packedLength), Z_BUF_ERROR);
  // An empty zlib stream inflates to nothing, so zero room is enough and the length stays 0.
  Bytes empty = Deflate(Bytes());
  none = 0;
  EXPECT_EQ(device->Uncompress(unpacked.data(), &none, empty.data(), static_cast<uint32_t>(empty.size())), Z_OK);
  EXPECT_EQ(none, 0u);
  // 4 bytes cannot hold even the 8-byte empty stream, so Compress runs out of room.
  uint32_t tiny = 4;
  EXPECT_EQ(device->Compress(packed.data(), &tiny, contents.data(), 3000), Z_BUF_ERROR);
  // Changing two bytes mid-payload makes the data or its checksum disagree, which zlib reports as
  // Z_DATA_ERROR. The room is reset to 3000 so that lack of room is not what fails.
  packed[packedLength / 2] ^= 0xFF;
  packed[packedLength / 2 + 1] ^= 0x55;
  unpackedLength = 3000;
  EXPECT_EQ(device->Uncompress(unpacked.data(), &unpackedLength, packed.data(), packedLength), Z_DATA_ERROR);
}

TEST_F(CompressStreamTest, ANewStreamIsClosedWithNothingAttached) {
  ElementRef<CompressStream> element = MakeElement<CompressStream>();
  ASSERT_TRUE(element);
  Stream* stream = StreamOf(element.Get());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->IsClosed(), 1);
  EXPECT_EQ(stream->GetMode(), Stream::ModeReadWrite);
  EXPECT_EQ(element->IsUnframed(), 0);
  EXPECT_EQ(element->GetInputStream(), nullptr);
  EXPECT_EQ(element->GetEntry(), nullptr);
}

// Creating the element through the core under each allocation failure gives either null or an
// element; ReleaseAndClear runs in both branches, null included.
TEST_F(CompressStreamTest, CreationFailsCleanlyWhenMemoryRunsOut) {
  WalkAllocationFailures([&](int n) {
    ArmAllocationFailure(n);
    Element* element = core->Create(TypeCompressStream, 0);
    bool fired = DisarmAllocationFailure();
    if (fired) {
      EXPECT_EQ(element, nullptr);
    } else {
      EXPECT_NE(element, nullptr);
    }
    core->ReleaseAndClear(&element);
    return fired;
  });
}

// A saved frame is the PAC header with length 10000, then exactly the level-9 zlib stream. It
// reads back with an entry as long as the frame.
TEST_F(CompressStreamTest, WritesAPacFrameAndReadsItBack) {
  Bytes contents = Pattern(10000);
  Bytes frame = SaveFrame(contents);
  ASSERT_GT(frame.size(), 8u);
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 8), Frame("PAC", 10000, {}));
  Bytes payload(frame.begin() + 8, frame.end());
  EXPECT_EQ(payload, Deflate(contents));

  Bytes read;
  ASSERT_EQ(OpenFrame(frame, static_cast<uint32_t>(frame.size()), &read), ResultOk);
  EXPECT_EQ(read, contents);
}

// An empty file must survive the trip through an archive.
TEST_F(CompressStreamTest, EmptyContentsMakeAFrameThatReadsAsEmpty) {
  // 16 bytes: 8 of header and 8 of zlib stream for no data.
  Bytes frame = SaveFrame({});
  ASSERT_EQ(frame.size(), 16u) << "tag, length 0 and an 8-byte zlib stream";
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 8), Frame("PAC", 0, {}));
  EXPECT_EQ(Bytes(frame.begin() + 8, frame.end()), Deflate({}));

  // Prefilled with one byte, so an empty result shows the contents were replaced.
  Bytes read = {1};
  EXPECT_EQ(OpenFrame(frame, 16, &read), ResultOk);
  EXPECT_TRUE(read.empty());
}

struct FrameCase {
  const char* name;
  Bytes frame;
  uint32_t entrySize;  // 0: the frame's own length
  Result result;
  Bytes contents;
};

TEST_F(CompressStreamTest, OpensFramesByTheirTag) {
  Bytes contents = Pattern(500);
  Bytes packed = Deflate(contents);
  Bytes damaged = packed;
  // Xors 0xA5 into every third byte from byte 4 up to 4 before the end, leaving the stream's first
  // and last four bytes as they were.
  for (std::size_t i = 4; i < damaged.size() - 4; i += 3) damaged[i] ^= 0xA5;
  Bytes tooMuch = Pattern(600);
  Bytes emptyPacked = Deflate({});
  // zlib's deflate reaches at most 1032 to 1, so a claimed length one past 1032 times the
  // payload's size is more than that payload can inflate to.
  uint32_t claimTooMuch = 1032u * static_cast<uint32_t>(packed.size()) + 1;

  // A PAC frame may claim more than it inflates to, but not less. Its entry must end within the
  // input, so the largest size fails too. It must also leave room past the 8-byte header for a
  // payload, unless the claim is 0. A RAW frame gives the bytes there are, even under a larger
  // claim or an entry past the input. An unknown tag opens as empty, and an input without a whole
  // header fails.
  const FrameCase cases[] = {
      {"pac", Frame("PAC", 500, packed), 0, ResultOk, contents},
      {"pac shorter than claimed", Frame("PAC", 800, packed), 0, ResultOk, contents},
      {"pac longer than claimed", Frame("PAC", 500, Deflate(tooMuch)), 0, ResultFailed, {}},
      {"pac damaged", Frame("PAC", 500, damaged), 0, ResultFailed, {}},
      {"pac claiming more than a payload can inflate to", Frame("PAC", claimTooMuch, packed), 0, ResultFailed, {}},
      {"pac payload beyond the input", Frame("PAC", 500, packed), static_cast<uint32_t>(packed.size()) + 9,
       ResultFailed, {}},
      {"pac with an entry too small for a payload", Frame("PAC", 500, packed), 8, ResultFailed, {}},
      {"pac with an entry smaller than the header", Frame("PAC", 500, packed), 4, ResultFailed, {}},
      {"pac with the largest entry size", Frame("PAC", 500, packed), 0xFFFFFFFFu, ResultFailed, {}},
      {"pac empty", Frame("PAC", 0, emptyPacked), 0, ResultOk, {}},
      {"pac empty without payload", Frame("PAC", 0, {}), 0, ResultOk, {}},
      {"raw", Frame("RAW", 500, contents), 0, ResultOk, contents},
      {"raw empty", Frame("RAW", 0, {}), 0, ResultOk, {}},
      {"raw cut short", Frame("RAW", 100, Bytes(contents.begin(), contents.begin() + 60)), 108, ResultOk,
       Bytes(contents.begin(), contents.begin() + 60)},
      {"raw claiming 4 GiB", Frame("RAW", 0xFFFFFFFFu, Bytes(contents.begin(), contents.begin() + 10)), 0, ResultOk,
       Bytes(contents.begin(), contents.begin() + 10)},
      {"unknown tag", Frame("ZIP", 500, packed), 0, ResultOk, {}},
      {"no frame left in the input", {}, 16, ResultFailed, {}},
      {"header cut short", Bytes{'P', 'A', 'C', 0, 0}, 16, ResultFailed, {}},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes read;
    // A zero in the table means the entry covers the whole frame.
    uint32_t entrySize = c.entrySize != 0 ? c.entrySize : static_cast<uint32_t>(c.frame.size());
    EXPECT_EQ(OpenFrame(c.frame, entrySize, &read), c.result);
    if (c.result == ResultOk) {
      EXPECT_EQ(read, c.contents);
    }
  }
}

// Framed reading starts at the input's current position, here 5, and leaves the input just past
// the frame. Close drops the entry, and in ModeRead it saves nothing.
TEST_F(CompressStreamTest, ReadsAtTheInputsPositionAndLeavesItAfterTheFrame) {
  Bytes contents = Pattern(300);
  Bytes frame = Frame("PAC", 300, Deflate(contents));
  Bytes file = Pattern(5);
  file.insert(file.end(), frame.begin(), frame.end());
  file.push_back(0xEE);
  ElementRef<MemoryStream> input = Memory(file);
  ElementRef<ArchiveEntry> entry = Entry(5, static_cast<uint32_t>(frame.size()));
  ElementRef<CompressStream> reader = Reader(input.Get(), entry.Get());
  ASSERT_EQ(StreamOf(input.Get())->SetPosition(5), ResultOk);
  Stream* stream = StreamOf(reader.Get());
  ASSERT_EQ(stream->Open(), ResultOk);
  EXPECT_EQ(Contents(stream), contents);
  uint32_t position = 0;
  EXPECT_EQ(StreamOf(input.Get())->GetPosition(&position), ResultOk);
  // 5 plus the frame's length, so the trailing 0xEE is left unread.
  EXPECT_EQ(position, 5 + frame.size());
  EXPECT_EQ(stream->Close(), ResultOk);
  EXPECT_EQ(reader->GetEntry(), nullptr) << "Close forgets the entry";
  EXPECT_EQ(Contents(StreamOf(input.Get())), file) << "reading mode writes nothing back";
}

// Unframed, the entry's offset and size pick the bytes: offset 10 and size 20 give bytes 10 to 29.
// An entry ending past the 64-byte input fails. That holds at offset 50, and at 0xFFFFFFF0, where
// offset plus size wraps to 4 in 32 bits.
TEST_F(CompressStreamTest, UnframedReadsTheEntrysBytesAtItsOffset) {
  Bytes file = Pattern(64);
  ElementRef<MemoryStream> input = Memory(file);
  {
    ElementRef<ArchiveEntry> entry = Entry(10, 20);
    ElementRef<CompressStream> reader = Reader(input.Get(), entry.Get());
    reader->SetUnframed(1);
    Stream* stream = StreamOf(reader.Get());
    ASSERT_EQ(stream->Open(), ResultOk);
    EXPECT_EQ(Contents(stream), Bytes(file.begin() + 10, file.begin() + 30));
  }
  for (uint32_t offset : {50u, 0xFFFFFFF0u}) {
    ElementRef<ArchiveEntry> entry = Entry(offset, 20);
    ElementRef<CompressStream> reader = Reader(input.Get(), entry.Get());
    reader->SetUnframed(1);
    EXPECT_EQ(StreamOf(reader.Get())->Open(), ResultFailed) << "an entry beyond the input, offset " << offset;
  }
}

// Unframed, Close writes the 33 bytes as they are, and a writer with nothing written fails to
// save.
TEST_F(CompressStreamTest, UnframedWritingSavesTheBareBytes) {
  ElementRef<MemoryStream> output = Memory();
  Bytes contents = Pattern(33);
  {
    ElementRef<CompressStream> writer = Writer(output.Get(), 1);
    Stream* stream = StreamOf(writer.Get());
    EXPECT_EQ(stream->WriteBytes(contents.data(), 33), 33u);
    EXPECT_EQ(stream->Close(), ResultOk);
  }
  EXPECT_EQ(Contents(StreamOf(output.Get())), contents);

  ElementRef<CompressStream> empty = Writer(output.Get(), 1);
  EXPECT_EQ(StreamOf(empty.Get())->Close(), ResultFailed) << "nothing to save";
}

// ModeRead needs an input, ModeWrite an output and ModeReadWrite both; without them Open fails and
// the stream stays closed. Once open with no entry, nothing is loaded, so the size is 0 and the
// mode can no longer change.
TEST_F(CompressStreamTest, OpenNeedsItsParents) {
  ElementRef<MemoryStream> parent = Memory();
  struct Case {
    int32_t mode;
    bool input;
    bool output;
    Result result;
  } cases[] = {
      {Stream::ModeRead, false, false, ResultFailed},     {Stream::ModeRead, true, false, ResultOk},
      {Stream::ModeWrite, false, false, ResultFailed},    {Stream::ModeWrite, false, true, ResultOk},
      {Stream::ModeReadWrite, true, false, ResultFailed}, {Stream::ModeReadWrite, false, true, ResultFailed},
      {Stream::ModeReadWrite, true, true, ResultOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " input " << c.input << " output " << c.output);
    ElementRef<CompressStream> element = MakeElement<CompressStream>();
    if (c.input) element->SetInputStream(StreamOf(parent.Get()));
    if (c.output) element->SetOutputStream(StreamOf(parent.Get()));
    Stream* stream = StreamOf(element.Get());
    ASSERT_EQ(stream->SetMode(c.mode), ResultOk);
    EXPECT_EQ(stream->Open(), c.result);
    EXPECT_EQ(stream->IsClosed(), c.result == ResultOk ? 0 : 1);
    if (c.result == ResultOk) {
      EXPECT_EQ(stream->Open(), ResultFailed) << "already open";
      uint32_t size = 7;
      EXPECT_EQ(stream->GetSize(&size), ResultOk);
      EXPECT_EQ(size, 0u) << "no entry: nothing loaded";
      EXPECT_EQ(stream->SetMode(Stream::ModeRead), ResultFailed);
      EXPECT_EQ(stream->GetMode(), c.mode);
    } else {
      EXPECT_EQ(stream->Close(), ResultFailed);
    }
  }
}

// The first write sizes the buffer at 4096 or the next power of two above. A first write of 10 or
// 4096 gives 4096, and 4097 or 5000 gives 8192. Filling up to that capacity needs no allocation;
// one byte more does.
TEST_F(CompressStreamTest, FirstBufferIs4096OrThePowerOfTwoAbove) {
  struct Case {
    uint32_t first;
    uint32_t capacity;
  } cases[] = {{10, 4096}, {4096, 4096}, {4097, 8192}, {5000, 8192}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    ElementRef<CompressStream> element = MakeElement<CompressStream>();
    Stream* stream = OpenDetached(element.Get());
    // One byte more than the capacity, so the last write must grow the buffer.
    Bytes bytes = Pattern(c.capacity + 1);
    ASSERT_EQ(stream->WriteBytes(bytes.data(), c.first), c.first);
    // Up to the capacity no allocation is needed; one byte more needs one.
    ArmAllocationFailure(1);
    EXPECT_EQ(stream->WriteBytes(bytes.data() + c.first, c.capacity - c.first), c.capacity - c.first);
    EXPECT_FALSE(DisarmAllocationFailure());
    ArmAllocationFailure(1);
    EXPECT_EQ(stream->WriteBytes(bytes.data() + c.capacity, 1), 0u);
    EXPECT_TRUE(DisarmAllocationFailure());
    // A failed growth sets status 2, and writes stay refused until SetPosition clears it.
    EXPECT_EQ(stream->GetStatus(), 2);
    EXPECT_EQ(stream->WriteBytes(bytes.data() + c.capacity, 1), 0u) << "refused while the status is 2";
    EXPECT_EQ(stream->SetPosition(0), ResultOk);
    EXPECT_EQ(stream->GetStatus(), 0);
    ASSERT_EQ(stream->SetPosition(c.capacity), ResultOk);
    EXPECT_EQ(stream->WriteBytes(bytes.data() + c.capacity, 1), 1u) << "grows when memory is back";
    EXPECT_EQ(Contents(stream), bytes);
  }
}

// Unlike a read that stops short, the read that takes the last byte sets status 1, and writes are
// then refused. The size itself is accepted as a position and keeps status 1; only a position
// before the size clears it.
TEST_F(CompressStreamTest, ReadingToTheEndSetsTheEndState) {
  ElementRef<CompressStream> element = MakeElement<CompressStream>();
  Stream* stream = OpenDetached(element.Get());
  Bytes contents = Pattern(10);
  ASSERT_EQ(stream->WriteBytes(contents.data(), 10), 10u);
  ASSERT_EQ(stream->SetPosition(0), ResultOk);

  Bytes read(12, 0);
  EXPECT_EQ(stream->ReadBytes(read.data(), 10), 10u);
  EXPECT_EQ(stream->GetStatus(), 1) << "the read that delivers the last byte";
  EXPECT_EQ(stream->ReadBytes(read.data(), 1), 0u);
  EXPECT_EQ(stream->WriteBytes(contents.data(), 1), 0u) << "writes refused in the end state";
  EXPECT_EQ(stream->SetPosition(10), ResultOk) << "the size itself is a valid position";
  EXPECT_EQ(stream->GetStatus(), 1) << "and does not clear the end state";
  EXPECT_EQ(stream->SetPosition(11), ResultFailed);
  EXPECT_EQ(stream->SetPosition(4), ResultOk);
  EXPECT_EQ(stream->GetStatus(), 0);
  EXPECT_EQ(stream->ReadBytes(read.data(), 100), 6u) << "cut at the end";
  EXPECT_EQ(Bytes(read.begin(), read.begin() + 6), Bytes(contents.begin() + 4, contents.end()));

  // GetPosition at the size keeps it.
  ASSERT_EQ(stream->SetPosition(9), ResultOk);
  EXPECT_EQ(stream->ReadBytes(read.data(), 1), 1u);
  EXPECT_EQ(stream->GetStatus(), 1);
  uint32_t position = 0;
  EXPECT_EQ(stream->GetPosition(&position), ResultOk);
  EXPECT_EQ(position, 10u);
  EXPECT_EQ(stream->GetStatus(), 1);

  // A typed read that gets fewer bytes than its width leaves the rest of its destination.
  ASSERT_EQ(stream->SetPosition(8), ResultOk);
  int32_t value = 0x11111111;
  EXPECT_EQ(stream->ReadInt32(&value), 2u);
  EXPECT_EQ(static_cast<uint32_t>(value), 0x11110000u | contents[8] | (contents[9] << 8));
}

// Detached, a stream is a plain memory buffer; and only modes 0 and 1 load and only 0 and 2
// save, so any other mode is one too.
TEST_F(CompressStreamTest, DetachedOrInAnUnknownModeTouchesNoParent) {
  const struct {
    const char* name;
    int32_t hint;
    int32_t mode;
  } cases[] = {{"detached", CompressStream::HintDetached, Stream::ModeReadWrite}, {"mode 5", 0, 5}};
  const Bytes frame = Frame("RAW", 3, {1, 2, 3});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ElementRef<MemoryStream> parent = Memory(frame);
    // The entry spans the whole 11-byte RAW frame, so a load would succeed if one were tried; the
    // size 0 below shows none was.
    ElementRef<ArchiveEntry> entry = Entry(0, 11);
    ElementRef<CompressStream> element = MakeElement<CompressStream>();
    element->SetInputStream(StreamOf(parent.Get()));
    element->SetOutputStream(StreamOf(parent.Get()));
    element->SetEntry(entry.Get());
    Stream* stream = StreamOf(element.Get());
    ASSERT_EQ(stream->SetAccessHint(c.hint), ResultOk);
    ASSERT_EQ(stream->SetMode(c.mode), ResultOk);
    ASSERT_EQ(stream->Open(), ResultOk);
    uint32_t size = 1;
    EXPECT_EQ(stream->GetSize(&size), ResultOk);
    EXPECT_EQ(size, 0u) << "nothing loaded";
    EXPECT_EQ(stream->WriteInt32(0x00574152), 4u);
    EXPECT_EQ(stream->WriteInt16(7), 2u);
    uint32_t position = 0;
    EXPECT_EQ(stream->GetPosition(&position), ResultOk);
    EXPECT_EQ(position, 6u);
    EXPECT_EQ(Contents(stream), (Bytes{0x52, 0x41, 0x57, 0x00, 7, 0}));
    EXPECT_EQ(stream->Close(), ResultOk);
    uint32_t parentPosition = 9;
    EXPECT_EQ(StreamOf(parent.Get())->GetPosition(&parentPosition), ResultOk);
    EXPECT_EQ(parentPosition, 0u) << "nothing read";
    EXPECT_EQ(Contents(StreamOf(parent.Get())), frame) << "nothing written";
  }
}

// Releasing an open writer saves its frame as Close would, and that frame reads back whole.
TEST_F(CompressStreamTest, ReleaseWhileOpenSavesTheFrame) {
  ElementRef<MemoryStream> output = Memory();
  Bytes contents = Pattern(777);
  {
    ElementRef<CompressStream> writer = Writer(output.Get());
    ASSERT_EQ(StreamOf(writer.Get())->WriteBytes(contents.data(), 777), 777u);
  }
  Bytes frame = Contents(StreamOf(output.Get()));
  Bytes read;
  ASSERT_EQ(OpenFrame(frame, static_cast<uint32_t>(frame.size()), &read), ResultOk);
  EXPECT_EQ(read, contents);
}

// While closed, positions and data are refused and the output value is left as it was, but
// SetOption still works.
TEST_F(CompressStreamTest, ClosedStreamRefusesPositionsAndData) {
  ElementRef<CompressStream> element = MakeElement<CompressStream>();
  Stream* stream = StreamOf(element.Get());
  uint32_t position = 5;
  EXPECT_EQ(stream->GetPosition(&position), ResultFailed);
  EXPECT_EQ(position, 5u);
  EXPECT_EQ(stream->SetPosition(0), ResultFailed);
  uint8_t byte = 1;
  EXPECT_EQ(stream->WriteBytes(&byte, 1), 0u);
  EXPECT_EQ(stream->ReadBytes(&byte, 1), 0u);
  EXPECT_EQ(stream->Close(), ResultFailed);
  EXPECT_EQ(stream->SetOption(9), ResultOk);
  EXPECT_EQ(stream->GetOption(), 9);
}

// Opens a PAC frame, a RAW frame and unframed bytes under each allocation failure. A fired failure
// leaves the stream closed with ResultFailed; otherwise the contents load whole. Every kind must
// need at least one allocation.
TEST_F(CompressStreamTest, OpenFailsCleanlyWhenMemoryRunsOut) {
  Bytes contents = Pattern(2000);
  const struct {
    const char* name;
    Bytes stored;
    int32_t unframed;
  } cases[] = {
      {"pac", Frame("PAC", 2000, Deflate(contents)), 0},
      {"raw", Frame("RAW", 2000, contents), 0},
      {"unframed", contents, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ElementRef<MemoryStream> input = Memory(c.stored);
    ElementRef<ArchiveEntry> entry = Entry(0, static_cast<uint32_t>(c.stored.size()));
    int allocations = WalkAllocationFailures([&](int n) {
      ElementRef<CompressStream> reader = Reader(input.Get(), entry.Get());
      reader->SetUnframed(c.unframed);
      // A successful Open leaves the input past the frame, so each call puts it back at 0.
      StreamOf(input.Get())->SetPosition(0);
      Stream* stream = StreamOf(reader.Get());
      ArmAllocationFailure(n);
      Result result = stream->Open();
      bool fired = DisarmAllocationFailure();
      if (fired) {
        EXPECT_EQ(result, ResultFailed);
        EXPECT_EQ(stream->IsClosed(), 1);
      } else {
        EXPECT_EQ(result, ResultOk);
        EXPECT_EQ(Contents(stream), contents);
      }
      return fired;
    });
    EXPECT_GE(allocations, 1);
  }
}

// Close reports a frame that could not be written in full; the archive relies on it.
TEST_F(CompressStreamTest, CloseReportsAFrameThatCouldNotBeWritten) {
  Bytes contents = Pattern(5000);
  // Close under each allocation failure leaves the stream closed either way and reports
  // ResultFailed when the save failed. When the save succeeds, the frame reads back whole.
  int allocations = WalkAllocationFailures([&](int n) {
    ElementRef<MemoryStream> output = Memory();
    ElementRef<CompressStream> writer = Writer(output.Get());
    Stream* stream = StreamOf(writer.Get());
    EXPECT_EQ(stream->WriteBytes(contents.data(), 5000), 5000u);
    ArmAllocationFailure(n);
    Result result = stream->Close();
    bool fired = DisarmAllocationFailure();
    EXPECT_EQ(stream->IsClosed(), 1);
    if (fired) {
      EXPECT_EQ(result, ResultFailed);
    } else {
      EXPECT_EQ(result, ResultOk);
      Bytes frame = Contents(StreamOf(output.Get()));
      Bytes read;
      EXPECT_EQ(OpenFrame(frame, static_cast<uint32_t>(frame.size()), &read), ResultOk);
      EXPECT_EQ(read, contents);
    }
    return fired;
  });
  EXPECT_GE(allocations, 2) << "the scratch block and the output's buffer";
}

// 4096 bytes fill the first buffer exactly, so the next 100 need growth. When growth fails, the
// old buffer keeps its 4096 bytes and the status is 2, which SetPosition(0) clears. The position
// goes back to 4096 so the next call appends again.
TEST_F(CompressStreamTest, WriteKeepsItsBufferWhenGrowingFails) {
  ElementRef<CompressStream> element = MakeElement<CompressStream>();
  Stream* stream = OpenDetached(element.Get());
  Bytes bytes = Pattern(4096 + 100);
  ASSERT_EQ(stream->WriteBytes(bytes.data(), 4096), 4096u);
  WalkAllocationFailures([&](int n) {
    ArmAllocationFailure(n);
    uint32_t written = stream->WriteBytes(bytes.data() + 4096, 100);
    bool fired = DisarmAllocationFailure();
    if (fired) {
      EXPECT_EQ(written, 0u);
      EXPECT_EQ(stream->GetStatus(), 2);
      EXPECT_EQ(Contents(stream), Bytes(bytes.begin(), bytes.begin() + 4096));
      EXPECT_EQ(stream->SetPosition(4096), ResultOk);
      EXPECT_EQ(stream->SetPosition(0), ResultOk);  // clears the status
      EXPECT_EQ(stream->SetPosition(4096), ResultOk);
    } else {
      EXPECT_EQ(written, 100u);
      EXPECT_EQ(Contents(stream), bytes);
    }
    return fired;
  });
}

// Position 8 plus 0xFFFFFFFF bytes would end at 0x100000007, past 32 bits, so the whole write is
// refused: status 2 and the size still 16.
TEST_F(CompressStreamTest, ContentsCannotPass4GiB) {
  ElementRef<CompressStream> element = MakeElement<CompressStream>();
  Stream* stream = OpenDetached(element.Get());
  uint8_t bytes[16] = {};
  ASSERT_EQ(stream->WriteBytes(bytes, 16), 16u);
  ASSERT_EQ(stream->SetPosition(8), ResultOk);
  // The source is never touched: the growth that would wrap past 4 GiB is refused first.
  EXPECT_EQ(stream->WriteBytes(bytes, 0xFFFFFFFFu), 0u);
  EXPECT_EQ(stream->GetStatus(), 2);
  uint32_t size = 0;
  EXPECT_EQ(stream->GetSize(&size), ResultOk);
  EXPECT_EQ(size, 16u);
}

// Close keeps the size, but reopening starts from an empty buffer. Switched to read mode with an
// input and entry, Open loads the 10 RAW bytes, and a 100-byte write from position 0 then grows
// that block.
TEST_F(CompressStreamTest, OpenedAgainAfterCloseStartsEmpty) {
  Bytes contents = Pattern(5000);
  ElementRef<MemoryStream> input = Memory(Frame("RAW", 10, Bytes(contents.begin(), contents.begin() + 10)));
  // 18 bytes: the 8-byte header plus the 10 bytes.
  ElementRef<ArchiveEntry> entry = Entry(0, 18);
  ElementRef<CompressStream> element = MakeElement<CompressStream>();
  Stream* stream = OpenDetached(element.Get());
  ASSERT_EQ(stream->WriteBytes(contents.data(), 5000), 5000u);
  ASSERT_EQ(stream->Close(), ResultOk);
  uint32_t size = 0;
  EXPECT_EQ(stream->GetSize(&size), ResultOk);
  EXPECT_EQ(size, 5000u) << "Close keeps the numbers";

  ASSERT_EQ(stream->Open(), ResultOk);
  uint8_t byte = 0;
  EXPECT_EQ(stream->ReadBytes(&byte, 1), 0u) << "the old contents are gone";
  ASSERT_EQ(stream->Close(), ResultOk);

  ASSERT_EQ(stream->SetAccessHint(0), ResultOk);
  ASSERT_EQ(stream->SetMode(Stream::ModeRead), ResultOk);
  element->SetInputStream(StreamOf(input.Get()));
  element->SetEntry(entry.Get());
  ASSERT_EQ(stream->Open(), ResultOk);
  // The 10 loaded bytes match the first 10 written, so the contents are just the 100 written.
  EXPECT_EQ(stream->WriteBytes(contents.data(), 100), 100u) << "grows from the loaded block";
  EXPECT_EQ(Contents(stream), Bytes(contents.begin(), contents.begin() + 100));
}
