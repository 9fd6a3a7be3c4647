// Windows' sharing rules among the handles this layer hands out, in every process.
//
// Each handle is one open file description. It marks what it holds and what it denies with shared
// byte-range locks of that description (fcntl F_OFD_SETLK) on bytes far beyond any real file's
// end, one byte per mark. Such locks follow the inode through renames, are seen by every process,
// and vanish when the description is closed or its process dies. A new handle first takes its own
// marks and then looks for conflicting marks of other descriptions (F_OFD_GETLK): of two handles
// that race, at least one sees the other, so two conflicting handles never both succeed (both may
// fail when they race, where Windows would let the first one in).
//
// Where Linux differs: programs that do not go through this layer ignore the marks; a file that is
// readable by nobody but writable by us is opened without marks (locks need a readable
// description); file systems without byte-range locks open every file without marks.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/HoldFile.h"
#include "platform/WinApi.h"
#include "platform/linux/Internal.h"

namespace ORV2 {
namespace LinuxPlatform {

namespace {

constexpr off_t kMarkBase = static_cast<off_t>(0x7FFFFFFFFFFF0000LL);

enum Mark {
  kHoldRead,
  kHoldWrite,
  kHoldDelete,
  kDenyRead,
  kDenyWrite,
  kDenyDelete,
  kLoaded,
  kMarkCount
};

// Calls request(first, count) for each run of neighbouring marks, so that a handle costs a few
// lock calls, not one per mark; false as soon as one call returns false.
template <typename Request>
bool EachRun(const bool marks[kMarkCount], Request request) {
  for (int first = 0; first < kMarkCount; ++first) {
    if (!marks[first]) continue;
    int end = first + 1;
    while (end < kMarkCount && marks[end]) ++end;
    if (!request(first, end - first)) return false;
    first = end;
  }
  return true;
}

struct flock MarkRange(short type, int first, int count) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kMarkBase + first;
  lock.l_len = count;
  return lock;
}

bool TakeMarks(int fd, const bool marks[kMarkCount]) {
  return EachRun(marks, [fd](int first, int count) {
    struct flock lock = MarkRange(F_RDLCK, first, count);
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
  });
}

void ReleaseMarks(int fd) {
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kMarkBase;
  lock.l_len = kMarkCount;
  fcntl(fd, F_OFD_SETLK, &lock);
}

// Whether an open file description other than fd's holds any of the marks.
bool OthersHold(int fd, const bool marks[kMarkCount]) {
  return !EachRun(marks, [fd](int first, int count) {
    struct flock lock = MarkRange(F_WRLCK, first, count);
    return fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type == F_UNLCK;
  });
}

bool OthersHold(int fd, int mark) {
  bool marks[kMarkCount] = {};
  marks[mark] = true;
  return OthersHold(fd, marks);
}

}  // namespace

DWORD TakeShare(int fd, unsigned access, unsigned share, bool loaded) {
  // A handle without read, write or delete access neither meets nor sets sharing rules.
  if (access == 0 && !loaded) return ERROR_SUCCESS;
  bool wanted[kMarkCount] = {};
  wanted[kHoldRead] = (access & kAccessRead) != 0;
  wanted[kHoldWrite] = (access & kAccessWrite) != 0;
  wanted[kHoldDelete] = (access & kAccessDelete) != 0;
  wanted[kDenyRead] = (share & FILE_SHARE_READ) == 0;
  wanted[kDenyWrite] = (share & FILE_SHARE_WRITE) == 0;
  wanted[kDenyDelete] = (share & FILE_SHARE_DELETE) == 0;
  wanted[kLoaded] = loaded;
  // Shared locks never conflict with one another: when they cannot be taken, this description or
  // file system cannot carry marks at all, and the handle goes without them.
  if (!TakeMarks(fd, wanted)) {
    ReleaseMarks(fd);
    return ERROR_SUCCESS;
  }
  // What each wanted mark meets in others.
  bool meets[kMarkCount] = {};
  meets[kDenyRead] = wanted[kHoldRead];
  meets[kDenyWrite] = wanted[kHoldWrite];
  meets[kDenyDelete] = wanted[kHoldDelete];
  meets[kHoldRead] = wanted[kDenyRead];
  meets[kHoldWrite] = wanted[kDenyWrite] || wanted[kLoaded];
  meets[kHoldDelete] = wanted[kDenyDelete];
  meets[kLoaded] = wanted[kHoldWrite];
  if (OthersHold(fd, meets)) {
    ReleaseMarks(fd);
    return ERROR_SHARING_VIOLATION;
  }
  return ERROR_SUCCESS;
}

DWORD TakeDeleteShare(int fd, bool rename) {
  DWORD error = TakeShare(fd, kAccessDelete, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false);
  if (error != ERROR_SUCCESS) return error;
  // A loaded module's file can be renamed but not deleted.
  if (!rename && OthersHold(fd, kLoaded)) {
    ReleaseMarks(fd);
    return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

bool LoadedElsewhere(int fd) { return OthersHold(fd, kLoaded); }

int OpenForShare(const char* host, int flags, unsigned access) {
  int mode = (access & kAccessWrite) != 0 ? O_RDWR : O_RDONLY;
  int fd = open(host, mode | flags | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0 && errno == EACCES && mode == O_RDWR && (access & kAccessRead) == 0) {
    fd = open(host, O_WRONLY | flags | O_CLOEXEC | O_NOCTTY, 0666);
  }
  return fd;
}

}  // namespace LinuxPlatform

namespace Platform {

namespace {
struct LoadedHold {
  int fd;
};
}  // namespace

void* HoldFileLoaded(const char* path) {
  using namespace LinuxPlatform;
  ResolvedPath resolved;
  DWORD error = ResolvePath(path, resolved);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return nullptr;
  }
  if (!resolved.exists) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  // The loader closes its own handle once the image is mapped: what stays is the mapping, which
  // refuses writers (and deletes) but no reader, whatever the reader's share mode. So the hold
  // takes the "loaded" mark alone, without holding read access or denying anything.
  int fd = OpenForShare(resolved.host.c_str(), 0, kAccessRead);
  if (fd < 0) {
    SetLastError(ErrorFromErrno(errno));
    return nullptr;
  }
  error = TakeShare(fd, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true);
  LoadedHold* hold = error == ERROR_SUCCESS ? new (std::nothrow) LoadedHold{fd} : nullptr;
  if (hold == nullptr) {
    close(fd);
    SetLastError(error != ERROR_SUCCESS ? error : ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return hold;
}

void ReleaseLoadedFile(void* token) {
  LoadedHold* hold = static_cast<LoadedHold*>(token);
  if (hold == nullptr) return;
  close(hold->fd);
  delete hold;
}

}  // namespace Platform
}  // namespace ORV2
