#pragma once
#include <string>
#include <vector>

namespace ORV2Test {

// What a finished program left behind.
struct ProgramRun {
  bool started = false;
  int exitCode = -1;  // -1 also when the program did not end normally (a crash or a signal)
  std::string out;    // its standard output, byte for byte
  std::string err;    // its standard error
};

// The host path of a program built beside the running test program (".exe" is added on
// Windows); empty when the test program's own path cannot be found.
std::string ProgramBesideTests(const std::string& name);

// Starts a program (host path) with these arguments, each passed as one argument whatever it
// holds, waits for it to end and collects its exit status and both outputs. Standard input is
// the test program's.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace ORV2Test
