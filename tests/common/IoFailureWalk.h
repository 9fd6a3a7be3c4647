#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace ORV2Test {

// Arms the platform's I/O failure hook so that the nth counted file call from here (ReadFile,
// WriteFile, SetFilePointer, SetEndOfFile, MoveFileA, DeleteFileA, CreateDirectoryA, CreateFileA)
// fails with `error`.
void ArmIoFailure(int n, uint32_t error);
// Disarms it; true when the armed failure was handed out.
bool DisarmIoFailure();

// Walks every I/O failure of an operation, as WalkAllocationFailures walks its allocations.
// `attempt(n)` builds its fixture, calls ArmIoFailure(n, ...) right before the operation and
// DisarmIoFailure() right after, checks the failure path (when it fired: a failure result, no
// file left half-written while reported as good) or the success (when it did not), cleans up,
// and returns what DisarmIoFailure returned. The walk runs n = 1, 2, ... until an attempt in which
// no failure fired, and checks after each attempt that every framework block was handed back.
// Returns the number of counted calls the operation made.
int WalkIoFailures(const std::function<bool(int n)>& attempt);

// Arms the hook of the programs started while it lives (through their environment): their nth
// counted call fails with `error`, and the marker file (a Windows path) is made when it does. Only
// the test-only builds of programs (orv2_test_build_of in tests/CMakeLists.txt) read it; a shipped
// program ignores it.
class ChildIoFailure {
 public:
  ChildIoFailure(int n, uint32_t error, const std::string& marker);
  ~ChildIoFailure();
  ChildIoFailure(const ChildIoFailure&) = delete;
  ChildIoFailure& operator=(const ChildIoFailure&) = delete;

  // Whether a program started meanwhile met the failure.
  bool Fired() const;

 private:
  std::string m_marker;
};

}  // namespace ORV2Test
