/*
 * These tests check MemoryStream through the Stream interface that the fixture provides as
 * `stream`, with `memory` used for SetData and QueryInterface. They cover a new stream being
 * empty, write and read round trips, and a flag that blocks writes after a read reaches the end.
 * They also cover SetData replacing the contents, growth of the block, zero-filled gaps, refusal
 * of writes past 32 bits, and allocation failures that leave the old contents in place. The
 * helpers Size, ContentsOf and Write wrap the stream calls so that each test states only the
 * expected bytes.
 */
#include <cstring>
#include <vector>

#include "common/AllocationWalk.h"
#include "common/CoreTest.h"
#include "common/MemoryStreamFixture.h"
#include "stream/MemoryStream.h"
#include "stream/Stream.h"

using namespace ORV2;
using ORV2Test::ArmAllocationFailure;
using ORV2Test::CoreTest;
using ORV2Test::DisarmAllocationFailure;
using ORV2Test::WalkAllocationFailures;

namespace {

using Bytes = std::vector<uint8_t>;

// Byte i is seed + 7*i, truncated to 8 bits. For example, seed 1 gives 1, 8, 15, 22, which is why
// a later test expects contents that start with 1 and 8.
Bytes Pattern(size_t count, uint8_t seed) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

class MemoryStreamTest : public ORV2Test::MemoryStreamFixture {
 protected:
  uint32_t Size() {
    // A sentinel value, so a GetSize that reports Ok without writing shows up as a wrong size
    // instead of a plausible 0.
    uint32_t size = 0xDEADBEEF;
    EXPECT_EQ(stream->GetSize(&size), ResultOk);
    return size;
  }
  // Everything in a stream, read from its start; the position is put back afterwards.
  static Bytes ContentsOf(Stream* s) {
    // The position is saved before SetPosition(0) and the read move it, so tests can still check
    // Position() after calling Contents().
    uint32_t position = 0, size = 0;
    s->GetPosition(&position);
    EXPECT_EQ(s->GetSize(&size), ResultOk);
    Bytes bytes(size);
    s->SetPosition(0);
    // The read is skipped for an empty stream, because an empty vector's data() may be null.
    if (size != 0) { EXPECT_EQ(s->ReadBytes(bytes.data(), size), size); }
    s->SetPosition(position);
    return bytes;
  }
  Bytes Contents() { return ContentsOf(stream); }
  uint32_t Write(const Bytes& bytes) {
    return stream->WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
};

}  // namespace

TEST_F(MemoryStreamTest, ANewStreamIsOpenAndEmpty) {
  EXPECT_EQ(stream->IsClosed(), 0);
  EXPECT_EQ(stream->Open(), ResultOk);
  EXPECT_EQ(stream->Close(), ResultOk);
  EXPECT_EQ(stream->IsClosed(), 0);  // closing changes nothing
  EXPECT_EQ(stream->GetStatus(), 0);
  EXPECT_EQ(Size(), 0u);
  EXPECT_EQ(Position(), 0u);
  uint8_t byte = 0x5A;
  EXPECT_EQ(stream->ReadBytes(&byte, 1), 0u);
  EXPECT_EQ(byte, 0x5A);
}

TEST_F(MemoryStreamTest, QueryInterfaceLendsTheStream) {
  EXPECT_EQ(memory->QueryInterface(InterfaceStream), static_cast<void*>(stream));
  EXPECT_EQ(memory->GetRefCount(), 0);  // borrowed: no reference added
}

TEST_F(MemoryStreamTest, WriteThenReadBackToTheEnd) {
  EXPECT_EQ(Write({1, 2, 3}), 3u);
  EXPECT_EQ(Size(), 3u);
  EXPECT_EQ(Position(), 3u);
  EXPECT_EQ(stream->SetPosition(0), ResultOk);
  uint8_t bytes[3] = {};
  EXPECT_EQ(stream->ReadBytes(bytes, 3), 3u);
  EXPECT_EQ(Bytes(bytes, bytes + 3), (Bytes{1, 2, 3}));
  uint8_t more = 0;
  EXPECT_EQ(stream->ReadBytes(&more, 1), 0u);
  EXPECT_EQ(stream->GetStatus(), 0);
}

TEST_F(MemoryStreamTest, AReadThatReachesTheEndBlocksWritesUntilThePositionIsBelowTheSize) {
  struct Case {
    const char* name;
    uint32_t start;
    uint32_t count;
    bool blocks;
  };
  const Case cases[] = {
      {"short of the end", 0, 3, false},
      {"exactly to the end", 0, 4, true},
      {"beyond the end", 2, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts again from 4 bytes, 1 8 15 22, with the position set afresh.
    ASSERT_NE(memory->SetData(Pattern(4, 1).data(), 4), nullptr);
    stream->SetPosition(c.start);
    uint8_t bytes[8];
    stream->ReadBytes(bytes, c.count);
    // "short of the end" reads 3 of 4 bytes and leaves the position at 3, below the size, so the
    // write succeeds. Reading 4 bytes from 0, or 8 from 2, reaches the end and blocks the write.
    EXPECT_EQ(stream->WriteBytes("x", 1), c.blocks ? 0u : 1u);
    EXPECT_EQ(stream->GetStatus(), 0);
  }
  // Writing up to the end does not block; a read to the end does, also at the size.
  stream->SetPosition(3);
  // The last case left writes blocked. Setting position 3, below size 4, clears that, and 'y'
  // overwrites the last byte without growing the stream.
  EXPECT_EQ(stream->WriteBytes("y", 1), 1u);
  stream->SetPosition(0);
  uint8_t all[4];
  stream->ReadBytes(all, 4);
  EXPECT_EQ(stream->SetPosition(4), ResultOk);
  EXPECT_EQ(stream->WriteBytes("z", 1), 0u);
  EXPECT_EQ(Position(), 4u);  // GetPosition at the size does not clear it either
  EXPECT_EQ(stream->WriteBytes("z", 1), 0u);

  // SetPosition below the size clears it.
  stream->SetPosition(2);
  EXPECT_EQ(stream->WriteBytes("z", 1), 1u);
  // 'z' went to index 2 and 'y' to index 3, over the pattern 1 8 15 22.
  EXPECT_EQ(Contents(), (Bytes{1, 8, 'z', 'y'}));

  // GetPosition clears it once the position is below the size again (new, longer contents).
  stream->SetPosition(0);
  stream->ReadBytes(all, 4);
  // The position stays at 4 but the size becomes 6. The blocked state was set by the read, and
  // Position() now clears it because 4 is below 6.
  ASSERT_NE(memory->SetData(Pattern(6, 1).data(), 6), nullptr);
  EXPECT_EQ(Position(), 4u);
  EXPECT_EQ(stream->WriteBytes("w", 1), 1u);
}

TEST_F(MemoryStreamTest, SetDataReplacesTheContentsAndKeepsThePosition) {
  Write(Pattern(50, 3));
  stream->SetPosition(7);
  Bytes ten = Pattern(10, 100);
  void* block = memory->SetData(ten.data(), 10);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::memcmp(block, ten.data(), 10), 0);
  EXPECT_EQ(Size(), 10u);
  EXPECT_EQ(Position(), 7u);
  EXPECT_EQ(Contents(), ten);

  // Empty contents still give a non-null result; only a null source with a nonzero count is
  // refused.
  EXPECT_NE(memory->SetData(nullptr, 0), nullptr);
  EXPECT_EQ(Size(), 0u);
  EXPECT_EQ(memory->SetData(nullptr, 5), nullptr);  // no source: refused, nothing changes
  EXPECT_EQ(Size(), 0u);
}

TEST_F(MemoryStreamTest, WritesGrowTheBlockAndKeepEveryByte) {
  // Pieces that cross the first block and several doublings, then one write that needs more
  // than a doubling; then overwrite inside the contents.
  Bytes expected;
  // Nine pieces of 1500 bytes give 13500 bytes, then 40000 more give 53500, far more than one
  // doubling of the block can hold.
  for (int i = 0; i < 9; ++i) {
    Bytes piece = Pattern(1500, static_cast<uint8_t>(i));
    ASSERT_EQ(Write(piece), piece.size());
    expected.insert(expected.end(), piece.begin(), piece.end());
  }
  Bytes big = Pattern(40000, 9);
  ASSERT_EQ(Write(big), big.size());
  expected.insert(expected.end(), big.begin(), big.end());
  // The overwrite inside the contents leaves the size at 53500 and moves the position to 102.
  stream->SetPosition(100);
  ASSERT_EQ(Write({0xEE, 0xEE}), 2u);
  expected[100] = expected[101] = 0xEE;
  EXPECT_EQ(Size(), expected.size());
  EXPECT_EQ(Position(), 102u);
  EXPECT_EQ(Contents(), expected);
}

TEST_F(MemoryStreamTest, AWriteBeyondTheSizeFillsTheGapWithZeros) {
  struct Case {
    const char* name;
    uint32_t existing;  // bytes set with SetData first
    uint32_t position;
  };
  const Case cases[] = {
      {"fresh stream, inside the first block", 0, 10},
      {"fresh stream, beyond the first block", 0, 5000},
      {"small block, grown past the position", 3, 5000},
      {"room left in the block", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshStream();
    uint32_t position = c.position;
    if (c.existing != 0) {
      ASSERT_NE(memory->SetData(Pattern(c.existing, 1).data(), c.existing), nullptr);
    } else if (position == 0) {
      // Write, then go past the end within the block's spare room.
      Write(Pattern(20, 1));
      // The gap here runs from byte 20 to byte 59, inside spare room the 20-byte write left in the
      // block.
      position = 60;
    }
    // Only bytes from the old size up to the position must be zero. For existing = 3, that is
    // bytes 3 to 4999.
    uint32_t sizeBefore = Size();
    stream->SetPosition(position);
    ASSERT_EQ(Write({0xAB, 0xCD}), 2u);
    EXPECT_EQ(Size(), position + 2);
    Bytes contents = Contents();
    for (uint32_t i = sizeBefore; i < position; ++i) ASSERT_EQ(contents[i], 0) << "gap byte " << i;
    EXPECT_EQ(contents[position], 0xAB);
    EXPECT_EQ(contents[position + 1], 0xCD);
  }
}

TEST_F(MemoryStreamTest, AWritePastFourGibibytesFailsInsteadOfWrapping) {
  Bytes start = Pattern(8, 1);
  ASSERT_NE(memory->SetData(start.data(), 8), nullptr);
  // 0xFFFFFFF0 + 32 and 0xFFFFFFFF + 32 both exceed 2^32, so a 32-bit end would wrap to a small
  // number.
  for (uint32_t position : {0xFFFFFFF0u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(position);
    stream->SetPosition(position);
    EXPECT_EQ(Write(Pattern(32, 2)), 0u);
    EXPECT_EQ(Size(), 8u);
    EXPECT_EQ(Position(), position);
    // The failure blocks writes, also at the size, until the position is below the size.
    stream->SetPosition(8);
    EXPECT_EQ(stream->WriteBytes("x", 1), 0u);
    EXPECT_EQ(stream->GetStatus(), 0);
    stream->SetPosition(0);
    EXPECT_EQ(Contents(), start);
  }
  // The last pass ended at position 0, below size 8, so writes are unblocked again.
  EXPECT_EQ(stream->WriteBytes("x", 1), 1u);
}

// --- Exhausted storage: the stream keeps its contents, and nothing leaks. ---

TEST_F(MemoryStreamTest, WriteBytesKeepsTheOldBlockWhenStorageRunsOut) {
  struct Case {
    const char* name;
    uint32_t existing;  // bytes written first
    uint32_t count;
  };
  const Case cases[] = {
      {"first block", 0, 10},
      {"growth", 4096, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes before = Pattern(c.existing, 5);
    const Bytes added = Pattern(c.count, 77);
    // Each pass builds a fresh stream, so a failed pass leaves nothing to the next one. The lambda
    // reports whether the armed failure fired.
    int allocations = WalkAllocationFailures([&](int n) {
      ElementRef<MemoryStream> fresh(CreateElement<MemoryStream>(core));
      Stream* s = QueryInterfaceOf<Stream>(fresh.Get());
      if (s == nullptr) {
        ADD_FAILURE() << "no stream";
        return false;
      }
      // The existing bytes are written before arming, so only the measured write can hit the
      // failure. In the "growth" case, those 4096 bytes make the 10 extra bytes need a bigger
      // block.
      if (!before.empty()) s->WriteBytes(before.data(), c.existing);
      ArmAllocationFailure(n);
      uint32_t written = s->WriteBytes(added.data(), c.count);
      bool fired = DisarmAllocationFailure();
      // After a failure, writes stay blocked until the position is below the size.
      if (fired) { EXPECT_EQ(s->WriteBytes(added.data(), 1), 0u); }
      uint32_t size = 0, position = 0;
      s->GetSize(&size);
      s->GetPosition(&position);
      Bytes contents = ContentsOf(s);
      if (fired) {
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(size, c.existing);
        EXPECT_EQ(position, c.existing);
        EXPECT_EQ(contents, before);
      } else {
        Bytes expected = before;
        expected.insert(expected.end(), added.begin(), added.end());
        EXPECT_EQ(written, c.count);
        EXPECT_EQ(contents, expected);
      }
      return fired;
    });
    EXPECT_GE(allocations, 1);
  }
}

TEST_F(MemoryStreamTest, SetDataLeavesTheStreamAsItWasWhenStorageRunsOut) {
  const Bytes old = Pattern(30, 1);
  const Bytes replacement = Pattern(12, 50);
  int allocations = WalkAllocationFailures([&](int n) {
    ElementRef<MemoryStream> fresh(CreateElement<MemoryStream>(core));
    Stream* s = QueryInterfaceOf<Stream>(fresh.Get());
    if (s == nullptr) {
      ADD_FAILURE() << "no stream";
      return false;
    }
    // The old contents are set before arming, so only the replacing SetData can fail.
    fresh->SetData(old.data(), 30);
    s->SetPosition(4);
    ArmAllocationFailure(n);
    void* block = fresh->SetData(replacement.data(), 12);
    bool fired = DisarmAllocationFailure();
    uint32_t position = 0;
    s->GetPosition(&position);
    // The position is kept whether or not SetData failed, and here it is below both sizes.
    EXPECT_EQ(position, 4u);
    EXPECT_EQ(ContentsOf(s), fired ? old : replacement);
    EXPECT_EQ(block == nullptr, fired);
    return fired;
  });
  EXPECT_GE(allocations, 1);
}
