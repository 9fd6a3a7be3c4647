// Linked only into the test-only builds of the programs (orvsetup-iotest, OrvelloSetupIoTest.exe,
// orvpack-iotest), never into a shipped one: arms the I/O failure hook (platform/IoFailure.h) from
// the environment when the process starts, so that a test can fail a call of a child program.
//
//   ORV2_IO_FAIL="N:ERROR" (both decimal): the Nth counted call fails with ERROR;
//   ORV2_IO_FAIL="N+:ERROR": it and every counted call after it fail with ERROR.
//   ORV2_IO_FAIL_MARK: a host file, created at the moment the failure is handed out, so that the
//   parent can tell a run that met its failure from one that ended before it.
#include <cstdlib>
#include <cstring>

#include "platform/IoFailure.h"

#ifdef _WIN32
// The marker is made with the real call, which the hook does not count.
#define ORV2_PLATFORM_REAL_CALLS
#include "platform/WinApi.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

char g_marker[4096];  // set once at start, before any thread runs

void LeaveMarker() {
#ifdef _WIN32
  HANDLE file = CreateFileA(g_marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
#else
  int fd = open(g_marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd >= 0) close(fd);
#endif
}

bool ParseNumber(const char*& text, uint64_t* value) {
  if (*text < '0' || *text > '9') return false;
  uint64_t result = 0;
  for (; *text >= '0' && *text <= '9'; ++text) result = result * 10 + static_cast<uint64_t>(*text - '0');
  *value = result;
  return true;
}

struct ArmFromEnvironment {
  ArmFromEnvironment() {
    const char* text = std::getenv("ORV2_IO_FAIL");
    if (text == nullptr) return;
    uint64_t n = 0;
    uint64_t error = 0;
    if (!ParseNumber(text, &n) || n == 0) return;
    bool persists = *text == '+';
    if (persists) ++text;
    if (*text++ != ':' || !ParseNumber(text, &error) || *text != '\0') return;
    const char* marker = std::getenv("ORV2_IO_FAIL_MARK");
    if (marker != nullptr && marker[0] != '\0' && std::strlen(marker) < sizeof g_marker) {
      std::strcpy(g_marker, marker);
      ORV2::IoHooks::NoticeWhenFired(LeaveMarker);
    }
    if (persists) {
      ORV2::IoHooks::FailFrom(n, static_cast<uint32_t>(error));
    } else {
      ORV2::IoHooks::FailAt(n, static_cast<uint32_t>(error));
    }
  }
} g_armFromEnvironment;

}  // namespace
