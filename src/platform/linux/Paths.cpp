// Windows paths on a Linux host, mapped as Wine maps them: "Z:\" is the host's root, every other
// drive letter is a folder under one drive root ($ORV2_DRIVE_ROOT, by default ~/.orv2/drives; C: is
// its folder "c"). '\' and '/' both separate, repeated separators collapse, "." and ".." are
// resolved on the text before the disk is touched, and a component that does not exist as spelled
// is looked up without regard to ASCII letter case, as Windows file systems ignore case (FolderIndex.cpp).
//
// As on Windows, trailing dots and spaces of a name are dropped ("a.txt." is "a.txt").
//
// Where Linux differs: two host names that differ only in case ("A" and "a") both stay reachable by
// their exact spelling; any other spelling finds the one that sorts first.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/HostPath.h"
#include "platform/WinApi.h"
#include "platform/linux/Internal.h"

namespace ORV2 {
namespace LinuxPlatform {

std::string DriveRoot() {
  std::string root;
  const char* configured = std::getenv("ORV2_DRIVE_ROOT");
  if (configured != nullptr && configured[0] != '\0') {
    root = configured;
  } else {
    const char* home = std::getenv("HOME");
    root = home != nullptr && home[0] != '\0' ? home : "/tmp";
    while (!root.empty() && root.back() == '/') root.pop_back();
    root += "/.orv2/drives";
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

namespace {

// Characters that no Windows name may hold.
bool IsValidName(const std::string& name) {
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || std::strchr("<>:\"|?*", c) != nullptr) return false;
  }
  return true;
}

// The host folder that holds drive letter `drive` (upper case): "" for Z: (the root).
std::string DriveFolder(char drive) {
  if (drive == 'Z') return std::string();
  std::string root = DriveRoot();
  if (root == "/") root.clear();
  root += '/';
  root += static_cast<char>(drive - 'A' + 'a');
  return root;
}

}  // namespace

// Appends the components of a host path, resolving "." and ".." on the text.
void AppendHostComponents(const char* text, std::vector<std::string>& components) {
  const char* p = text;
  while (*p != '\0') {
    while (*p == '/') ++p;
    const char* start = p;
    while (*p != '\0' && *p != '/') ++p;
    std::size_t n = static_cast<std::size_t>(p - start);
    if (n == 0 || (n == 1 && start[0] == '.')) continue;
    if (n == 2 && start[0] == '.' && start[1] == '.') {
      if (!components.empty()) components.pop_back();
      continue;
    }
    components.emplace_back(start, n);
  }
}

// The process's current folder as components of Z:.
bool CurrentFolder(std::vector<std::string>& components) {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return false;
  AppendHostComponents(buffer, components);
  return true;
}

namespace {

// Appends the components of `text` to `components`, resolving "." and ".." on the text.
void AppendComponents(const char* text, std::vector<std::string>& components) {
  const char* p = text;
  while (*p != '\0') {
    while (IsSeparator(*p)) ++p;
    const char* start = p;
    while (*p != '\0' && !IsSeparator(*p)) ++p;
    std::size_t length = static_cast<std::size_t>(p - start);
    if (length == 0) continue;
    if (length == 1 && start[0] == '.') continue;
    if (length == 2 && start[0] == '.' && start[1] == '.') {
      if (!components.empty()) components.pop_back();  // ".." above a root stays at the root
      continue;
    }
    std::size_t kept = length;
    while (kept > 0 && (start[kept - 1] == '.' || start[kept - 1] == ' ')) --kept;
    components.emplace_back(start, kept > 0 ? kept : length);
  }
}

// Splits a Windows path into its drive (upper case) and components.
DWORD SplitWindowsPath(const char* path, char& drive, std::vector<std::string>& components,
                       bool& trailingSeparator) {
  if (path == nullptr || path[0] == '\0') return ERROR_PATH_NOT_FOUND;
  std::size_t length = std::strlen(path);
  trailingSeparator = IsSeparator(path[length - 1]);
  // "\\?\C:\..." names the same path without Windows' parsing; other "\\" paths name network shares.
  if (IsSeparator(path[0]) && IsSeparator(path[1])) {
    if ((path[2] == '?' || path[2] == '.') && IsSeparator(path[3])) {
      path += 4;
      if (path[0] == '\0') return ERROR_PATH_NOT_FOUND;
    } else {
      return ERROR_BAD_NETPATH;
    }
  }
  const char* rest = path;
  drive = 'Z';
  bool hasDrive = ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')) && path[1] == ':';
  if (hasDrive) {
    drive = Upper(path[0]);
    rest = path + 2;
    // "C:name" is relative to the drive's current folder; only Z: has one besides its root.
    if (!IsSeparator(rest[0]) && drive == 'Z' && !CurrentFolder(components)) return ERROR_PATH_NOT_FOUND;
  } else if (!IsSeparator(rest[0])) {
    if (!CurrentFolder(components)) return ERROR_PATH_NOT_FOUND;
  }
  AppendComponents(rest, components);
  return ERROR_SUCCESS;
}

}  // namespace

int CompareNames(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(Upper(*a));
    unsigned char y = static_cast<unsigned char>(Upper(*b));
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

bool EqualNames(const char* a, const char* b) { return CompareNames(a, b) == 0; }

DWORD ResolvePath(const char* windowsPath, ResolvedPath& out, bool lenient) {
  try {
    char drive = 'Z';
    std::vector<std::string> components;
    DWORD error = SplitWindowsPath(windowsPath, drive, components, out.trailingSeparator);
    if (error != ERROR_SUCCESS) return error;
    for (const std::string& component : components) {
      if (!IsValidName(component)) return ERROR_INVALID_NAME;
    }
    std::string host = DriveFolder(drive);
    FolderStamp folderStamp;  // the folder `host`, as found on the way down
    if (!host.empty()) {
      struct stat info;
      if (stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        folderStamp = StampOf(info);
      } else if (!lenient) {
        return ERROR_PATH_NOT_FOUND;
      }
    }
    out.isRoot = components.empty();
    if (out.isRoot) {
      out.host = host.empty() ? std::string("/") : host;
      out.nameOffset = out.host.size();
      out.literalName.clear();
      out.exists = true;
      return ERROR_SUCCESS;
    }
    bool folderMissing = false;
    for (std::size_t i = 0; i < components.size(); ++i) {
      const std::string& component = components[i];
      bool last = i + 1 == components.size();
      std::string candidate = host + "/" + component;
      struct stat info;
      bool found = !folderMissing && lstat(candidate.c_str(), &info) == 0;
      if (!found && !folderMissing) {
        std::string match;
        if (FindNoCase(host, folderStamp, component, match)) {
          // A name gone since the lookup learnt it stays as spelled.
          std::string other = host + "/" + match;
          if (lstat(other.c_str(), &info) == 0) {
            candidate = std::move(other);
            found = true;
          }
        }
      }
      if (last) {
        out.nameOffset = host.size() + 1;
        out.host = std::move(candidate);
        out.literalName = component;
        out.exists = found;
        if (found) out.info = info;
        out.parent = folderStamp;
        return ERROR_SUCCESS;
      }
      if (found && !S_ISDIR(info.st_mode)) {
        // A link to a folder is a folder.
        found = stat(candidate.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
      }
      if (!found) {
        if (!lenient) return ERROR_PATH_NOT_FOUND;
        folderMissing = true;
      }
      folderStamp = found ? StampOf(info) : FolderStamp();
      host = std::move(candidate);
    }
    return ERROR_SUCCESS;  // not reached: the last component returns above
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

bool StatusOf(const ResolvedPath& path, struct stat& info) {
  if (!path.exists) {
    errno = ENOENT;
    return false;
  }
  // Resolving has the status already, except for a drive's root and what a link leads to.
  if (!path.isRoot && !S_ISLNK(path.info.st_mode)) {
    info = path.info;
    return true;
  }
  return stat(path.host.c_str(), &info) == 0 || lstat(path.host.c_str(), &info) == 0;
}

}  // namespace LinuxPlatform

namespace Platform {

namespace {

bool CopyOut(const std::string& text, char* buffer, std::size_t length) {
  if (text.size() + 1 > length) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

bool HostToWindowsPath(const char* hostPath, char* buffer, std::size_t length) {
  if (hostPath == nullptr || buffer == nullptr || length == 0 || hostPath[0] == '\0') return false;
  try {
    // Host names may hold '\\', which Windows would read as a separator: such paths cannot be mapped.
    if (std::strchr(hostPath, '\\') != nullptr) return false;
    std::vector<std::string> components;
    if (hostPath[0] != '/' && !LinuxPlatform::CurrentFolder(components)) return false;
    LinuxPlatform::AppendHostComponents(hostPath, components);
    std::string text = "Z:";
    for (const std::string& component : components) text += "\\" + component;
    std::size_t n = std::strlen(hostPath);
    if (components.empty() || hostPath[n - 1] == '/') text += '\\';
    return CopyOut(text, buffer, length);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool WindowsToHostPath(const char* windowsPath, char* buffer, std::size_t length) {
  if (windowsPath == nullptr || buffer == nullptr || length == 0) return false;
  try {
    LinuxPlatform::ResolvedPath resolved;
    if (LinuxPlatform::ResolvePath(windowsPath, resolved, true) != ERROR_SUCCESS) return false;
    std::string text = resolved.host;
    if (resolved.trailingSeparator && text.back() != '/') text += '/';
    return CopyOut(text, buffer, length);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace Platform
}  // namespace ORV2
