// Folders: CreateDirectoryA and RemoveDirectoryA.
//
// A folder held without delete sharing (CreateFileA with FILE_FLAG_BACKUP_SEMANTICS) can be
// neither removed nor renamed through the layer.
//
// Where Linux differs: Windows refuses to remove a folder that a process has as its current folder;
// Linux removes it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/IoFailure.h"
#include "platform/WinApi.h"
#include "platform/linux/Internal.h"

using namespace ORV2::LinuxPlatform;

BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES) {
  uint32_t injected = 0;
  if (ORV2::IoHooks::FailureDue(ORV2::IoHooks::CallCreateFolder, &injected)) return Fail(injected);
  return NoThrow<BOOL>(FALSE, [&]() -> BOOL {
    ResolvedPath resolved;
    DWORD error = ResolvePath(name, resolved);
    if (error != ERROR_SUCCESS) return Fail(error);
    if (resolved.isRoot) return Fail(ERROR_ALREADY_EXISTS);
    // Any entry of that name, in any letter case, is in the way.
    if (resolved.exists) return Fail(ERROR_ALREADY_EXISTS);
    if (mkdir(resolved.host.c_str(), 0777) != 0) return Fail(ErrorFromErrno(errno, false));
    NoteFolderChange(resolved.Folder(), resolved.parent, nullptr, resolved.Name());
    return TRUE;
  });
}

BOOL RemoveDirectoryA(LPCSTR name) {
  if (FailureDue(ORV2::IoHooks::CallRemoveFolder)) return FALSE;
  return NoThrow<BOOL>(FALSE, [&]() -> BOOL {
    ResolvedPath resolved;
    DWORD error = ResolvePath(name, resolved);
    if (error != ERROR_SUCCESS) return Fail(error);
    if (resolved.isRoot) return Fail(ERROR_ACCESS_DENIED);
    if (!resolved.exists) return Fail(ERROR_FILE_NOT_FOUND);
    const struct stat& info = resolved.info;
    if (!S_ISDIR(info.st_mode)) return Fail(resolved.trailingSeparator ? ERROR_INVALID_NAME : ERROR_DIRECTORY);
    // A folder that a handle holds without delete sharing stays, as on Windows.
    int fd = open(resolved.host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      error = TakeDeleteShare(fd, false);
      if (error != ERROR_SUCCESS) {
        close(fd);
        return Fail(error);
      }
    }
    int removed = rmdir(resolved.host.c_str());
    int saved = errno;
    if (fd >= 0) close(fd);
    if (removed != 0) {
      return Fail(saved == ENOTEMPTY || saved == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrorFromErrno(saved));
    }
    NoteFolderChange(resolved.Folder(), resolved.parent, resolved.Name(), nullptr);
    return TRUE;
  });
}
