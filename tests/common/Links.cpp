#include "common/Links.h"

#include "common/HostPaths.h"
#include "common/RunProgram.h"
#include "platform/WinApi.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace ORV2Test {

namespace {

bool IsReparsePoint(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool Gone(const std::string& path) { return GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES; }

#ifdef _WIN32
// Wine hands a host program to the host and does not wait for it: the caller waits for its work.
template <class Done>
bool Await(Done done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    Sleep(10);
  }
  return done();
}
#endif

}  // namespace

bool MakeSymbolicLink(const std::string& linkPath, const std::string& target, bool folder) {
#ifdef _WIN32
  // Present from Vista on (and in Wine); unprivileged creation needs developer mode.
  using Create = BOOLEAN(WINAPI*)(LPCSTR, LPCSTR, DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto create = kernel != nullptr
                    ? reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(kernel, "CreateSymbolicLinkA")))
                    : nullptr;
  const DWORD kFolder = folder ? 1 : 0;
  const DWORD kUnprivileged = 2;
  if (create != nullptr &&
      (create(linkPath.c_str(), target.c_str(), kFolder | kUnprivileged) != 0 ||
       create(linkPath.c_str(), target.c_str(), kFolder) != 0) &&
      IsReparsePoint(linkPath)) {
    return true;
  }
  // Wine's call reported success (or not) and made nothing: the host makes the link.
  std::string hostLink = WineUnixPath(linkPath);
  std::string hostTarget = WineUnixPath(target);
  if (hostLink.empty() || hostTarget.empty() || !StartHostProgram("/bin/ln", {"-s", hostTarget, hostLink})) {
    return false;
  }
  return Await([&] { return IsReparsePoint(linkPath); });
#else
  (void)folder;
  std::string name = HostPath(linkPath);
  std::string to = HostPath(target);
  return !name.empty() && !to.empty() && ::symlink(to.c_str(), name.c_str()) == 0 && IsReparsePoint(linkPath);
#endif
}

bool MakeHardLink(const std::string& linkPath, const std::string& existing) {
#ifdef _WIN32
  return CreateHardLinkA(linkPath.c_str(), existing.c_str(), nullptr) != FALSE;
#else
  std::string name = HostPath(linkPath);
  std::string from = HostPath(existing);
  return !name.empty() && !from.empty() && ::link(from.c_str(), name.c_str()) == 0;
#endif
}

bool RemoveLink(const std::string& linkPath) {
#ifdef _WIN32
  std::string hostLink = WineUnixPath(linkPath);
  if (!hostLink.empty()) {
    StartHostProgram("/bin/rm", {"-f", hostLink});
    return Await([&] { return Gone(linkPath); });
  }
  // A link to a folder is removed as a folder, one to a file as a file.
  if (RemoveDirectoryA(linkPath.c_str()) == FALSE) DeleteFileA(linkPath.c_str());
#else
  std::string link = HostPath(linkPath);
  if (!link.empty()) ::unlink(link.c_str());
#endif
  return Gone(linkPath);
}

}  // namespace ORV2Test
