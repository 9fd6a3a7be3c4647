// Holds a file for FileHolder (tests/common): opens it or holds it loaded, prints "ready" (or
// "failed <error>") on one line, and lets go when its standard input closes.
//   orv2_holder open <path> <access> <share>
//   orv2_holder load <path>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/HoldFile.h"
#include "platform/WinApi.h"

int main(int argc, char** argv) {
  HANDLE file = INVALID_HANDLE_VALUE;
  void* loaded = nullptr;
  if (argc == 5 && std::strcmp(argv[1], "open") == 0) {
    DWORD access = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 0));
    DWORD share = static_cast<DWORD>(std::strtoul(argv[4], nullptr, 0));
    file = CreateFileA(argv[2], access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  } else if (argc == 3 && std::strcmp(argv[1], "load") == 0) {
    loaded = ORV2::Platform::HoldFileLoaded(argv[2]);
  } else {
    std::printf("failed %lu\n", static_cast<unsigned long>(ERROR_INVALID_PARAMETER));
    return 2;
  }
  if (file == INVALID_HANDLE_VALUE && loaded == nullptr) {
    std::printf("failed %lu\n", static_cast<unsigned long>(GetLastError()));
    std::fflush(stdout);
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  ORV2::Platform::ReleaseLoadedFile(loaded);
  return 0;
}
