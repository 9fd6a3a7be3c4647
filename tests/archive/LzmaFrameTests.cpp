// LZMA frames: the whole-entry reader and the block reader judge every frame alike, the Archive
// element writes sound ones and nothing of damaged ones, what a frame may ask for is capped, and
// the encoder orvpack uses makes frames the readers take.
#include <cstdlib>
#include <string>
#include <vector>

#include "ArchiveTestsSupport.h"
#include "archive/EngineCause.h"
#include "archive/EntryLookup.h"
#include "archive/ArchiveEntry.h"
#include "archive/EntryTable.h"
#include "archive/FrameMap.h"
#include "archive/FrameReading.h"
#include "archive/FrameStream.h"
#include "archive/TableReading.h"
#include "archive/LzmaFrame.h"
#include "collections/ElementContainer.h"
#include "collections/Iterator.h"
#include "common/AllocationWalk.h"
#include "core/Memory.h"
#include "lzmasdk/LzmaEnc.h"
#include "stream/BinaryStream.h"
#include "stream/CompressStream.h"
#include "stream/Stream.h"

using namespace ORV2;
using namespace ArchiveTestSupport;
using ORV2Test::ArmAllocationFailure;
using ORV2Test::DisarmAllocationFailure;
using ORV2Test::WalkAllocationFailures;

namespace {

// Allocation callbacks handed to the LZMA SDK encoder; the first argument, the allocator object
// itself, is not needed here.
void* TestAllocate(void*, size_t size) { return std::malloc(size); }
void TestFree(void*, void* block) { std::free(block); }
// Passed to LzmaEncode both as its main allocator and as its large-block allocator.
ISzAlloc g_testAllocator = {TestAllocate, TestFree};

// A frame's payload made by the SDK itself, with a dictionary and an end mark of the test's
// choosing (orvpack's encoder sizes the dictionary to the entry and never writes the mark).
Bytes SdkPayload(const Bytes& contents, uint32_t dictionary, bool endMark) {
  // Level 5 with one thread; the dictionary size is the caller's, so a test can make one smaller
  // than the entry or let the frame ask for a chosen size.
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = 5;
  props.dictSize = dictionary;
  props.numThreads = 1;
  // Room for the property bytes plus a stream up to one and a half times the input plus 1024
  // bytes, so that even noise fits.
  Bytes out(contents.size() + contents.size() / 2 + 1024);
  // LzmaEncode reads these as capacities and writes back what it used; the resize below keeps the
  // property bytes and exactly the stream written.
  SizeT streamSize = out.size() - LzmaPropsSize;
  SizeT propsSize = LzmaPropsSize;
  // An empty vector's data() may be null, so a one-byte constant stands in as the source; with a
  // length of zero it is never read.
  static const Byte kNothing = 0;
  EXPECT_EQ(LzmaEncode(out.data() + LzmaPropsSize, &streamSize, contents.empty() ? &kNothing : contents.data(),
                       contents.size(), &props, out.data(), &propsSize, endMark ? 1 : 0, nullptr, &g_testAllocator,
                       &g_testAllocator),
            SZ_OK);
  out.resize(LzmaPropsSize + streamSize);
  return out;
}

// The payload orvpack's encoder makes.
Bytes EncodedPayload(const Bytes& contents) {
  uint8_t* payload = nullptr;
  uint32_t size = 0;
  // Twice the input plus 64 bytes, so that the limit on the output never makes the encoder give up
  // in these tests.
  uint32_t limit = static_cast<uint32_t>(contents.size() * 2 + 64);
  EXPECT_TRUE(EncodeLzma(contents.data(), static_cast<uint32_t>(contents.size()), LzmaSettings(), limit, &payload,
                         &size));
  // On failure the EXPECT above has already recorded it; an empty payload lets the caller go on.
  if (payload == nullptr) return {};
  Bytes out(payload, payload + size);
  // EncodeLzma allocated the payload through the core allocator, so it goes back through Free once
  // copied.
  Free(payload);
  return out;
}

// Wraps a payload in a frame tagged "LZM" that records the decompressed length given.
Bytes LzmFrame(uint32_t length, const Bytes& payload) { return Frame("LZM", length, payload); }

// Text with long repeats, then noise: more than one block of payload, so the reader refills.
Bytes Mixed() {
  // The line number cycles through 97 values, so the text repeats closely; the closing 5000 bytes
  // repeat the start from more than 100000 bytes back, so the dictionary must reach across the
  // noise.
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i % 97) + " of the viewer's engine\n";
  Bytes out = BytesOf(text);
  Append(out, Noise(100000, 5));
  Append(out, BytesOf(text.substr(0, 5000)));
  return out;
}

using LzmaFrameTest = ArchiveFixture;

// One archive entry of the table test: its name doubles as the entry name the element extracts.
struct Case {
  const char* name;
  Bytes frame;
  Bytes contents;     // what a sound frame holds
  const char* cause;  // null: sound; "": damaged, whatever the cause; else the cause
};

TEST_F(LzmaFrameTest, BothReadersAndTheElementJudgeEveryFrameAlike) {
  const Bytes mixed = Mixed();
  // The first 20000 bytes of Mixed, all from its text part, used with the end-marked payload.
  const Bytes text = Bytes(mixed.begin(), mixed.begin() + 20000);
  const Bytes sound = EncodedPayload(mixed);
  ASSERT_GT(sound.size(), 64u * 1024);  // more than one block
  // Built by the SDK with a 64 KiB dictionary and an end mark after the 20000 bytes.
  Bytes marked = SdkPayload(text, 1 << 16, true);
  // The dictionary size, little-endian after the first property byte.
  auto withDictionary = [](Bytes payload, uint32_t size) {
    // Overwrites bytes 1 to 4 of the payload, low byte first: a size of 0x01020304 becomes 04 03
    // 02 01.
    for (std::size_t k = 0; k < 4; ++k) payload.at(1 + k) = static_cast<uint8_t>(size >> (8 * k));
    return payload;
  };
  // Twice the cap must be refused while exactly the cap is accepted, which pins the comparison at
  // the boundary.
  Bytes bigDictionary = withDictionary(sound, MaxLzmaDictionary * 2);
  Bytes capDictionary = withDictionary(sound, MaxLzmaDictionary);
  Bytes wideLiterals = sound;
  // The property byte is lc + 9 * (lp + 5 * pb), here 4 + 9 * 11 = 103; lc + lp is then 5, above
  // the 4 the readers allow.
  wideLiterals[0] = 4 + 9 * (1 + 5 * 2);  // lc 4, lp 1, pb 2
  Bytes badProps = sound;
  // 9 * 5 * 5 = 225 is one past the largest byte the formula can give, 224 (lc 8, lp 4, pb 4).
  badProps[0] = 9 * 5 * 5;
  Bytes cut = sound;
  cut.resize(cut.size() - 5);
  Bytes trailing = sound;
  Append(trailing, BytesOf("after"));
  Bytes flipped = sound;
  // Flipping one bit mid-stream can make the decoder fail in more than one way, so the case below
  // records its cause as "" and only damage is checked.
  flipped[flipped.size() / 3] ^= 0x40;
  uint32_t length = static_cast<uint32_t>(mixed.size());
  uint32_t textLength = static_cast<uint32_t>(text.size());
  // Case order matters: the archive is built from these cases in order and the walk below matches
  // entry i with case i.
  const std::vector<Case> cases = {
      {"sound", LzmFrame(length, sound), mixed, nullptr},
      {"sound, the dictionary shorter than the entry", LzmFrame(length, SdkPayload(mixed, 4096, false)), mixed, nullptr},
      {"sound, an end mark at the length", LzmFrame(textLength, marked), text, nullptr},
      {"sound, asking for the largest dictionary", LzmFrame(length, capDictionary), mixed, nullptr},
      {"empty", LzmFrame(0, SdkPayload(Bytes(), 4096, false)), Bytes(), nullptr},
      {"an end mark before the length", LzmFrame(textLength + 10, marked), Bytes(),
       "holds 20000 bytes, not the 20010 its frame records"},
      {"stream longer than recorded", LzmFrame(length - 1, sound), Bytes(), "cannot be decompressed"},
      {"stream shorter than recorded", LzmFrame(length + 3, sound), Bytes(), ""},
      {"stream cut", LzmFrame(length, cut), Bytes(), "cannot be decompressed"},
      {"bytes after the stream", LzmFrame(length, trailing), Bytes(), "cannot be decompressed"},
      {"byte flipped mid-stream", LzmFrame(length, flipped), Bytes(), ""},
      {"dictionary over the cap", LzmFrame(length, bigDictionary), Bytes(), "LZMA dictionary larger than 8 MiB"},
      {"lc + lp over 4", LzmFrame(length, wideLiterals), Bytes(), "LZMA properties not supported"},
      {"properties out of range", LzmFrame(length, badProps), Bytes(), "LZMA properties not supported"},
      {"no room for the properties", LzmFrame(0, BytesOf("abc")), Bytes(), "frame shorter than its LZMA properties"},
      {"claims more than LZMA can make", LzmFrame(static_cast<uint32_t>(MaxLzmaRatio * 10 + 1), Bytes(10, 0)),
       Bytes(), "length does not fit the compressed data"},
  };
  std::vector<Item> items;
  for (const Case& c : cases) items.push_back({c.name, c.frame});
  Bytes archive = ArchiveBytes(items);
  // The table is read from a stream over the same bytes, and the frame map is built over the
  // archive's whole size before any entry is opened.
  Stream* file = OpenReadStream(archive);
  ElementRef<ElementContainer> entries(CreateElement<ElementContainer>(GetCore()));
  ArchiveTable table;
  EngineCause cause;
  ASSERT_EQ(ReadArchiveTable(file, entries.Get(), &table, &cause), ResultOk);
  FrameMap frames;
  ASSERT_TRUE(frames.Build(entries.Get(), static_cast<uint32_t>(archive.size())));
  // A separate Archive element over the same bytes performs the extractions, so its judgement is
  // compared with the readers'.
  ElementRef<Archive> element = OpenBytes(archive, "element.dat");
  ASSERT_TRUE(element);

  Iterator* walk = entries->GetIterator(1, nullptr);
  ASSERT_NE(walk, nullptr);
  std::size_t i = 0;
  for (walk->First(); !walk->IsAtEnd(); walk->Next(), ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    ArchiveEntry* entry = EntryAt(walk);
    EngineCause wholeCause;
    // The whole-entry reader decodes the frame on opening and yields null for a damaged one.
    ElementRef<CompressStream> whole(OpenEntryContents(file, entry, &frames, &wholeCause));
    EngineCause blockCause;
    FrameStream checked;
    // The block reader is judged sound only if it opens and Check then decodes the whole frame
    // without damage.
    bool blockSound = checked.Open(file, entry, &frames, &blockCause) && checked.Check(&blockCause);
    // Both readers must agree on soundness and give the same cause text, which is also the same
    // when both are sound.
    EXPECT_EQ(blockSound, bool(whole));
    EXPECT_STREQ(blockCause.Text(), wholeCause.Text());
    EXPECT_EQ(blockSound, c.cause == nullptr);
    // A cause of "" checks only that the frame is damaged, not the wording.
    if (c.cause != nullptr && c.cause[0] != '\0') {
      EXPECT_STREQ(blockCause.Text(), c.cause);
    }

    std::string target = Path(std::string("out") + std::to_string(i));
    Result extracted = element->ExtractFile(target.c_str(), c.name);
    // A damaged entry must fail extraction and leave no file at the target.
    if (c.cause != nullptr) {
      EXPECT_EQ(extracted, ResultFailed);
      EXPECT_FALSE(Exists(target));
      continue;
    }
    EXPECT_EQ(extracted, ResultOk);
    EXPECT_TRUE(ReadFile(target) == c.contents);
    Stream* contents = QueryInterfaceOf<Stream>(whole.Get());
    uint32_t size = 0;
    ASSERT_EQ(contents->GetSize(&size), ResultOk);
    Bytes got(size);
    // The empty case has nothing to read, and a read of zero bytes is not made.
    if (size > 0) {
      EXPECT_EQ(contents->ReadBytes(got.data(), size), size);
    }
    EXPECT_TRUE(got == c.contents);
    // Read through the block reader in pieces that do not divide the length.
    FrameStream blocks;
    ASSERT_TRUE(blocks.Open(file, entry, &frames, &cause));
    Bytes pieces;
    uint8_t piece[7777];
    // ReadBytes returns 0 at the end of the entry; 7777 does not divide the length, so the last
    // piece is short and block refills fall inside pieces.
    for (uint32_t n; (n = blocks.ReadBytes(piece, sizeof piece)) > 0;) pieces.insert(pieces.end(), piece, piece + n);
    EXPECT_TRUE(pieces == c.contents);
    // After a full read of a sound frame the block reader reports no damage.
    EXPECT_EQ(blocks.Damage(), nullptr);
  }
  entries->ReleaseIterator(&walk);
}

// The installer's folder extraction writes LZMA entries beside deflated and stored ones, and a
// damaged LZMA entry fails the folder with every target as it was.
TEST_F(LzmaFrameTest, FolderExtractionTakesEveryKindAndADamagedEntryChangesNothing) {
  const Bytes mixed = Mixed();
  const Bytes sound = EncodedPayload(mixed);
  Bytes cut = sound;
  // Half the stream, so the entry cannot be decompressed.
  cut.resize(cut.size() / 2);
  uint32_t length = static_cast<uint32_t>(mixed.size());
  // One entry of each frame kind: LZMA, deflated and stored.
  ElementRef<Archive> good = OpenBytes(ArchiveBytes({{"E\\a.dll", LzmFrame(length, sound)},
                                                     {"E\\b.txt", PacFrame(BytesOf("deflated"))},
                                                     {"E\\c.txt", RawFrame(BytesOf("stored"))}}),
                                       "good.dat");
  ASSERT_TRUE(good);
  ASSERT_EQ(good->ExtractFolder(Path("t").c_str(), "E\\"), ResultOk);
  EXPECT_TRUE(ReadFile(Path("t\\a.dll")) == mixed);
  EXPECT_TRUE(ReadFile(Path("t\\b.txt")) == BytesOf("deflated"));
  EXPECT_TRUE(ReadFile(Path("t\\c.txt")) == BytesOf("stored"));

  // A and c would replace the files already there, but b is damaged, so the whole folder must fail
  // and all three targets keep what the first extraction wrote.
  ElementRef<Archive> bad = OpenBytes(ArchiveBytes({{"E\\a.dll", RawFrame(BytesOf("new a"))},
                                                    {"E\\b.txt", LzmFrame(length, cut)},
                                                    {"E\\c.txt", RawFrame(BytesOf("new c"))}}),
                                      "bad.dat");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->ExtractFolder(Path("t").c_str(), "E\\"), ResultFailed);
  EXPECT_TRUE(ReadFile(Path("t\\a.dll")) == mixed);
  EXPECT_TRUE(ReadFile(Path("t\\b.txt")) == BytesOf("deflated"));
  EXPECT_TRUE(ReadFile(Path("t\\c.txt")) == BytesOf("stored"));
}

TEST_F(LzmaFrameTest, ExtractionUnderAllocationFailuresFailsOrWritesTheEntry) {
  // 30003 bytes that compress well, so the frame is small but the output is not.
  const Bytes text = BytesOf(std::string(30000, 'z') + "end");
  ElementRef<Archive> archive = OpenBytes(
      ArchiveBytes({{"a.dll", LzmFrame(static_cast<uint32_t>(text.size()), EncodedPayload(text))}}));
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->FindEntry("a.dll"), ResultOk);
  // The lambda reports whether the armed n-th allocation failure was reached; the walk needs at
  // least one such allocation, checked at the end.
  int allocations = WalkAllocationFailures([&](int n) {
    ArmAllocationFailure(n);
    Result result = archive->ExtractFile(Path("a.out").c_str(), "a.dll");
    Stream* whole = archive->OpenEntry("a.dll");
    bool fired = DisarmAllocationFailure();
    // A success must write the whole entry; a failure is allowed only when the armed allocation
    // failed, and must leave no partial file.
    if (result == ResultOk) {
      EXPECT_TRUE(ReadFile(Path("a.out")) == text);
    } else {
      EXPECT_TRUE(fired);
      EXPECT_FALSE(Exists(Path("a.out")));
    }
    // The entry opened after extraction must be whole or absent; an open entry is closed so the
    // next round can open it again.
    if (whole != nullptr) {
      uint32_t size = 0;
      EXPECT_EQ(whole->GetSize(&size), ResultOk);
      EXPECT_EQ(size, text.size());
      archive->CloseEntry();
    } else {
      EXPECT_TRUE(fired);
    }
    // Removed each round so the next round's Exists check starts from no file.
    RemoveAll(Path("a.out"));
    return fired;
  });
  EXPECT_GT(allocations, 0);
}

TEST_F(LzmaFrameTest, TheEncoderIsRepeatableSizesItsDictionaryAndGivesUpOnWhatDoesNotShrink) {
  const Bytes mixed = Mixed();
  Bytes first = EncodedPayload(mixed);
  // Encoding the same input twice must give the same bytes.
  EXPECT_TRUE(EncodedPayload(mixed) == first);
  EXPECT_EQ(CheckLzmaProps(first.data()), nullptr);
  // The dictionary the entry needs: the smallest size the properties can name (2 or 3 times a
  // power of two) at or above it.
  uint32_t dictionary = GetLE32(first, 1);
  EXPECT_GE(dictionary, mixed.size());
  EXPECT_LE(dictionary, mixed.size() * 3 / 2);
  // 3 + 9 * (0 + 5 * 2) = 93: lc 3, lp 0, pb 2.
  EXPECT_EQ(first[0], 3 + 9 * (0 + 5 * 2));

  const Bytes noise = Noise(5000, 3);
  uint8_t* payload = nullptr;
  uint32_t size = 0;
  // Noise does not shrink below a limit equal to its 5000 bytes, so the encoder gives up and
  // leaves the payload pointer null.
  EXPECT_FALSE(EncodeLzma(noise.data(), 5000, LzmaSettings(), 5000, &payload, &size));
  EXPECT_EQ(payload, nullptr);
  // Nothing is smaller than nothing.
  EXPECT_FALSE(EncodeLzma(noise.data(), 0, LzmaSettings(), 0, &payload, &size));
}

}  // namespace
