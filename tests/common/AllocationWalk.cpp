/*
 * Drives allocation-failure tests through the allocator's hooks: arming picks which allocation
 * fails, and the walk repeats the operation with the next one each round, comparing live blocks
 * before and after.
 */
#include "common/AllocationWalk.h"

#include <gtest/gtest.h>

#include "core/Memory.h"

namespace ORV2Test {

void ArmAllocationFailure(int n) { ORV2::AllocationHooks::FailAt(static_cast<uint64_t>(n)); }

bool DisarmAllocationFailure() {
  bool fired = ORV2::AllocationHooks::Fired();
  ORV2::AllocationHooks::Clear();
  return fired;
}

int WalkAllocationFailures(const std::function<bool(int)>& attempt) {
  constexpr int kLimit = 100000;  // an operation that never stops allocating is a fault of its own
  for (int n = 1; n <= kLimit; ++n) {
    int64_t before = ORV2::AllocationHooks::LiveBlocks();
    bool fired = attempt(n);
    ORV2::AllocationHooks::Clear();
    // Checked on every round, whether the failure fired or not, so a leak on either path is
    // reported with its allocation number.
    EXPECT_EQ(ORV2::AllocationHooks::LiveBlocks(), before) << "blocks leaked when allocation " << n << " failed";
    if (!fired) return n - 1;
    if (testing::Test::HasFatalFailure()) return n;
  }
  ADD_FAILURE() << "the operation still allocated after " << kLimit << " attempts";
  return kLimit;
}

}  // namespace ORV2Test
