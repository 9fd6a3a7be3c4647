// The I/O failure hook (IoFailure.h): counters shared by both sides of the platform layer.
#include "platform/IoFailure.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
// The marker is made with the real call: this file sees no redirect.
#define ORV2_PLATFORM_REAL_CALLS
#include "platform/WinApi.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace ORV2 {
namespace IoHooks {

namespace {

std::atomic<bool> g_armed{false};
std::atomic<bool> g_fired{false};
std::atomic<uint64_t> g_target{0};
std::atomic<uint64_t> g_calls{0};
std::atomic<uint32_t> g_mask{0};
std::atomic<uint32_t> g_error{0};
char g_marker[4096];  // set once at start, before any thread runs

void LeaveMarker() {
  if (g_marker[0] == '\0') return;
#ifdef _WIN32
  HANDLE file = CreateFileA(g_marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
#else
  int fd = open(g_marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd >= 0) close(fd);
#endif
}

// Reads "N:ERROR" from the environment when the process starts.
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
    if (!ParseNumber(text, &n) || *text++ != ':' || !ParseNumber(text, &error) || *text != '\0' || n == 0) return;
    const char* marker = std::getenv("ORV2_IO_FAIL_MARK");
    if (marker != nullptr && std::strlen(marker) < sizeof g_marker) std::strcpy(g_marker, marker);
    FailAt(n, static_cast<uint32_t>(error));
  }
} g_armFromEnvironment;

}  // namespace

void FailAt(uint64_t n, uint32_t error, uint32_t calls) {
  g_armed.store(false);
  g_calls.store(0);
  g_fired.store(false);
  g_target.store(n);
  g_error.store(error);
  g_mask.store(calls);
  g_armed.store(n != 0);
}

void Clear() {
  g_armed.store(false);
  g_fired.store(false);
  g_calls.store(0);
  g_target.store(0);
}

bool Fired() { return g_fired.load(); }

uint64_t Calls() { return g_calls.load(); }

bool FailureDue(Call call, uint32_t* error) {
  if (!g_armed.load(std::memory_order_relaxed)) return false;
  if ((g_mask.load() & call) == 0) return false;
  if (g_calls.fetch_add(1) + 1 != g_target.load()) return false;
  g_fired.store(true);
  *error = g_error.load();
  LeaveMarker();
  return true;
}

}  // namespace IoHooks
}  // namespace ORV2
