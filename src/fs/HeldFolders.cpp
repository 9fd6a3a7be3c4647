/*
 * Keeps a chain of folder handles opened one level at a time below a trusted folder. m_path holds
 * the innermost level's text, and m_end, m_handle and m_identity record each level by index. Hold
 * and HoldChild check the names, then call HoldNamed. HoldNamed cuts m_path at the level's end,
 * makes the folder if asked, opens it, checks it and pushes it. ReleaseInnermost pops a level and
 * cuts m_path back. RemoveFile and RemoveInnermost act only inside the innermost level.
 */
#include "fs/HeldFolders.h"

#include <cstring>

#include "fs/PathSafety.h"
#include "platform/WinApi.h"

namespace ORV2 {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The caller passes length of at least 1, so name[0] exists. "..." and ".x" are ordinary names.
bool IsDotName(const char* name, std::size_t length) {
  return name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.'));
}

// Returns false, so a bool function can end with return Fail(...).
bool Fail(FileCause* cause, const char* why) {
  if (cause != nullptr) cause->FailTarget(why);
  return false;
}

Result Refuse(FileCause* cause, const char* why) {
  Fail(cause, why);
  return ResultFailed;
}

}  // namespace

// Example: with trusted "C:\Data" and folder "C:\Data\A\B\", from is 7 and the separator at 7 is
// skipped, so begin is 8. Then "A" is held with end 9 and "B" with end 11.
Result HeldFolders::Hold(const char* trusted, const char* folder, bool make, FileCause* cause) {
  Release();
  std::size_t from = TrustedLength(trusted, folder);
  if (from == 0) return Refuse(cause, "does not lie below the trusted folder");
  std::size_t length = std::strlen(folder);
  // length + 1 counts the terminator. length is at least from, which is above 0, so folder[length
  // - 1] exists.
  if (length + 1 > kMaxPath || !IsSeparator(folder[length - 1])) {
    return Refuse(cause, "is no folder path the walk can hold");
  }
  std::memcpy(m_path, folder, length + 1);
  m_trusted = from;
  // The trusted folder's own separator, when its text has one, is not a name.
  std::size_t begin = from;
  while (begin < length && IsSeparator(m_path[begin])) ++begin;
  for (std::size_t i = begin; i < length; ++i) {
    if (!IsSeparator(m_path[i])) continue;
    // Two separators in a row give i == begin, an empty name.
    if (i == begin || IsDotName(m_path + begin, i - begin)) {
      return Refuse(cause, "its way down names \".\", \"..\" or an empty folder");
    }
    if (!HoldNamed(i, make, nullptr, cause)) {
      // The path names the innermost folder held.
      m_path[m_depth > 0 ? m_end[m_depth - 1] + 1 : TrustedEnd()] = '\0';
      return ResultFailed;
    }
    begin = i + 1;
  }
  return ResultOk;
}

Result HeldFolders::HoldChild(const char* name, bool make, const FolderIdentity* expected, FileCause* cause) {
  // A colon is refused as well, so the text stays one plain name inside the held folder.
  if (name == nullptr || name[0] == '\0') return Refuse(cause, "names no folder");
  std::size_t length = std::strlen(name);
  for (std::size_t i = 0; i < length; ++i) {
    if (IsSeparator(name[i]) || name[i] == ':') return Refuse(cause, "names more than one folder");
  }
  if (IsDotName(name, length)) return Refuse(cause, "its way down names \".\" or \"..\"");
  std::size_t at = std::strlen(m_path);
  // The + 2 makes room for the appended backslash and the terminator. Example: at 10 with a
  // 3-letter name needs 15, which is within kMaxPath.
  if (at + length + 2 > kMaxPath) return Refuse(cause, "its path is too long");
  std::memcpy(m_path + at, name, length);
  m_path[at + length] = '\\';
  m_path[at + length + 1] = '\0';
  if (!HoldNamed(at + length, make, expected, cause)) {
    // Drops the name again, so m_path still names the innermost folder that is held.
    m_path[at] = '\0';
    return ResultFailed;
  }
  return ResultOk;
}

// end indexes the separator after the new folder's name. The Restore guard puts that separator
// back on every return, so m_path ends with it again.
bool HeldFolders::HoldNamed(std::size_t end, bool make, const FolderIdentity* expected, FileCause* cause) {
  if (m_depth == kMaxDepth) return Fail(cause, "lies too deep for the walk");
  char separator = m_path[end];
  m_path[end] = '\0';
  struct Restore {
    char* at;
    char c;
    ~Restore() { *at = c; }
  } restore{m_path + end, separator};
  // A folder is made only when its name shows nothing. An ERROR_ALREADY_EXISTS means someone else
  // made it first, and the open below still checks whatever is there.
  if (make && GetFileAttributesA(m_path) == INVALID_FILE_ATTRIBUTES && !CreateDirectoryA(m_path, nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    return Fail(cause, "its folder cannot be created");
  }
  // Held without delete sharing: from now on nobody renames the folder or puts anything at its
  // name. A link is opened as itself where the system can, so the check below sees it.
  HANDLE held = CreateFileA(m_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return Fail(cause, missing ? "its folder is missing" : "its folder cannot be held");
  }
  BY_HANDLE_FILE_INFORMATION info;
  // When this fails, ok stays false and the type checks below are skipped. The identity step then
  // fails with "cannot be examined".
  bool ok = GetFileInformationByHandle(held, &info) != FALSE;
  // Asked through the handle, and through the name now that the name cannot change: a system that
  // follows a link in spite of FILE_FLAG_OPEN_REPARSE_POINT (Wine) still shows it by its name.
  DWORD named = ok ? GetFileAttributesA(m_path) : INVALID_FILE_ATTRIBUTES;
  const DWORD kLinkOrFile = FILE_ATTRIBUTE_REPARSE_POINT;
  if (ok && ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (info.dwFileAttributes & kLinkOrFile) != 0 ||
             named == INVALID_FILE_ATTRIBUTES || (named & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
             (named & kLinkOrFile) != 0)) {
    CloseHandle(held);
    return Fail(cause, "lies below a link, junction or file where a folder was expected");
  }
  FolderIdentity identity;
  if (ok) {
    identity.volume = info.dwVolumeSerialNumber;
    identity.indexHigh = info.nFileIndexHigh;
    identity.indexLow = info.nFileIndexLow;
  }
  if (!ok || (expected != nullptr && !(identity == *expected))) {
    CloseHandle(held);
    return Fail(cause, ok ? "its folder is another than the one expected" : "its folder cannot be examined");
  }
  // Only a folder that passed every check takes a level; on each failure path the handle is closed
  // first.
  m_handle[m_depth] = held;
  m_identity[m_depth] = identity;
  m_end[m_depth] = end;
  ++m_depth;
  return true;
}

Result HeldFolders::RemoveFile(const char* name, FileCause* cause) {
  // Files are removed only inside a held folder; with no levels held there is none.
  if (m_depth == 0 || name == nullptr || name[0] == '\0') return Refuse(cause, "names no held folder");
  std::size_t at = std::strlen(m_path);
  std::size_t length = std::strlen(name);
  for (std::size_t i = 0; i < length; ++i) {
    if (IsSeparator(name[i]) || name[i] == ':') return Refuse(cause, "lies outside the held folder");
  }
  if (IsDotName(name, length)) return Refuse(cause, "lies outside the held folder");
  // + 1 counts the terminator. Only the name is appended, and m_path is cut back at at right after
  // the delete.
  if (at + length + 1 > kMaxPath) return Refuse(cause, "its path is too long");
  std::memcpy(m_path + at, name, length + 1);
  // DeleteFileA removes a link itself; a folder it refuses.
  BOOL removed = DeleteFileA(m_path);
  DWORD error = removed ? ERROR_SUCCESS : GetLastError();
  m_path[at] = '\0';
  // A file already gone counts as removed.
  if (removed || error == ERROR_FILE_NOT_FOUND) return ResultOk;
  return Refuse(cause, error == ERROR_SHARING_VIOLATION ? "is held by a running program" : "cannot be removed");
}

Result HeldFolders::RemoveInnermost(FileCause* cause) {
  if (m_depth == 0) return Refuse(cause, "names no held folder");
  FolderIdentity identity = m_identity[m_depth - 1];
  char child[kMaxPath];
  std::size_t end = m_end[m_depth - 1];
  // The copy ends before the separator, so it names the folder itself, as RemoveDirectoryA needs.
  std::memcpy(child, m_path, end);
  child[end] = '\0';
  // The handle must be closed first: it was opened without delete sharing, so removal would fail
  // while it is held.
  ReleaseInnermost();
  // The parent is still held, but a name inside it can change: the folder is asked again.
  HANDLE again = CreateFileA(child, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  BY_HANDLE_FILE_INFORMATION info;
  // The folder is reopened with delete sharing and must carry the same volume and file index as
  // when it was held, and must not be a reparse point.
  bool same = again != INVALID_HANDLE_VALUE && GetFileInformationByHandle(again, &info) &&
              info.dwVolumeSerialNumber == identity.volume && info.nFileIndexHigh == identity.indexHigh &&
              info.nFileIndexLow == identity.indexLow && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  if (again != INVALID_HANDLE_VALUE) CloseHandle(again);
  // It is also asked by name, as HoldNamed does.
  DWORD named = GetFileAttributesA(child);
  if (!same || named == INVALID_FILE_ATTRIBUTES || (named & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return Refuse(cause, "its folder was replaced while it was let go");
  }
  if (!RemoveDirectoryA(child)) {
    return Refuse(cause, GetLastError() == ERROR_DIR_NOT_EMPTY ? "its folder is not empty" : "its folder cannot be removed");
  }
  return ResultOk;
}

void HeldFolders::ReleaseInnermost() {
  // Popping with nothing held does nothing.
  if (m_depth == 0) return;
  --m_depth;
  CloseHandle(m_handle[m_depth]);
  m_handle[m_depth] = nullptr;
  // The path names the folder now innermost (or the trusted one), with its separator.
  m_path[m_depth > 0 ? m_end[m_depth - 1] + 1 : TrustedEnd()] = '\0';
}

// Example: trusted "C:\Data" (7) with path "C:\Data\A\" gives 8, past the separator. Trusted "X:\"
// (3) already ends with one and gives 3.
std::size_t HeldFolders::TrustedEnd() const {
  // The trusted folder's text may end without its separator; the path goes on with one.
  return m_trusted > 0 && !IsSeparator(m_path[m_trusted - 1]) && IsSeparator(m_path[m_trusted]) ? m_trusted + 1
                                                                                                   : m_trusted;
}

void HeldFolders::Release() {
  while (m_depth > 0) ReleaseInnermost();
  m_path[0] = '\0';
  m_trusted = 0;
}

}  // namespace ORV2
