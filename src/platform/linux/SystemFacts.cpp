// System facts on Linux: the program's file name (as a Windows path, the host's root being Z:), the
// temporary folder (the profile's AppData\Local\Temp, as on Windows), the machine name and the
// Windows version that the store's seed describes (Windows XP, 5.1).
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

#include "platform/HostPath.h"
#include "platform/WinApi.h"
#include "platform/linux/Internal.h"

using namespace ORV2::LinuxPlatform;

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  return NoThrow<DWORD>(0, [&]() -> DWORD {
    std::string path;
    if (module == nullptr) {
      char host[4096];
      ssize_t n = readlink("/proc/self/exe", host, sizeof host - 1);
      if (n <= 0) return FailWith(ERROR_GEN_FAILURE, 0);
      host[n] = '\0';
      char windows[4096];
      if (!ORV2::Platform::HostToWindowsPath(host, windows, sizeof windows)) return FailWith(ERROR_FILENAME_EXCED_RANGE, 0);
      path = windows;
    } else if (!LoadedModulePath(module, path)) {
      return FailWith(ERROR_MOD_NOT_FOUND, 0);
    }
    if (size == 0 || fileName == nullptr) return FailWith(ERROR_INSUFFICIENT_BUFFER, 0);
    // Too long: as much as fits, cut and zero-terminated, and the buffer's whole size returned.
    if (path.size() >= size) {
      std::memcpy(fileName, path.data(), size - 1);
      fileName[size - 1] = '\0';
      return FailWith(ERROR_INSUFFICIENT_BUFFER, size);
    }
    std::memcpy(fileName, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
  });
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
  return NoThrow<DWORD>(0, [&]() -> DWORD {
    std::string path;
    DWORD error = ProfileFolder("\\AppData\\Local\\Temp", path);
    if (error != ERROR_SUCCESS) return FailWith(error, 0);
    path += '\\';
    // Too small: nothing written, the size needed (with the zero) returned.
    if (buffer == nullptr || path.size() + 1 > size) return static_cast<DWORD>(path.size() + 1);
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
  });
}

BOOL GetComputerNameA(LPSTR buffer, LPDWORD size) {
  if (size == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') std::strcpy(host, "localhost");
  // The NetBIOS name: the host name up to its first dot, upper-cased, at most 15 characters.
  std::string name;
  for (const char* p = host; *p != '\0' && *p != '.' && name.size() < MAX_COMPUTERNAME_LENGTH; ++p) {
    name += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  }
  if (buffer == nullptr || name.size() + 1 > *size) {
    *size = static_cast<DWORD>(name.size() + 1);
    return Fail(ERROR_BUFFER_OVERFLOW);
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size());
  return TRUE;
}

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
  // The plain structure, or the extended one (156 bytes), whose extra fields stay as they are.
  if (info == nullptr || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) && info->dwOSVersionInfoSize != 156u)) {
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  info->dwMajorVersion = 5;
  info->dwMinorVersion = 1;
  info->dwBuildNumber = 2600;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  std::strcpy(info->szCSDVersion, "Service Pack 3");
  return TRUE;
}
