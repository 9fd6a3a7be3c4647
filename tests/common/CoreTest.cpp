/*
 * Brackets each test with a fresh framework and a live-block count, so leaks show at teardown.
 */
#include "common/CoreTest.h"

#include "kinds/Kinds.h"

namespace ORV2Test {

void CoreTest::SetUp() {
  // Clears any armed failure first, so the start itself cannot fail.
  ORV2::AllocationHooks::Clear();
  m_liveBefore = ORV2::AllocationHooks::LiveBlocks();
  core = ORV2::StartCore();
  ASSERT_NE(core, nullptr);
}

void CoreTest::TearDown() {
  ORV2::AllocationHooks::Clear();
  ORV2::StopCore();
  core = nullptr;
  EXPECT_EQ(ORV2::GetCore(), nullptr);
  EXPECT_EQ(ORV2::AllocationHooks::LiveBlocks(), m_liveBefore) << "framework blocks leaked by this test";
}

}  // namespace ORV2Test
