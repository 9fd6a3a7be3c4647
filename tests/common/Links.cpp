#include "common/Links.h"

#include "platform/WinApi.h"

#ifndef _WIN32
#include <unistd.h>

#include "platform/HostPath.h"
#endif

namespace ORV2Test {

#ifdef _WIN32
bool MakeSymbolicLink(const std::string& linkPath, const std::string& target, bool folder) {
  // Present from Vista on (and in Wine); unprivileged creation needs developer mode.
  using Create = BOOLEAN(WINAPI*)(LPCSTR, LPCSTR, DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto create = kernel != nullptr ? reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(kernel, "CreateSymbolicLinkA"))) : nullptr;
  if (create == nullptr) return false;
  const DWORD kFolder = 1;
  const DWORD kUnprivileged = 2;
  bool made = create(linkPath.c_str(), target.c_str(), (folder ? kFolder : 0) | kUnprivileged) != 0 ||
              create(linkPath.c_str(), target.c_str(), folder ? kFolder : 0) != 0;
  // Wine's call reports success and makes nothing.
  DWORD attributes = GetFileAttributesA(linkPath.c_str());
  return made && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool MakeHardLink(const std::string& linkPath, const std::string& existing) {
  return CreateHardLinkA(linkPath.c_str(), existing.c_str(), nullptr) != FALSE;
}
#else
namespace {

std::string HostOf(const std::string& windows) {
  char host[4096];
  return ORV2::Platform::WindowsToHostPath(windows.c_str(), host, sizeof host) ? std::string(host) : std::string();
}

}  // namespace

bool MakeSymbolicLink(const std::string& linkPath, const std::string& target, bool) {
  std::string name = HostOf(linkPath);
  std::string to = HostOf(target);
  return !name.empty() && !to.empty() && ::symlink(to.c_str(), name.c_str()) == 0;
}

bool MakeHardLink(const std::string& linkPath, const std::string& existing) {
  std::string name = HostOf(linkPath);
  std::string from = HostOf(existing);
  return !name.empty() && !from.empty() && ::link(from.c_str(), name.c_str()) == 0;
}
#endif

}  // namespace ORV2Test
