#pragma once
#include <gtest/gtest.h>

#include "core/Core.h"
#include "core/ElementRef.h"
#include "core/Memory.h"

namespace ORV2Test {

// A fixture that starts the thread's framework before each test and stops it afterwards,
// checking that every block the test took from the framework's allocator was handed back.
class CoreTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  ORV2::Core* core = nullptr;

 private:
  int64_t m_liveBefore = 0;
};

}  // namespace ORV2Test
