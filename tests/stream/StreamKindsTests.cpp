// What every Stream does alike, whether it keeps its bytes in memory or in a file: the same tests
// over both implementations.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/CoreTest.h"
#include "common/TempFolder.h"
#include "core/ElementRef.h"
#include "stream/BinaryStream.h"
#include "stream/MemoryStream.h"
#include "stream/Stream.h"

using namespace ORV2;
using ORV2Test::CoreTest;
using ORV2Test::TempFolder;

namespace {

using Bytes = std::vector<uint8_t>;

// A MemoryStream: open from the start; a short read leaves its status good.
struct MemoryKind {
  static constexpr int32_t kStatusAfterShortRead = 0;
  bool Make(Core* core) {
    element.Reset(CreateElement<MemoryStream>(core));
    return static_cast<bool>(element);
  }
  ElementRef<MemoryStream> element;
};

// A BinaryStream on a new file in a folder of its own, opened for reading and writing; a short
// read sets its status.
struct FileKind {
  static constexpr int32_t kStatusAfterShortRead = 1;
  bool Make(Core* core) {
    element.Reset(CreateElement<BinaryStream>(core));
    if (!element || !folder.Ok() || element->SetFileName((folder / "stream.bin").c_str()) != ResultOk) return false;
    Stream* stream = QueryInterfaceOf<Stream>(element.Get());
    return stream != nullptr && stream->Open() == ResultOk;
  }
  TempFolder folder;
  ElementRef<BinaryStream> element;
};

template <class Kind>
class StreamKindTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_kind.Make(core));
    stream = QueryInterfaceOf<Stream>(m_kind.element.Get());
    ASSERT_NE(stream, nullptr);
  }
  void TearDown() override {
    m_kind.element.Reset();
    CoreTest::TearDown();
  }

  uint32_t Write(const Bytes& bytes) { return stream->WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size())); }

  // Everything in the stream, read from its start.
  Bytes Contents() {
    uint32_t size = 0;
    EXPECT_EQ(stream->GetSize(&size), ResultOk);
    Bytes bytes(size);
    EXPECT_EQ(stream->SetPosition(0), ResultOk);
    if (size != 0) {
      EXPECT_EQ(stream->ReadBytes(bytes.data(), size), size);
    }
    return bytes;
  }

  Stream* stream = nullptr;

 private:
  Kind m_kind;
};

using Kinds = ::testing::Types<MemoryKind, FileKind>;
class KindNames {
 public:
  template <class T>
  static std::string GetName(int) {
    return std::is_same<T, MemoryKind>::value ? "Memory" : "File";
  }
};
TYPED_TEST_SUITE(StreamKindTest, Kinds, KindNames);

TYPED_TEST(StreamKindTest, TypedValuesLieInMachineOrder) {
  Stream* stream = this->stream;
  EXPECT_EQ(stream->WriteInt32(0x00574152), 4u);
  EXPECT_EQ(stream->WriteInt16(0x0102), 2u);
  float f = 1.5f;
  uint32_t fBits = 0;
  std::memcpy(&fBits, &f, 4);
  EXPECT_EQ(stream->WriteFloat(f), 4u);
  EXPECT_EQ(stream->WriteDouble(-2.25), 8u);
  Bytes written = this->Contents();
  ASSERT_EQ(written.size(), 18u);
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 6), (Bytes{0x52, 0x41, 0x57, 0x00, 0x02, 0x01}));
  EXPECT_EQ(Bytes(written.begin() + 6, written.begin() + 10),
            (Bytes{static_cast<uint8_t>(fBits), static_cast<uint8_t>(fBits >> 8),
                   static_cast<uint8_t>(fBits >> 16), static_cast<uint8_t>(fBits >> 24)}));

  ASSERT_EQ(stream->SetPosition(0), ResultOk);
  int32_t i32 = 0;
  int16_t i16 = 0;
  float rf = 0;
  double rd = 0;
  EXPECT_EQ(stream->ReadInt32(&i32), 4u);
  EXPECT_EQ(stream->ReadInt16(&i16), 2u);
  EXPECT_EQ(stream->ReadFloat(&rf), 4u);
  EXPECT_EQ(stream->ReadDouble(&rd), 8u);
  EXPECT_EQ(i32, 0x00574152);
  EXPECT_EQ(i16, 0x0102);
  EXPECT_EQ(rf, 1.5f);
  EXPECT_EQ(rd, -2.25);
}

// A typed read cut short by the end fills what it got and keeps the rest of its destination; at
// the end it changes nothing. Neither touches the status.
TYPED_TEST(StreamKindTest, AShortTypedReadKeepsTheRestOfItsDestination) {
  Stream* stream = this->stream;
  ASSERT_EQ(this->Write({0x11, 0x22}), 2u);
  ASSERT_EQ(stream->SetPosition(0), ResultOk);
  int32_t value = static_cast<int32_t>(0xAAAAAAAAu);
  EXPECT_EQ(stream->ReadInt32(&value), 2u);
  EXPECT_EQ(static_cast<uint32_t>(value), 0xAAAA2211u);
  EXPECT_EQ(stream->GetStatus(), 0);
  value = 0x5A5A5A5A;
  EXPECT_EQ(stream->ReadInt32(&value), 0u);
  EXPECT_EQ(value, 0x5A5A5A5A);
  EXPECT_EQ(stream->GetStatus(), 0);
}

// ReadBytes past the end gives what there is; a position beyond the size may be set and reads
// nothing.
TYPED_TEST(StreamKindTest, AReadPastTheEndIsCut) {
  Stream* stream = this->stream;
  ASSERT_EQ(this->Write({1, 2, 3, 4}), 4u);
  ASSERT_EQ(stream->SetPosition(1), ResultOk);
  uint8_t bytes[10] = {};
  EXPECT_EQ(stream->ReadBytes(bytes, 10), 3u);
  EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{2, 3, 4, 0}));
  EXPECT_EQ(stream->GetStatus(), TypeParam::kStatusAfterShortRead);
  uint32_t position = 0;
  EXPECT_EQ(stream->GetPosition(&position), ResultOk);
  EXPECT_EQ(position, 4u);
  EXPECT_EQ(stream->SetPosition(100), ResultOk);
  EXPECT_EQ(stream->ReadBytes(bytes, 1), 0u);
  uint32_t size = 0;
  EXPECT_EQ(stream->GetSize(&size), ResultOk);
  EXPECT_EQ(size, 4u);
}

TYPED_TEST(StreamKindTest, OutPointersMayNotBeNull) {
  EXPECT_EQ(this->stream->GetSize(nullptr), ResultFailed);
  EXPECT_EQ(this->stream->GetPosition(nullptr), ResultFailed);
}

}  // namespace
