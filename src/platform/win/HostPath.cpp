// On Windows a host path already is a Windows path.
#include <cstring>

#include "platform/WinApi.h"

namespace ORV2 {
namespace Platform {

static bool CopyPath(const char* from, char* buffer, std::size_t length) {
  if (from == nullptr || buffer == nullptr) return false;
  std::size_t n = std::strlen(from);
  if (n + 1 > length) return false;
  std::memcpy(buffer, from, n + 1);
  return true;
}

bool HostToWindowsPath(const char* hostPath, char* buffer, std::size_t length) {
  // A relative host path is made absolute, as it is on Linux.
  if (hostPath == nullptr || buffer == nullptr || length == 0) return false;
  DWORD n = GetFullPathNameA(hostPath, static_cast<DWORD>(length), buffer, nullptr);
  return n != 0 && n < length;
}

bool WindowsToHostPath(const char* windowsPath, char* buffer, std::size_t length) {
  return CopyPath(windowsPath, buffer, length);
}

}  // namespace Platform
}  // namespace ORV2
