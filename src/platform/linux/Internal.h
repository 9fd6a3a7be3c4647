#pragma once
// What the Linux side of the platform layer shares between its own source files. Nothing outside
// src/platform/linux includes this header.

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/IoFailure.h"
#include "platform/WinApi.h"

namespace ORV2 {
namespace LinuxPlatform {

// ---- Failing: each sets the calling thread's last error and returns what its call returns on failure.
inline BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}
inline HANDLE FailHandle(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}
inline DWORD FailWith(DWORD error, DWORD result) {
  SetLastError(error);
  return result;
}

// Runs the body of a call that allocates. No exception leaves the layer: running out of memory
// (std::bad_alloc, or anything else a body throws) sets ERROR_NOT_ENOUGH_MEMORY and gives
// `failed`, what the call returns on failure.
template <typename R, typename Body>
R NoThrow(R failed, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return failed;
  }
}

// ---- The I/O failure hook (platform/IoFailure.h): whether it fails this call; sets the last
// error when it does. A registry call asks RegistryFailure (Registry.cpp), which returns the error.
inline bool FailureDue(ORV2::IoHooks::Call call) {
  uint32_t error = 0;
  if (!ORV2::IoHooks::FailureDue(call, &error)) return false;
  SetLastError(error);
  return true;
}

// ---- Names: Windows separates with either slash and compares ASCII letters upper-cased. (The
// framework folds through core/Ascii.h; this layer lies below core and keeps its own Upper.)
inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }
inline char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// ---- Errors.cpp
// The Windows error for a failed system call's errno. ENOENT is "file not found" when every folder
// above the name exists and "path not found" otherwise, as Windows tells the two apart.
DWORD ErrorFromErrno(int error, bool parentExists = true);

// ---- Handles.cpp
// Every handle the layer hands out (files, searches, registry keys, loaded modules) is a number (a
// multiple of 4, as on Windows, never below 0x1000) looked up in one table, so that a stale or
// made-up handle is found to name nothing instead of being dereferenced, and a handle of one kind
// never names an object of another. The object behind a handle is shared: whoever found it keeps
// it alive until done, whatever a close does meanwhile on another thread, and its destructor lets
// go of what it holds. A new kind of handle is a new HandleKind and an object derived from
// HandleObject.
enum class HandleKind { File, Search, RegistryKey, Module };
struct HandleObject {
  virtual ~HandleObject() = default;
};
using HandleRef = std::shared_ptr<HandleObject>;
// INVALID_HANDLE_VALUE (with the last error set: ERROR_NOT_ENOUGH_MEMORY or
// ERROR_TOO_MANY_OPEN_FILES) when the table cannot grow.
HANDLE AddHandle(HandleKind kind, HandleRef object);
// Null unless a live handle of that kind.
HandleRef FindHandle(HANDLE handle, HandleKind kind);
// Empties the handle's slot; the handle never names anything again.
HandleRef RemoveHandle(HANDLE handle, HandleKind kind);

// ---- FolderIndex.cpp
// A host folder as one stat showed it. The index of a folder's names trusts only the device and
// inode (the kernel's change notices keep it true); the modification time serves callers that
// compare two sightings of one folder.
struct FolderStamp {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec modified = {};

  bool Same(const FolderStamp& other) const {
    return known && other.known && device == other.device && inode == other.inode &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};
FolderStamp StampOf(const struct stat& info);

// Finds `name` in host folder `folder` ("" is "/") without regard to ASCII case; of several such
// names, the first in listing order. `stamp` is the folder as the caller last saw it (an unknown
// stamp is taken here). False when the folder cannot be read or holds no such name.
bool FindNoCase(const std::string& folder, const FolderStamp& stamp, const std::string& name, std::string& found);

// Tells the lookup that this layer removed and/or added a name (as spelled on disk; null for none)
// in `folder`, which it saw as `before` ahead of the change. Never throws. (The index learns of
// every change from the kernel's notices, so this is a place to hook a cheaper path, not a need.)
void NoteFolderChange(const std::string& folder, const FolderStamp& before, const char* removed,
                      const char* added) noexcept;

// ---- Modules.cpp
// The Windows path of a module that LoadLibraryA loaded; false for any other handle.
bool LoadedModulePath(HMODULE module, std::string& windowsPath);

// ---- Paths.cpp
// The host folder under which each drive letter but Z: is a folder ("c" for C:), without a
// trailing '/' ("/" for the host's root).
std::string DriveRoot();

// A Windows path mapped to the host.
struct ResolvedPath {
  std::string host;         // the host path; the last component as found on disk when it exists
  std::string literalName;  // the last component as the caller spelled it ("" for a drive root)
  std::size_t nameOffset = 0;  // where the last component starts in host
  bool exists = false;         // the last component exists (as a file, folder or link)
  bool isRoot = false;         // the path names a drive's root
  bool trailingSeparator = false;
  struct stat info = {};  // the last component's own status (not following a link), when it exists
  FolderStamp parent;     // the folder that holds the last component, as resolving saw it

  // The host folder that holds the last component ("" for "/").
  std::string Folder() const { return host.substr(0, nameOffset > 0 ? nameOffset - 1 : 0); }
  const char* Name() const { return host.c_str() + nameOffset; }
};

// Maps a Windows path: ERROR_SUCCESS, or ERROR_PATH_NOT_FOUND when a folder above the last component
// (or the drive) is missing, ERROR_INVALID_NAME for characters Windows refuses in names, ...
// With `lenient`, missing folders are kept as spelled instead of failing.
DWORD ResolvePath(const char* windowsPath, ResolvedPath& out, bool lenient = false);
// The status of what a resolved path names, following a link (a dangling link's own status); false
// with errno when it does not exist.
bool StatusOf(const ResolvedPath& path, struct stat& info);

// Host path helpers: components of a host path ("." and ".." resolved on the text), and of the
// process's current folder.
void AppendHostComponents(const char* hostPath, std::vector<std::string>& components);
bool CurrentFolder(std::vector<std::string>& components);

// The ordering of names in a folder listing: ASCII letters compared upper-cased, bytes otherwise.
int CompareNames(const char* a, const char* b);
// Case-insensitive (ASCII) equality of two names.
bool EqualNames(const char* a, const char* b);

// ---- Listing.cpp
// The attributes that listings and GetFileAttributesA report for an entry named `name`: names that
// begin with '.' are hidden (as Wine shows them), folders are folders, other entries archive; a
// file without its owner's write permission is read-only.
DWORD AttributesOf(const char* name, bool isFolder, bool writable);
// A host time as a FILETIME (100-nanosecond ticks since 1601).
FILETIME FileTimeOf(const struct timespec& time);
// The attributes of a symbolic link, given those of what it leads to: a reparse point, as Wine
// reports links, so that callers who must not follow one can tell.
DWORD LinkAttributes(DWORD attributes);

// ---- Sharing.cpp
// Access as the sharing rules see it.
constexpr unsigned kAccessRead = 1;
constexpr unsigned kAccessWrite = 2;
constexpr unsigned kAccessDelete = 4;

// Takes, for a new handle on the open file description fd, the marks "holds access" and "denies
// what share leaves out" (and "loaded"), and checks them against every other handle on the same
// file, in any process. ERROR_SUCCESS, or ERROR_SHARING_VIOLATION with nothing taken.
DWORD TakeShare(int fd, unsigned access, unsigned share, bool loaded);
// The checks of a delete (loaded files: ERROR_ACCESS_DENIED) or a rename (loaded files allowed)
// against other handles; fd is an open file description of the file, kept open during the operation.
DWORD TakeDeleteShare(int fd, bool rename);
// Whether another handle holds the file as a loaded module (which refuses its deletion).
bool LoadedElsewhere(int fd);
// Opens a host path so that sharing marks can be taken on it: read and write when asked for writing,
// read otherwise. -1 with errno on failure.
int OpenForShare(const char* host, int flags, unsigned access);

// ---- RestartRemovals.cpp
// MoveFileExA with MOVEFILE_DELAY_UNTIL_REBOOT: adds the move (replacement null or empty: the
// removal) to the list a restart carries out.
BOOL ScheduleAtRestart(LPCSTR existing, LPCSTR replacement, DWORD flags);

// ---- ShellFolders.cpp
// The Windows path of a folder of the user's profile, "C:\users\NAME" followed by `below` ("" or
// "\AppData\Local" ...), without a trailing separator; every folder on the way is created. The
// Windows error when a folder cannot be made.
DWORD ProfileFolder(const char* below, std::string& windowsPath);

}  // namespace LinuxPlatform
}  // namespace ORV2
