// orvsetup: the installer natively, over the Linux platform layer. The payload lies beside the
// program; message boxes are shown on the console.
#include <string>

#include "app/Installer.h"
#include "app/SetupSupport.h"
// ORV2_BOUND_PAYLOAD_SHA256: the digest of the payload this program is bound to, or empty.
#include "BoundPayload.h"

int main(int argc, char** argv) {
  ORV2::RestrictLibrarySearch();
  // The command line is kept as Windows would hand it over: the arguments after the program, one
  // with a blank in it quoted.
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    std::string argument = argv[i];
    bool blank = argument.find_first_of(" \t") != std::string::npos;
    commandLine += blank ? '"' + argument + '"' : argument;
  }
  // An ordinary window show flag (SW_SHOWNORMAL).
  return ORV2::SetupMain(nullptr, commandLine.c_str(), 1, ORV2_BOUND_PAYLOAD_SHA256);
}
