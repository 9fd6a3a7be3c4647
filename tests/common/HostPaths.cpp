/*
 * Converts paths between Windows and host forms: two functions go through the platform layer's
 * mapping into fixed buffers, one through Wine's own export.
 */
#include "HostPaths.h"

#include "platform/HostPath.h"
#include "platform/WinApi.h"

#ifndef _WIN32
#include <cstdlib>
#endif

namespace ORV2Test {

std::string HostPath(const std::string& windows) {
  std::string path = windows;
  // A trailing backslash goes unless it is the whole path, so "Z:\a\b\" maps as "Z:\a\b" while "\"
  // stays.
  if (path.size() > 1 && path.back() == '\\') path.pop_back();
  char host[4096];
  // Any failed mapping gives an empty string.
  return ORV2::Platform::WindowsToHostPath(path.c_str(), host, sizeof host) ? std::string(host) : std::string();
}

std::string WindowsPath(const std::string& host) {
  char windows[4096];
  return ORV2::Platform::HostToWindowsPath(host.c_str(), windows, sizeof windows) ? std::string(windows)
                                                                                  : std::string();
}

std::string WineUnixPath(const std::string& windows) {
#ifdef _WIN32
  using ToUnix = char*(CDECL*)(LPCWSTR);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto toUnix = kernel != nullptr
                    ? reinterpret_cast<ToUnix>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")))
                    : nullptr;
  // Outside Wine the export is missing and the result is empty; the string Wine returns is copied
  // before it is freed.
  if (toUnix == nullptr) return std::string();
  wchar_t wide[MAX_PATH * 4];
  if (MultiByteToWideChar(CP_ACP, 0, windows.c_str(), -1, wide, MAX_PATH * 4) == 0) return std::string();
  char* unix = toUnix(wide);
  if (unix == nullptr) return std::string();
  std::string host(unix);
  HeapFree(GetProcessHeap(), 0, unix);
  return host;
#else
  (void)windows;
  return std::string();
#endif
}

}  // namespace ORV2Test
