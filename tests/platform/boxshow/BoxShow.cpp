// Shows one message box per pair of arguments and prints each answer's number on its own line:
//   orv2_boxshow <caption> <text> <type> [<caption> <text> <type> ...]
// (type as MessageBoxA takes it, e.g. 0x15 for Retry/Cancel with the error icon).
#include <cstdio>
#include <cstdlib>

#include "platform/WinApi.h"

int main(int argc, char** argv) {
  if (argc < 4 || (argc - 1) % 3 != 0) return 2;
  for (int i = 1; i + 2 < argc; i += 3) {
    UINT type = static_cast<UINT>(std::strtoul(argv[i + 2], nullptr, 0));
    std::printf("%d\n", MessageBoxA(nullptr, argv[i + 1], argv[i], type));
    std::fflush(stdout);
  }
  return 0;
}
