#pragma once
// Why a file operation of this folder failed, for callers that report it (the archive engine
// turns it into its own cause).
#include <cstdint>

namespace ORV2 {

struct FileCause {
  // What went wrong (a text of the program's own, kept as it is), null while nothing has.
  const char* text = nullptr;
  // Whether it lies in the file written or its way down (else in the contents, or memory).
  bool inTarget = false;

  // Each gives false, so that a failing path can end with `return cause->Fail(...)`.
  bool Fail(const char* why) {
    text = why;
    inTarget = false;
    return false;
  }
  bool FailTarget(const char* why) {
    text = why;
    inTarget = true;
    return false;
  }
};

}  // namespace ORV2
