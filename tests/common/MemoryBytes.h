#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/ElementRef.h"
#include "stream/MemoryStream.h"
#include "stream/Stream.h"

namespace ORV2Test {

using Bytes = std::vector<uint8_t>;

// A MemoryStream holding the bytes, positioned at 0: a parent stream built in memory.
inline ORV2::ElementRef<ORV2::MemoryStream> MemoryWith(const Bytes& bytes = {}) {
  ORV2::ElementRef<ORV2::MemoryStream> memory = ORV2::MakeElement<ORV2::MemoryStream>();
  EXPECT_TRUE(memory);
  if (memory && !bytes.empty()) {
    EXPECT_NE(memory->SetData(bytes.data(), static_cast<uint32_t>(bytes.size())), nullptr);
  }
  return memory;
}

// Everything in a stream, read from its start (the position is left at the end).
inline Bytes ContentsOf(ORV2::Stream* stream) {
  uint32_t size = 0;
  EXPECT_EQ(stream->GetSize(&size), ORV2::ResultOk);
  Bytes bytes(size);
  if (size == 0) return bytes;
  EXPECT_EQ(stream->SetPosition(0), ORV2::ResultOk);
  EXPECT_EQ(stream->ReadBytes(bytes.data(), size), size);
  return bytes;
}

}  // namespace ORV2Test
