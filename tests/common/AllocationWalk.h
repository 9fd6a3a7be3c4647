#pragma once
#include <functional>

namespace ORV2Test {

// Arms the allocator so that the nth allocation from here fails.
void ArmAllocationFailure(int n);
// Disarms it; true when the armed failure was handed out.
bool DisarmAllocationFailure();

// Walks every allocation of an operation. `attempt(n)` builds its fixture, calls
// ArmAllocationFailure(n) right before the operation and DisarmAllocationFailure() right after,
// checks the failure path (when it fired) or the success (when it did not), cleans up, and
// returns what DisarmAllocationFailure returned. The walk runs n = 1, 2, ... until an attempt
// in which no failure fired, and checks after each attempt that every block was handed back.
// Returns the number of allocations the operation made.
int WalkAllocationFailures(const std::function<bool(int n)>& attempt);

}  // namespace ORV2Test
