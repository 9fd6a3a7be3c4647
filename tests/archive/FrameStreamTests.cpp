// The flat table and the block-wise frame reader that orvpack's list, verify, cat and extract use
// must judge every archive as the element table and the whole-entry reader do.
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
#include "collections/ElementContainer.h"
#include "collections/Iterator.h"
#include "stream/BinaryStream.h"
#include "stream/CompressStream.h"
#include "stream/Stream.h"

using namespace ORV2;
using namespace ArchiveTestSupport;

namespace {

using FrameStreamTest = ArchiveFixture;

// Takes the frame by value, so the caller's frame stays intact and a changed copy is returned.
Bytes WithByte(Bytes frame, std::size_t at, uint8_t value) {
  frame[at] = value;
  return frame;
}

// Each frame, sound or damaged, must get the same verdict and the same cause text from the
// block-wise FrameStream as from the whole-entry reader. Where an entry opens, both readers must
// also produce the same bytes.
TEST_F(FrameStreamTest, ReadsEveryFrameAsTheWholeEntryReaderDoes) {
  const Bytes text = BytesOf(std::string(20000, 'x') + "tail");
  const Bytes noise = Noise(150000, 9);
  Bytes packed = PacFrame(noise);
  Bytes longer = PacFrame(text);
  // Byte 4 is the low byte of the recorded length in the frame header (tag, then LE32). For 20004
  // bytes that low byte is 36, so subtracting one causes no borrow.
  longer[4] = static_cast<uint8_t>(longer[4] - 1);  // the stream holds one byte more than recorded
  Bytes shorter = PacFrame(text);
  // Raising the low byte from 36 to 39 records three bytes more than the stream inflates to.
  shorter[4] = static_cast<uint8_t>(shorter[4] + 3);
  Bytes cut = packed;
  cut.resize(cut.size() - 5);  // the zlib stream ends early (its size says so)
  Bytes trailing = PacFrame(text);
  Append(trailing, BytesOf("after the stream"));
  // The recorded length is 0, yet the zlib stream inflates to one byte.
  Bytes emptyButNot = Frame("PAC", 0, Deflate(BytesOf("a")));
  const std::vector<Item> items = {
      {"sound packed", packed},
      {"sound stored", RawFrame(text)},
      {"empty", PacFrame(Bytes())},
      {"empty, no payload", Frame("PAC", 0, Bytes())},
      {"empty, yet the stream holds bytes", emptyButNot},
      {"byte flipped mid-stream", WithByte(packed, packed.size() / 2, static_cast<uint8_t>(packed[packed.size() / 2] ^ 0x55))},
      {"checksum flipped", WithByte(longer, longer.size() - 1, static_cast<uint8_t>(~longer.back()))},
      {"stream longer than recorded", longer},
      {"stream shorter than recorded", shorter},
      {"stream cut", cut},
      {"bytes after the stream", trailing},
      {"unknown tag", Frame("ZIP", 4, BytesOf("abcd"))},
  };
  Bytes archive = ArchiveBytes(items);
  Stream* file = OpenReadStream(archive);

  ElementRef<ElementContainer> entries(CreateElement<ElementContainer>(GetCore()));
  ArchiveTable elementTable;
  ArchiveTable flatTable;
  EngineCause cause;
  // Both tables are read from the same stream, so the position is put back to 0 before the flat
  // table reads the header again.
  ASSERT_EQ(ReadArchiveTable(file, entries.Get(), &elementTable, &cause), ResultOk);
  ASSERT_EQ(file->SetPosition(0), ResultOk);
  EntryTable flat;
  ASSERT_EQ(flat.Read(file, &flatTable, &cause), ResultOk);
  ASSERT_EQ(flat.Count(), items.size());
  EXPECT_EQ(flatTable.declared, elementTable.declared);
  EXPECT_EQ(flatTable.read, elementTable.read);
  uint32_t fileSize = static_cast<uint32_t>(archive.size());
  FrameMap frames;
  // The map is built from the flat table's offset and size pairs and bounded by the file size. It
  // is shared by both readers, so both judge overlaps the same way.
  ASSERT_TRUE(frames.Build(flat.Places(), flat.Count(), fileSize));

  Iterator* walk = entries->GetIterator(1, nullptr);
  ASSERT_NE(walk, nullptr);
  uint32_t i = 0;
  // Container order must match the flat table's index i, which is advanced alongside the iterator.
  for (walk->First(); !walk->IsAtEnd(); walk->Next(), ++i) {
    ArchiveEntry* entry = EntryAt(walk);
    SCOPED_TRACE(entry->GetName());
    EXPECT_STREQ(flat.Name(i), entry->GetName());
    EXPECT_EQ(flat.Offset(i), entry->GetOffset());
    EXPECT_EQ(flat.Size(i), entry->GetSize());

    EngineCause wholeCause;
    ElementRef<CompressStream> whole(OpenEntryContents(file, entry, &frames, &wholeCause));
    EngineCause checkCause;
    FrameStream checked;
    // Because && short-circuits, checkCause holds Open's cause when Open fails and Check's cause
    // otherwise.
    bool sound = checked.Open(file, flat.Offset(i), flat.Size(i), &frames, &checkCause) && checked.Check(&checkCause);
    EXPECT_EQ(sound, bool(whole));
    EXPECT_STREQ(checkCause.Text(), wholeCause.Text());
    if (!whole) continue;
    // Read in blocks that do not divide the length, the contents are the whole reader's.
    Stream* expected = QueryInterfaceOf<Stream>(whole.Get());
    uint32_t length = 0;
    ASSERT_EQ(expected->GetSize(&length), ResultOk);
    Bytes wanted(length);
    ASSERT_EQ(expected->ReadBytes(wanted.data(), length), length);
    FrameStream blocks;
    ASSERT_TRUE(blocks.Open(file, entry, &frames, &cause));
    Bytes got;
    // A block of 777 bytes does not divide the lengths. For example, the 20004-byte text needs 25
    // full blocks and a last one of 579 bytes.
    uint8_t block[777];
    // The loop ends when a read returns 0, the end of the contents.
    for (uint32_t n; (n = blocks.ReadBytes(block, sizeof block)) > 0;) got.insert(got.end(), block, block + n);
    EXPECT_TRUE(got == wanted);
    EXPECT_EQ(blocks.Damage(), nullptr);
  }
  entries->ReleaseIterator(&walk);
}

// Zlib's one-shot inflation into no room at all reports such a stream as sound; both readers see
// that the frame holds more than it records.
TEST_F(FrameStreamTest, AnEmptyEntryWhoseStreamHoldsBytesIsDamage) {
  Bytes archive = ArchiveBytes({{"e", Frame("PAC", 0, Deflate(BytesOf("a")))}});
  Stream* file = OpenReadStream(archive);
  FrameStream contents;
  EngineCause cause;
  // The frame starts at 32: a 20-byte header plus one 12-byte record (2 for the name length, 2 for
  // "e" and its terminator, 8 for offset and size). It runs to the end of the file. With no frame
  // map, only the frame's own contents are judged.
  EXPECT_FALSE(contents.Open(file, 20 + 2 + 2 + 8, static_cast<uint32_t>(archive.size()) - 32, nullptr, &cause));
  EXPECT_STREQ(cause.Text(), "cannot be decompressed");
  ElementRef<Archive> whole = OpenBytes(archive);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->OpenEntry("e"), nullptr);
  EXPECT_EQ(whole->ExtractFile(Path("e.out").c_str(), "e"), ResultFailed);
}

// One frame named by two records must fail for both entries with the overlap cause.
TEST_F(FrameStreamTest, FramesSharedByEntriesAreDamageForBoth) {
  Bytes archive = ArchiveBytes({{"a", RawFrame(BytesOf("shared"))}, {"b", RawFrame(BytesOf("own"))}});
  // b's record now names a's frame.
  std::size_t bRecord = 20 + 2 + 2 + 8;
  // Copies the 8 bytes of offset and size from a's record into b's. Both names are one letter, so
  // the fields line up. b's own frame is left unreferenced.
  for (int k = 0; k < 8; ++k) archive[bRecord + 2 + 2 + k] = archive[20 + 2 + 2 + k];
  Stream* file = OpenReadStream(archive);
  EntryTable flat;
  ArchiveTable table;
  EngineCause cause;
  ASSERT_EQ(flat.Read(file, &table, &cause), ResultOk);
  FrameMap frames;
  ASSERT_TRUE(frames.Build(flat.Places(), flat.Count(), static_cast<uint32_t>(archive.size())));
  for (uint32_t i = 0; i < flat.Count(); ++i) {
    FrameStream contents;
    EngineCause why;
    EXPECT_FALSE(contents.Open(file, flat.Offset(i), flat.Size(i), &frames, &why)) << flat.Name(i);
    EXPECT_STREQ(why.Text(), "frame overlaps another entry's frame");
  }
}

// Which frames of a layout overlap another, whatever the order of the records: a frame is
// compared with every frame before it, not only the one just before (a long frame holding two
// short ones overlaps both, and so does each of them).
TEST_F(FrameStreamTest, OverlapsAreFoundInEveryLayout) {
  // overlaps is the expected answer for this frame against all the others in its layout.
  struct Place {
    uint32_t offset;
    uint32_t size;
    bool overlaps;
  };
  struct Layout {
    const char* name;
    std::vector<Place> frames;
  };
  // Frames that only touch, ending where the next begins, do not overlap. Identical frames overlap
  // each other, but not a frame that starts at their end.
  const Layout layouts[] = {
      {"one frame containing two", {{100, 100, true}, {110, 10, true}, {150, 10, true}, {300, 10, false}}},
      {"contained frames listed first", {{150, 10, true}, {110, 10, true}, {100, 100, true}}},
      {"a chain", {{100, 20, true}, {110, 20, true}, {125, 20, true}, {200, 10, false}}},
      {"frames that only touch", {{100, 10, false}, {110, 10, false}, {120, 10, false}}},
      {"identical frames", {{100, 10, true}, {100, 10, true}, {110, 10, false}}},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    std::vector<uint32_t> places;
    for (const Place& frame : layout.frames) {
      places.push_back(frame.offset);
      places.push_back(frame.size);
    }
    FrameMap frames;
    // Places are passed flat as offset and size pairs, and all of them lie within a file size of
    // 1000.
    ASSERT_TRUE(frames.Build(places.data(), static_cast<uint32_t>(layout.frames.size()), 1000));
    for (const Place& frame : layout.frames) {
      EXPECT_EQ(frames.Overlaps(frame.offset, frame.size), frame.overlaps) << frame.offset << "+" << frame.size;
    }
  }
}

// On a truncated file, both table readers must still return Ok and agree on how many records they
// read.
TEST_F(FrameStreamTest, FlatTableStopsWhereTheFileEndsAsTheElementTableDoes) {
  Bytes whole = ArchiveBytes({{"first.txt", RawFrame(BytesOf("1"))}, {"second.txt", RawFrame(BytesOf("22"))}});
  // Cut in the second record's name, in its offset, and with the header alone.
  for (std::size_t size : {std::size_t{20}, std::size_t{20 + 20 + 5}, std::size_t{20 + 20 + 2 + 11 + 2}}) {
    SCOPED_TRACE(size);
    Stream* file = OpenReadStream(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
    ElementRef<ElementContainer> entries(CreateElement<ElementContainer>(GetCore()));
    ArchiveTable elementTable;
    ArchiveTable flatTable;
    EngineCause cause;
    ASSERT_EQ(ReadArchiveTable(file, entries.Get(), &elementTable, &cause), ResultOk);
    ASSERT_EQ(file->SetPosition(0), ResultOk);
    EntryTable flat;
    ASSERT_EQ(flat.Read(file, &flatTable, &cause), ResultOk);
    EXPECT_EQ(flatTable.read, elementTable.read);
    EXPECT_EQ(flat.Count(), elementTable.read);
    Iterator* walk = entries->GetIterator(1, nullptr);
    uint32_t i = 0;
    // Only the entries read before the cut are compared, field by field, with the flat table's
    // records.
    for (walk->First(); !walk->IsAtEnd(); walk->Next(), ++i) {
      ArchiveEntry* entry = EntryAt(walk);
      EXPECT_STREQ(flat.Name(i), entry->GetName());
      EXPECT_EQ(flat.Offset(i), entry->GetOffset());
      EXPECT_EQ(flat.Size(i), entry->GetSize());
    }
    entries->ReleaseIterator(&walk);
  }
}

}  // namespace
