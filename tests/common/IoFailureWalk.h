#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ORV2Test {

// How an armed I/O failure lasts: the nth counted call alone fails, or it and every counted call
// after it (a disk that stays full), until the hook is disarmed.
enum class IoFailureMode { Once, FromThenOn };

// Where a walk fails an operation: the nth counted call, in a mode.
struct IoFailurePoint {
  int n;
  IoFailureMode mode;
};

// Arms the platform's I/O failure hook (platform/IoFailure.h: the file, folder, listing and
// registry calls it counts) so that the counted calls from here fail with `error` at `at`.
void ArmIoFailure(const IoFailurePoint& at, uint32_t error);
// Disarms it; true when the armed failure was handed out.
bool DisarmIoFailure();

// Walks every I/O failure of an operation, as WalkAllocationFailures walks its allocations, in
// each of `modes` in turn. `attempt(at)` builds its fixture, calls ArmIoFailure(at, ...) right
// before the operation (or starts a program under a ChildIoFailure(at, ...)) and disarms right
// after, checks the failure path (when it fired: a failure result, no file left half-written while
// reported as good) or the success (when it did not), cleans up, and returns whether the failure
// was handed out. Each mode's walk runs n = 1, 2, ... until an attempt in which no failure fired,
// and checks after each attempt that every framework block was handed back. Returns the number of
// counted calls the operation made (in the last mode walked).
int WalkIoFailures(const std::function<bool(const IoFailurePoint& at)>& attempt,
                   const std::vector<IoFailureMode>& modes = {IoFailureMode::Once, IoFailureMode::FromThenOn});

// Arms the hook of the programs started while it lives (through their environment): their counted
// calls fail with `error` at `at`, and the marker file (a Windows path) is made when one does. Only
// the test-only builds of programs (orv2_test_build_of in tests/CMakeLists.txt) read it; a shipped
// program ignores it.
class ChildIoFailure {
 public:
  ChildIoFailure(const IoFailurePoint& at, uint32_t error, const std::string& marker);
  ~ChildIoFailure();
  ChildIoFailure(const ChildIoFailure&) = delete;
  ChildIoFailure& operator=(const ChildIoFailure&) = delete;

  // Whether a program started meanwhile met the failure.
  bool Fired() const;

 private:
  std::string m_marker;
};

}  // namespace ORV2Test
