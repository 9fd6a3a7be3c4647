// Folder owners and access lists: the host's owner and permission bits stand for them.
//
// Where Linux differs: there is no access list; a folder's owner is a host user, the superuser (or
// the user the program runs as) standing for the administrators, and restricting a folder sets its
// permission bits, which keep other users to reading and entering it.
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FolderSecurity.h"
#include "platform/WinApi.h"
#include "platform/linux/Internal.h"

namespace ORV2 {
namespace Platform {

FolderOwner GetFolderOwner(const char* path) {
  return LinuxPlatform::NoThrow<FolderOwner>(FolderOwner::Unknown, [&]() -> FolderOwner {
    LinuxPlatform::ResolvedPath resolved;
    if (LinuxPlatform::ResolvePath(path, resolved) != ERROR_SUCCESS) return FolderOwner::Unknown;
    struct stat info;
    if (resolved.isRoot) {
      if (stat(resolved.host.c_str(), &info) != 0) return FolderOwner::Unknown;
    } else if (!resolved.exists) {
      return FolderOwner::Unknown;
    } else {
      info = resolved.info;
    }
    return info.st_uid == 0 || info.st_uid == geteuid() ? FolderOwner::Administrators : FolderOwner::Other;
  });
}

bool RestrictFolderToAdministrators(const char* path) {
  return LinuxPlatform::NoThrow<bool>(false, [&]() -> bool {
    LinuxPlatform::ResolvedPath resolved;
    if (LinuxPlatform::ResolvePath(path, resolved) != ERROR_SUCCESS || !resolved.exists) return false;
    if (!S_ISDIR(resolved.info.st_mode)) return false;
    return chmod(resolved.host.c_str(), 0755) == 0;
  });
}

}  // namespace Platform
}  // namespace ORV2
