// Folders: CreateDirectoryA and RemoveDirectoryA.
//
// Where Linux differs: Windows refuses to remove a folder that a process has as its current folder;
// Linux removes it.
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
  return NoThrow<BOOL>(FALSE, [&]() -> BOOL {
    ResolvedPath resolved;
    DWORD error = ResolvePath(name, resolved);
    if (error != ERROR_SUCCESS) return Fail(error);
    if (resolved.isRoot) return Fail(ERROR_ACCESS_DENIED);
    if (!resolved.exists) return Fail(ERROR_FILE_NOT_FOUND);
    const struct stat& info = resolved.info;
    if (!S_ISDIR(info.st_mode)) return Fail(resolved.trailingSeparator ? ERROR_INVALID_NAME : ERROR_DIRECTORY);
    if (rmdir(resolved.host.c_str()) != 0) {
      return Fail(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrorFromErrno(errno));
    }
    NoteFolderChange(resolved.Folder(), resolved.parent, resolved.Name(), nullptr);
    return TRUE;
  });
}
