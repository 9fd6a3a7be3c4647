#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "common/CoreTest.h"
#include "core/ElementRef.h"
#include "stream/MemoryStream.h"
#include "stream/Stream.h"

namespace ORV2Test {

// A CoreTest with a MemoryStream at hand, for tests of the stream itself and of records written
// to one.
class MemoryStreamFixture : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    if (HasFatalFailure()) return;
    FreshStream();
  }
  void TearDown() override {
    memory.Reset();
    CoreTest::TearDown();
  }

  // A new, empty memory stream in place of the old one (whose end state would block writes).
  void FreshStream() {
    memory.Reset(ORV2::CreateElement<ORV2::MemoryStream>(core));
    ASSERT_TRUE(memory);
    stream = ORV2::QueryInterfaceOf<ORV2::Stream>(memory.Get());
    ASSERT_NE(stream, nullptr);
  }

  uint32_t Position() {
    uint32_t position = 0xDEADBEEF;
    EXPECT_EQ(stream->GetPosition(&position), ORV2::ResultOk);
    return position;
  }

  ORV2::ElementRef<ORV2::MemoryStream> memory;
  ORV2::Stream* stream = nullptr;
};

}  // namespace ORV2Test
