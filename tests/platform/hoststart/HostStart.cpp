// Starts a host program under Wine for the tests (tests/common StartHostProgram):
//   orv2_hoststart <program as Z:\path> <arguments...>
// Wine hands a host program given to CreateProcess to the host, but resumes and closes a thread
// handle it never filled in: whatever handle of the caller has that value goes (the test program
// lost its handle to the named objects that way). Started from this short-lived helper, that
// close hits nothing anyone needs. Ends with 0 once the program was handed over, else 1.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/CommandLine.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: orv2_hoststart <program> [arguments...]\n");
    return 2;
  }
  std::string commandLine = ORV2Test::CommandLine(argv[1], std::vector<std::string>(argv + 2, argv + argc));
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(argv[1], &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "orv2_hoststart: cannot start %s (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  // Nothing to wait on: Wine gives no handle for a host program.
  return 0;
}
