/*
 * Arms and walks the platform's counted I/O failures for tests, in this process or in programs it
 * starts. WalkIoFailures calls the test's attempt with n = 1, 2, ... in each mode, clears the hook
 * after each attempt and compares the live framework blocks before and after it. The walk stops at
 * the first attempt whose failure never fired. ChildIoFailure hands the same point to child
 * programs through two environment variables, and learns from a marker file whether one of them
 * met the failure.
 */
#include "common/IoFailureWalk.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/Memory.h"
#include "platform/IoFailure.h"
#include "platform/WinApi.h"

namespace ORV2Test {

namespace {

void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
  // The variable is overwritten when it already exists.
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

void ClearEnvironment(const char* name) {
#ifdef _WIN32
  // On Windows, setting a variable to an empty value removes it.
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

}  // namespace

void ArmIoFailure(const IoFailurePoint& at, uint32_t error) {
  if (at.mode == IoFailureMode::Once) {
    // Once fails only call n; otherwise call n and every counted call after it fail.
    ORV2::IoHooks::FailAt(static_cast<uint64_t>(at.n), error);
  } else {
    ORV2::IoHooks::FailFrom(static_cast<uint64_t>(at.n), error);
  }
}

bool DisarmIoFailure() {
  // Read before Clear, which disarms the hook.
  bool fired = ORV2::IoHooks::Fired();
  ORV2::IoHooks::Clear();
  return fired;
}

int WalkIoFailures(const std::function<bool(const IoFailurePoint&)>& attempt, const std::vector<IoFailureMode>& modes) {
  constexpr int kLimit = 100000;  // an operation that never stops calling is a fault of its own
  int calls = 0;
  for (IoFailureMode mode : modes) {
    const char* named = mode == IoFailureMode::Once ? "failing" : "and every call after it failing";
    int n = 1;
    for (; n <= kLimit; ++n) {
      SCOPED_TRACE(testing::Message() << "I/O call " << n << " " << named);
      int64_t before = ORV2::AllocationHooks::LiveBlocks();
      bool fired = attempt(IoFailurePoint{n, mode});
      // Cleared even when the attempt disarmed already, so no armed failure reaches the next
      // attempt.
      ORV2::IoHooks::Clear();
      EXPECT_EQ(ORV2::AllocationHooks::LiveBlocks(), before) << "blocks leaked when I/O call " << n << " " << named;
      // The first attempt that does not fire lies past the operation's last call: an operation
      // with 3 counted calls fires at n = 1, 2, 3 and not at 4, so calls = 3.
      if (!fired) break;
      if (testing::Test::HasFatalFailure()) return n;
    }
    if (n > kLimit) {
      ADD_FAILURE() << "the operation still made I/O calls after " << kLimit << " attempts";
      return kLimit;
    }
    calls = n - 1;
  }
  return calls;
}

ChildIoFailure::ChildIoFailure(const IoFailurePoint& at, uint32_t error, const std::string& marker)
    : m_marker(marker) {
  DeleteFileA(m_marker.c_str());
  char host[4096];
  // An unconvertible path is passed on as an empty marker.
  if (!ORV2::Platform::WindowsToHostPath(marker.c_str(), host, sizeof host)) host[0] = '\0';
  // For example, n = 5 with error 7 gives "5:7" in Once mode and "5+:7" in FromThenOn mode.
  SetEnvironment("ORV2_IO_FAIL", std::to_string(at.n) + (at.mode == IoFailureMode::FromThenOn ? "+:" : ":") +
                                     std::to_string(error));
  SetEnvironment("ORV2_IO_FAIL_MARK", host);
}

ChildIoFailure::~ChildIoFailure() {
  ClearEnvironment("ORV2_IO_FAIL");
  ClearEnvironment("ORV2_IO_FAIL_MARK");
  DeleteFileA(m_marker.c_str());
}

// The child's hook makes the marker file when its failure fires, and the constructor deleted any
// old one, so existence means a failure fired.
bool ChildIoFailure::Fired() const { return GetFileAttributesA(m_marker.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace ORV2Test
