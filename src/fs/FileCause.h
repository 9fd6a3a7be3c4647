#pragma once
// Why a file operation of this folder failed, for callers that report it (the archive engine
// turns it into its own cause).
#include <cstddef>
#include <cstdint>

namespace ORV2 {

struct FileCause {
  // What went wrong (a text of the program's own, kept as it is), null while nothing has.
  const char* text = nullptr;
  // Whether it lies in the file written or its way down (else in the contents, or memory).
  bool inTarget = false;
  // The Windows error of the call that failed (GetLastError), 0 when no call's error is the cause.
  uint32_t error = 0;
  // A link found: how much of the path checked names it (the folder, or the last name, that is a
  // link or other reparse point); 0 otherwise.
  std::size_t linkLength = 0;

  // Each gives false, so that a failing path can end with `return cause->Fail(...)`.
  bool Fail(const char* why) { return Set(why, false, 0, 0); }
  bool FailTarget(const char* why, uint32_t callError = 0) { return Set(why, true, callError, 0); }
  bool FailLink(const char* why, std::size_t length) { return Set(why, true, 0, length); }

 private:
  bool Set(const char* why, bool target, uint32_t callError, std::size_t length) {
    text = why;
    inTarget = target;
    error = callError;
    linkLength = length;
    return false;
  }
};

}  // namespace ORV2
