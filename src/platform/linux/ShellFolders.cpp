// The shell's folders on Linux: a Windows user profile under drive C, as Wine lays it out
// (C:\users\NAME\AppData\Roaming, ...\AppData\Local, ...\Desktop), NAME being the host user's
// name. The folders are created when asked for, so that they exist as they do on Windows.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/WinApi.h"
#include "platform/linux/Internal.h"

namespace ORV2 {
namespace LinuxPlatform {

namespace {

// The host user's name, kept to what a Windows folder name may hold.
std::string UserName() {
  std::string name;
  const char* variable = std::getenv("USER");
  if (variable != nullptr && variable[0] != '\0') {
    name = variable;
  } else if (const struct passwd* entry = getpwuid(getuid())) {
    name = entry->pw_name;
  }
  std::string clean;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    clean += (u < 0x20 || std::strchr("<>:\"/\\|?*", c) != nullptr) ? '_' : c;
  }
  while (!clean.empty() && (clean.back() == '.' || clean.back() == ' ')) clean.pop_back();
  return clean.empty() ? std::string("user") : clean;
}

bool MakeHostFolders(const std::string& path) {
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (mkdir(path.substr(0, i).c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

}  // namespace

DWORD ProfileFolder(const char* below, std::string& windowsPath) {
  // Drive C itself first: a fresh drive root has no folder for it yet.
  std::string root = DriveRoot();
  if (!MakeHostFolders((root == "/" ? std::string() : root) + "/c")) return ErrorFromErrno(errno);
  std::string path = "C:\\users\\" + UserName() + below;
  // Each folder on the way, found whatever its letter case.
  for (std::size_t i = 3; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '\\') continue;
    std::string step = path.substr(0, i);
    if (!CreateDirectoryA(step.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return GetLastError();
  }
  windowsPath = path;
  return ERROR_SUCCESS;
}

}  // namespace LinuxPlatform
}  // namespace ORV2

using namespace ORV2::LinuxPlatform;

HRESULT SHGetFolderPathA(HWND, int folder, HANDLE, DWORD, LPSTR path) {
  if (path == nullptr) return E_INVALIDARG;
  const char* below = nullptr;
  switch (folder & 0xFF) {  // the flags (CSIDL_FLAG_CREATE, ...) are above the folder's number
    case CSIDL_APPDATA: below = "\\AppData\\Roaming"; break;
    case CSIDL_LOCAL_APPDATA: below = "\\AppData\\Local"; break;
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: below = "\\Desktop"; break;
    default: return E_INVALIDARG;
  }
  return NoThrow<HRESULT>(static_cast<HRESULT>(0x8007000Eu) /* E_OUTOFMEMORY */, [&]() -> HRESULT {
    std::string found;
    DWORD error = ProfileFolder(below, found);
    if (error != ERROR_SUCCESS) return static_cast<HRESULT>(0x80070000u | (error & 0xFFFFu));  // HRESULT_FROM_WIN32
    if (found.size() >= MAX_PATH) return E_FAIL;
    std::memcpy(path, found.c_str(), found.size() + 1);
    return S_OK;
  });
}
