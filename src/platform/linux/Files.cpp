// Files: CreateFileA and the handle operations, deleting, moving and attributes.
//
// Where Linux differs: Windows keeps the name of a deleted file that others still hold open (with
// FILE_SHARE_DELETE) until the last handle closes ("delete pending"); here the name is gone at once.
// Windows refuses to rename a folder while files inside it are open; here such folders move.
// Moving a file to another drive fails with ERROR_NOT_SAME_DEVICE when the two drives are on
// different host file systems, where Windows would copy it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "platform/IoFailure.h"
#include "platform/WinApi.h"
#include "platform/linux/Internal.h"

using namespace ORV2::LinuxPlatform;

namespace {

struct FileObject : HandleObject {
  FileObject(int descriptor, unsigned rights) : fd(descriptor), access(rights) {}
  ~FileObject() override {
    DeleteNow();
    close(fd);
  }
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;

  // FILE_FLAG_DELETE_ON_CLOSE: removes the entry at the name it was opened by, while its sharing
  // marks are still held, when that name still names the file, link or folder opened.
  void DeleteNow() noexcept {
    if (deletePath.empty()) return;
    struct stat now;
    if (lstat(deletePath.c_str(), &now) != 0 || now.st_dev != opened.st_dev || now.st_ino != opened.st_ino) return;
    int removed = S_ISDIR(now.st_mode) ? rmdir(deletePath.c_str()) : unlink(deletePath.c_str());
    if (removed != 0) return;
    std::size_t slash = deletePath.rfind('/');
    NoteFolderChange(deletePath.substr(0, slash == std::string::npos ? 0 : slash), FolderStamp(),
                     deletePath.c_str() + (slash == std::string::npos ? 0 : slash + 1), nullptr);
  }

  int fd;
  unsigned access;
  std::string deletePath;  // with FILE_FLAG_DELETE_ON_CLOSE: the host path opened
  struct stat opened = {};  // what the handle is open on, as it was opened (not following a link)
};

std::shared_ptr<FileObject> LookUp(HANDLE file) {
  std::shared_ptr<FileObject> object = std::static_pointer_cast<FileObject>(FindHandle(file, HandleKind::File));
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

// A file that CreateFileA made: removed again unless the call succeeds, so that a failed call
// leaves no file of its own behind.
class CreatedFile {
 public:
  explicit CreatedFile(const ResolvedPath& path) : m_path(path) {}
  ~CreatedFile() {
    if (!m_made || m_kept) return;
    if (unlink(m_path.host.c_str()) == 0) NoteFolderChange(m_path.Folder(), FolderStamp(), m_path.Name(), nullptr);
  }
  CreatedFile(const CreatedFile&) = delete;
  CreatedFile& operator=(const CreatedFile&) = delete;

  void Made() { m_made = true; }
  bool WasMade() const { return m_made; }
  void Keep() { m_kept = true; }

 private:
  const ResolvedPath& m_path;
  bool m_made = false;
  bool m_kept = false;
};

unsigned AccessOf(DWORD desired) {
  unsigned access = 0;
  if ((desired & (GENERIC_READ | GENERIC_ALL)) != 0) access |= kAccessRead;
  if ((desired & (GENERIC_WRITE | GENERIC_ALL)) != 0) access |= kAccessWrite;
  // All access is also the right to delete, which others must share.
  if ((desired & (GENERIC_ALL | DELETE)) != 0) access |= kAccessDelete;
  return access;
}

// What FILE_FLAG_DELETE_ON_CLOSE asks before the handle is handed out: delete access, and an entry
// that DeleteFileA or RemoveDirectoryA would not refuse for what it is (read-only, loaded).
DWORD CheckDeleteOnClose(int fd, unsigned access, const struct stat& info) {
  if ((access & kAccessDelete) == 0) return ERROR_INVALID_PARAMETER;
  if (S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0) return ERROR_ACCESS_DENIED;
  if (S_ISREG(info.st_mode) && LoadedElsewhere(fd)) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

// Hands out the handle for object, marked to delete what it is open on when flags ask for it.
HANDLE AddFileHandle(std::shared_ptr<FileObject> object, const ResolvedPath& resolved, DWORD flags) {
  if ((flags & FILE_FLAG_DELETE_ON_CLOSE) != 0) {
    if (fstat(object->fd, &object->opened) != 0) return FailHandle(ErrorFromErrno(errno));
    object->deletePath = resolved.host;
  }
  return AddHandle(HandleKind::File, std::move(object));
}

// The end of opening a link or a folder: the delete access FILE_FLAG_DELETE_ON_CLOSE needs, the
// injected failure, then the handle, with the error code CreateFileA leaves on success.
HANDLE HandOut(std::shared_ptr<FileObject> object, const ResolvedPath& resolved, unsigned access, DWORD disposition,
               DWORD flags, bool inject, uint32_t injected) {
  if ((flags & FILE_FLAG_DELETE_ON_CLOSE) != 0 && (access & kAccessDelete) == 0) {
    return FailHandle(ERROR_INVALID_PARAMETER);
  }
  if (inject) return FailHandle(injected);
  HANDLE handle = AddFileHandle(std::move(object), resolved, flags);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  SetLastError(disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

// A link opened as itself (FILE_FLAG_OPEN_REPARSE_POINT): a descriptor that names the link, to ask
// about it or delete it; it carries no sharing marks (the host keeps none on a link).
HANDLE OpenLinkImp(const ResolvedPath& resolved, unsigned access, DWORD disposition, DWORD flags, bool inject,
                   uint32_t injected) {
  if (disposition == CREATE_NEW) return FailHandle(ERROR_FILE_EXISTS);
  if (disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS) return FailHandle(ERROR_ACCESS_DENIED);
  int fd = open(resolved.host.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return FailHandle(ErrorFromErrno(errno));
  std::shared_ptr<FileObject> object = NoThrow<std::shared_ptr<FileObject>>(
      nullptr, [&] { return std::make_shared<FileObject>(fd, access & ~(kAccessRead | kAccessWrite)); });
  if (!object) {
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  return HandOut(std::move(object), resolved, access, disposition, flags, inject, injected);
}

bool IsWritable(const struct stat& info) { return (info.st_mode & S_IWUSR) != 0; }

// A folder opened with FILE_FLAG_BACKUP_SEMANTICS: a handle to hold it and ask what it is, which
// takes sharing marks as a file's handle does.
HANDLE OpenFolderImp(const ResolvedPath& resolved, unsigned access, DWORD share, DWORD disposition, DWORD flags,
                     bool inject, uint32_t injected) {
  if (disposition == CREATE_NEW) return FailHandle(ERROR_FILE_EXISTS);
  if (disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS) return FailHandle(ERROR_ACCESS_DENIED);
  int noFollow = (flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0 ? O_NOFOLLOW : 0;
  int fd = open(resolved.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | noFollow);
  if (fd < 0) return FailHandle(ErrorFromErrno(errno));
  std::shared_ptr<FileObject> object;
  try {
    object = std::make_shared<FileObject>(fd, access);
  } catch (const std::bad_alloc&) {
    close(fd);
    return FailHandle(ERROR_NOT_ENOUGH_MEMORY);
  }
  DWORD error = TakeShare(fd, access, share, false);
  if (error != ERROR_SUCCESS) return FailHandle(error);
  return HandOut(std::move(object), resolved, access, disposition, flags, inject, injected);
}

HANDLE CreateFileImp(LPCSTR name, DWORD desired, DWORD share, DWORD disposition, DWORD flags) {
  // The hook's failure is handed out where a late failure of the real call would be: after the
  // file is made and its sharing marks taken, before anything of an existing file changes. A call
  // that fails by itself before that point gives its own error.
  uint32_t injected = 0;
  bool inject = ORV2::IoHooks::FailureDue(ORV2::IoHooks::CallCreateFile, &injected);
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) return FailHandle(ERROR_INVALID_PARAMETER);
  unsigned access = AccessOf(desired);
  ResolvedPath resolved;
  DWORD error = ResolvePath(name, resolved);
  if (error != ERROR_SUCCESS) return FailHandle(error);
  struct stat info;
  bool asLink = (flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
  if (asLink && !resolved.isRoot && resolved.exists && S_ISLNK(resolved.info.st_mode)) {
    return OpenLinkImp(resolved, access, disposition, flags, inject, injected);
  }
  bool isFolder = resolved.isRoot || (StatusOf(resolved, info) && S_ISDIR(info.st_mode));
  // A folder is not opened as a file: only with FILE_FLAG_BACKUP_SEMANTICS, as on Windows.
  if (isFolder && (flags & FILE_FLAG_BACKUP_SEMANTICS) != 0) {
    return OpenFolderImp(resolved, access, share, disposition, flags, inject, injected);
  }
  if (isFolder) return FailHandle(disposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
  // A file's name does not end in a separator.
  if (resolved.trailingSeparator) return FailHandle(ERROR_INVALID_NAME);

  bool mayCreate = disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
  CreatedFile made(resolved);  // declared before the descriptor, so the file is closed before it goes
  int fd = -1;
  // A link put at the name after it was resolved is not followed either.
  int noFollow = asLink ? O_NOFOLLOW : 0;
  if (mayCreate) {
    fd = OpenForShare(resolved.host.c_str(), O_CREAT | O_EXCL | noFollow, access);
    if (fd >= 0) {
      made.Made();
      NoteFolderChange(resolved.Folder(), resolved.parent, nullptr, resolved.Name());
    }
    if (fd < 0 && (errno != EEXIST || disposition == CREATE_NEW)) {
      return FailHandle(errno == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(errno));
    }
  }
  bool created = made.WasMade();
  if (fd < 0) {
    fd = OpenForShare(resolved.host.c_str(), noFollow, access);
    if (fd < 0) return FailHandle(errno == ELOOP ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno));
  }
  // From here the object owns the descriptor and closes it on every way out.
  std::shared_ptr<FileObject> object = NoThrow<std::shared_ptr<FileObject>>(
      nullptr, [&] { return std::make_shared<FileObject>(fd, access); });
  if (!object) {
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) return FailHandle(ERROR_ACCESS_DENIED);
  // The read-only attribute refuses writers, also to a root user whom the host would let in.
  if (!created && (access & kAccessWrite) != 0 && !IsWritable(info)) return FailHandle(ERROR_ACCESS_DENIED);
  error = TakeShare(fd, access, share, false);
  if (error != ERROR_SUCCESS) return FailHandle(error);
  if ((flags & FILE_FLAG_DELETE_ON_CLOSE) != 0) {
    error = CheckDeleteOnClose(fd, access, info);
    if (error != ERROR_SUCCESS) return FailHandle(error);
  }
  if (inject) return FailHandle(injected);
  // Shortening comes after the sharing check, so a refused open leaves the file as it was.
  bool truncate = !created && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
  if (truncate && ftruncate(fd, 0) != 0) return FailHandle(ErrorFromErrno(errno));
  HANDLE handle = AddFileHandle(std::move(object), resolved, flags);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  made.Keep();
  bool existed = !created && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

}  // namespace

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags,
                   HANDLE) {
  return NoThrow<HANDLE>(INVALID_HANDLE_VALUE, [&]() -> HANDLE {
    return CreateFileImp(name, access, share, disposition, flags);
  });
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped) {
  if (read != nullptr) *read = 0;
  if (FailureDue(ORV2::IoHooks::CallRead)) return FALSE;
  std::shared_ptr<FileObject> object = LookUp(file);
  if (!object) return FALSE;
  if (overlapped != nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if ((object->access & kAccessRead) == 0) return Fail(ERROR_ACCESS_DENIED);
  if (buffer == nullptr && toRead != 0) return Fail(ERROR_NOACCESS);
  DWORD total = 0;
  while (total < toRead) {
    ssize_t n = ::read(object->fd, static_cast<char*>(buffer) + total, toRead - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (read != nullptr) *read = total;
      return Fail(errno == EIO ? ERROR_READ_FAULT : ErrorFromErrno(errno));
    }
    if (n == 0) break;  // end of file
    total += static_cast<DWORD>(n);
  }
  if (read != nullptr) *read = total;
  return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped) {
  if (written != nullptr) *written = 0;
  if (FailureDue(ORV2::IoHooks::CallWrite)) return FALSE;
  std::shared_ptr<FileObject> object = LookUp(file);
  if (!object) return FALSE;
  if (overlapped != nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if ((object->access & kAccessWrite) == 0) return Fail(ERROR_ACCESS_DENIED);
  if (buffer == nullptr && toWrite != 0) return Fail(ERROR_NOACCESS);
  DWORD total = 0;
  while (total < toWrite) {
    ssize_t n = ::write(object->fd, static_cast<const char*>(buffer) + total, toWrite - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (written != nullptr) *written = total;
      return Fail(errno == EIO ? ERROR_WRITE_FAULT : ErrorFromErrno(errno));
    }
    if (n == 0) {
      if (written != nullptr) *written = total;
      return Fail(ERROR_DISK_FULL);
    }
    total += static_cast<DWORD>(n);
  }
  if (written != nullptr) *written = total;
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
  if (FailureDue(ORV2::IoHooks::CallSetPointer)) return INVALID_SET_FILE_POINTER;
  std::shared_ptr<FileObject> object = LookUp(file);
  if (!object) return INVALID_SET_FILE_POINTER;
  int64_t base = 0;
  if (method == FILE_CURRENT) {
    off_t current = lseek(object->fd, 0, SEEK_CUR);
    if (current < 0) return FailWith(ErrorFromErrno(errno), INVALID_SET_FILE_POINTER);
    base = current;
  } else if (method == FILE_END) {
    struct stat info;
    if (fstat(object->fd, &info) != 0) return FailWith(ErrorFromErrno(errno), INVALID_SET_FILE_POINTER);
    base = info.st_size;
  } else if (method != FILE_BEGIN) {
    return FailWith(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
  }
  // Without a high part the distance is a signed 32-bit number; with one, the two make a signed 64-bit one.
  int64_t move = distance;
  if (distanceHigh != nullptr) {
    move = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                static_cast<uint32_t>(distance));
  }
  if (move > 0 && base > INT64_MAX - move) return FailWith(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
  int64_t target = base + move;
  if (target < 0) return FailWith(ERROR_NEGATIVE_SEEK, INVALID_SET_FILE_POINTER);
  // A caller without a high part could not tell a position from 4 GiB up from its low 32 bits, so
  // Windows refuses such a move and leaves the position (Wine moves and returns the low part).
  if (distanceHigh == nullptr && target > static_cast<int64_t>(UINT32_MAX)) {
    return FailWith(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
  }
  if (lseek(object->fd, static_cast<off_t>(target), SEEK_SET) < 0) {
    return FailWith(ErrorFromErrno(errno), INVALID_SET_FILE_POINTER);
  }
  if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(target);
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  std::shared_ptr<FileObject> object = LookUp(file);
  if (!object) return INVALID_FILE_SIZE;
  struct stat info;
  if (fstat(object->fd, &info) != 0) return FailWith(ErrorFromErrno(errno), INVALID_FILE_SIZE);
  uint64_t size = static_cast<uint64_t>(info.st_size);
  if (sizeHigh != nullptr) *sizeHigh = static_cast<DWORD>(size >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

DWORD GetFileType(HANDLE file) {
  std::shared_ptr<FileObject> object = LookUp(file);
  if (!object) return FILE_TYPE_UNKNOWN;
  struct stat info;
  if (fstat(object->fd, &info) != 0) return FailWith(ErrorFromErrno(errno), static_cast<DWORD>(FILE_TYPE_UNKNOWN));
  SetLastError(ERROR_SUCCESS);
  if (S_ISREG(info.st_mode)) return FILE_TYPE_DISK;
  if (S_ISCHR(info.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return FILE_TYPE_PIPE;
  return FILE_TYPE_UNKNOWN;
}

BOOL SetEndOfFile(HANDLE file) {
  if (FailureDue(ORV2::IoHooks::CallSetEnd)) return FALSE;
  std::shared_ptr<FileObject> object = LookUp(file);
  if (!object) return FALSE;
  if ((object->access & kAccessWrite) == 0) return Fail(ERROR_ACCESS_DENIED);
  off_t position = lseek(object->fd, 0, SEEK_CUR);
  if (position < 0 || ftruncate(object->fd, position) != 0) return Fail(ErrorFromErrno(errno));
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
  std::shared_ptr<FileObject> object = LookUp(file);
  if (!object) return FALSE;
  // Windows refuses a handle without write access; the data of a regular file is what counts.
  if ((object->access & kAccessWrite) == 0) return Fail(ERROR_ACCESS_DENIED);
  while (fdatasync(object->fd) != 0) {
    if (errno != EINTR) return Fail(errno == EIO ? ERROR_WRITE_FAULT : ErrorFromErrno(errno));
  }
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  // The descriptor closes when the last call still using the handle's object is done.
  if (!RemoveHandle(handle, HandleKind::File)) return Fail(ERROR_INVALID_HANDLE);
  return TRUE;
}

namespace {

// Opens an existing file or folder so that a delete or rename can take its sharing marks; -1 when
// there is nothing to mark (links, devices, files this process may not open).
int OpenToMark(const ResolvedPath& resolved, const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return open(resolved.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (!S_ISREG(info.st_mode)) return -1;
  return open(resolved.host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

BOOL DeleteFileImp(LPCSTR name) {
  ResolvedPath resolved;
  DWORD error = ResolvePath(name, resolved);
  if (error != ERROR_SUCCESS) return Fail(error);
  if (resolved.isRoot) return Fail(ERROR_ACCESS_DENIED);
  if (!resolved.exists) return Fail(ERROR_FILE_NOT_FOUND);
  const struct stat& info = resolved.info;
  if (S_ISDIR(info.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (resolved.trailingSeparator) return Fail(ERROR_INVALID_NAME);
  if (S_ISREG(info.st_mode) && !IsWritable(info)) return Fail(ERROR_ACCESS_DENIED);
  int fd = OpenToMark(resolved, info);
  if (fd >= 0) {
    error = TakeDeleteShare(fd, false);
    if (error != ERROR_SUCCESS) {
      close(fd);
      return Fail(error);
    }
  }
  int result = unlink(resolved.host.c_str());
  int saved = errno;
  if (fd >= 0) close(fd);
  if (result != 0) return Fail(ErrorFromErrno(saved));
  NoteFolderChange(resolved.Folder(), resolved.parent, resolved.Name(), nullptr);
  return TRUE;
}

// With `replace`, an existing file at the new name is replaced in one step (MoveFileExA with
// MOVEFILE_REPLACE_EXISTING): it must be one that DeleteFileA could delete, so a loaded file, a
// read-only one, a folder, or one that a handle holds without delete sharing refuses.
BOOL MoveFileImp(LPCSTR existing, LPCSTR replacement, bool replace) {
  ResolvedPath source;
  DWORD error = ResolvePath(existing, source);
  if (error != ERROR_SUCCESS) return Fail(error);
  if (source.isRoot) return Fail(ERROR_ACCESS_DENIED);
  if (!source.exists) return Fail(ERROR_FILE_NOT_FOUND);
  const struct stat& sourceInfo = source.info;
  ResolvedPath target;
  error = ResolvePath(replacement, target);
  if (error != ERROR_SUCCESS) return Fail(error);
  if (target.isRoot) return Fail(ERROR_ACCESS_DENIED);
  std::string to = target.host;
  int replaced = -1;  // the replaced file, open while its delete marks are checked
  bool isReplacing = replace && target.exists &&
                     !(target.info.st_dev == sourceInfo.st_dev && target.info.st_ino == sourceInfo.st_ino);
  if (isReplacing) {
    const struct stat& old = target.info;
    // Only a file or a link is replaced: Windows folders hold no device nodes, pipes or sockets,
    // and a file must never take the place of one.
    if (!(S_ISREG(old.st_mode) || S_ISLNK(old.st_mode)) || (S_ISREG(old.st_mode) && !IsWritable(old))) {
      return Fail(ERROR_ACCESS_DENIED);
    }
    replaced = OpenToMark(target, old);
    if (replaced >= 0) {
      error = TakeDeleteShare(replaced, false);
      if (error != ERROR_SUCCESS) {
        close(replaced);
        return Fail(error);
      }
    }
  } else if (target.exists) {
    // The same name in another letter case: a change of case, which Windows allows. The same file
    // under another name (a hard link) is another entry, and the host would rename it onto itself
    // by doing nothing.
    bool same = target.info.st_dev == sourceInfo.st_dev && target.info.st_ino == sourceInfo.st_ino &&
                target.Folder() == source.Folder() && EqualNames(target.literalName.c_str(), source.Name());
    std::string spelled = target.host.substr(0, target.nameOffset) + target.literalName;
    if (!same || spelled == source.host) return Fail(ERROR_ALREADY_EXISTS);
    to = spelled;
  }
  int fd = OpenToMark(source, sourceInfo);
  if (fd >= 0) {
    error = TakeDeleteShare(fd, true);
    if (error != ERROR_SUCCESS) {
      close(fd);
      if (replaced >= 0) close(replaced);
      return Fail(error);
    }
  }
  bool caseChange = target.exists && !isReplacing;
  int result = caseChange || isReplacing ? rename(source.host.c_str(), to.c_str())
                          : renameat2(AT_FDCWD, source.host.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (result != 0 && errno == EINVAL && !caseChange && !isReplacing) {
    // A file system without the no-replace rename: test, then rename.
    struct stat targetInfo;
    if (lstat(to.c_str(), &targetInfo) == 0) {
      errno = EEXIST;
    } else {
      result = rename(source.host.c_str(), to.c_str());
    }
  }
  int saved = errno;
  if (fd >= 0) close(fd);
  if (replaced >= 0) close(replaced);
  if (result != 0) return Fail(saved == EEXIST || saved == ENOTEMPTY ? ERROR_ALREADY_EXISTS : ErrorFromErrno(saved));
  // A replaced name was in its folder before and stays.
  const char* newName = isReplacing ? nullptr : to.c_str() + target.nameOffset;
  std::string from = source.Folder();
  if (from == target.Folder()) {
    // Both stamps were taken before the change; they differ when the folder changed in between.
    NoteFolderChange(from, source.parent.Same(target.parent) ? source.parent : FolderStamp(), source.Name(), newName);
  } else {
    NoteFolderChange(from, source.parent, source.Name(), nullptr);
    NoteFolderChange(target.Folder(), target.parent, nullptr, newName);
  }
  return TRUE;
}

}  // namespace

BOOL DeleteFileA(LPCSTR name) {
  if (FailureDue(ORV2::IoHooks::CallDelete)) return FALSE;
  return NoThrow<BOOL>(FALSE, [&]() -> BOOL {
    return DeleteFileImp(name);
  });
}

BOOL MoveFileA(LPCSTR existing, LPCSTR replacement) {
  if (FailureDue(ORV2::IoHooks::CallMove)) return FALSE;
  return NoThrow<BOOL>(FALSE, [&]() -> BOOL {
    return MoveFileImp(existing, replacement, false);
  });
}

BOOL MoveFileExA(LPCSTR existing, LPCSTR replacement, DWORD flags) {
  // Replacing and putting off until the restart are offered; copying across drives is not.
  if ((flags & ~static_cast<DWORD>(MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT)) != 0) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (FailureDue(ORV2::IoHooks::CallMove)) return FALSE;
  return NoThrow<BOOL>(FALSE, [&]() -> BOOL {
    if ((flags & MOVEFILE_DELAY_UNTIL_REBOOT) != 0) return ScheduleAtRestart(existing, replacement, flags);
    return MoveFileImp(existing, replacement, (flags & MOVEFILE_REPLACE_EXISTING) != 0);
  });
}

DWORD GetFileAttributesA(LPCSTR name) {
  return NoThrow<DWORD>(INVALID_FILE_ATTRIBUTES, [&]() -> DWORD {
    ResolvedPath resolved;
    DWORD error = ResolvePath(name, resolved);
    if (error != ERROR_SUCCESS) return FailWith(error, INVALID_FILE_ATTRIBUTES);
    if (resolved.isRoot) return FILE_ATTRIBUTE_DIRECTORY;
    struct stat info;
    if (!resolved.exists) return FailWith(ERROR_FILE_NOT_FOUND, INVALID_FILE_ATTRIBUTES);
    if (!StatusOf(resolved, info)) return FailWith(ErrorFromErrno(errno), INVALID_FILE_ATTRIBUTES);
    if (resolved.trailingSeparator && !S_ISDIR(info.st_mode)) return FailWith(ERROR_PATH_NOT_FOUND, INVALID_FILE_ATTRIBUTES);
    DWORD attributes = AttributesOf(resolved.host.c_str() + resolved.nameOffset, S_ISDIR(info.st_mode), IsWritable(info));
    return S_ISLNK(resolved.info.st_mode) ? LinkAttributes(attributes) : attributes;
  });
}

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
  std::shared_ptr<FileObject> object = LookUp(file);
  if (!object) return FALSE;
  if (info == nullptr) return Fail(ERROR_NOACCESS);
  struct stat status;
  if (fstat(object->fd, &status) != 0) return Fail(ErrorFromErrno(errno));
  bool isFolder = S_ISDIR(status.st_mode);
  info->dwFileAttributes =
      isFolder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE | (IsWritable(status) ? 0u : FILE_ATTRIBUTE_READONLY);
  // A link opened as itself (FILE_FLAG_OPEN_REPARSE_POINT).
  if (S_ISLNK(status.st_mode)) info->dwFileAttributes = LinkAttributes(FILE_ATTRIBUTE_ARCHIVE);
  info->ftCreationTime = FileTimeOf(status.st_mtim);
  info->ftLastAccessTime = FileTimeOf(status.st_atim);
  info->ftLastWriteTime = FileTimeOf(status.st_mtim);
  // The device folded to the 32 bits a volume serial number has; the inode whole.
  uint64_t device = static_cast<uint64_t>(status.st_dev);
  info->dwVolumeSerialNumber = static_cast<DWORD>(device ^ (device >> 32));
  uint64_t size = isFolder ? 0 : static_cast<uint64_t>(status.st_size);
  info->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  info->nFileSizeLow = static_cast<DWORD>(size);
  info->nNumberOfLinks = static_cast<DWORD>(status.st_nlink);
  uint64_t inode = static_cast<uint64_t>(status.st_ino);
  info->nFileIndexHigh = static_cast<DWORD>(inode >> 32);
  info->nFileIndexLow = static_cast<DWORD>(inode);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
