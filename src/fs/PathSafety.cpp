/*
 * Checks the folders of a path that lie below a trusted prefix. TrustedLength finds where the
 * prefix ends. WalkTrustedFolders then visits each later folder by cutting the path at its
 * separator and asking its attributes; when asked, it makes missing folders and records them in
 * MadeFolders. RemoveMadeFolders undoes those folders, and CheckNoLinkBelow runs a check-only walk
 * on a copy of the path.
 */
#include "fs/PathSafety.h"

#include <cstring>

#include "core/Ascii.h"
#include "core/MemoryBlock.h"
#include "platform/WinApi.h"

namespace ORV2 {

namespace {

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::size_t TrustedLength(const char* trusted, const char* path) {
  if (trusted == nullptr || path == nullptr || trusted[0] == '\0') return 0;
  std::size_t n = 0;
  for (; trusted[n] != '\0'; ++n) {
    // Past the end of path, path[n] is the terminator and stops the match there, so a path shorter
    // than trusted gives 0.
    if (AsciiUpper(trusted[n]) != AsciiUpper(path[n])) return 0;
  }
  // "C:\Apps" is no folder above "C:\AppsData\".
  return IsPathSeparator(trusted[n - 1]) || path[n] == '\0' || IsPathSeparator(path[n]) ? n : 0;
}

bool WalkTrustedFolders(char* path, std::size_t from, bool make, MadeFolders* made, FileCause* cause) {
  *made = MadeFolders();
  std::size_t begin = from;
  for (std::size_t i = from; path[i] != '\0'; ++i) {
    if (!IsPathSeparator(path[i])) continue;
    std::size_t name = begin;
    std::size_t length = i - begin;
    begin = i + 1;
    // Empty names, from doubled separators, are skipped, not refused.
    if (length == 0) continue;
    // The system would resolve them by the text alone, so the folders checked would not be the
    // folders the way passes.
    if (path[name] == '.' && (length == 1 || (length == 2 && path[name + 1] == '.'))) {
      return cause->FailTarget("its way down names \".\" or \"..\", not extracted");
    }
    char separator = path[i];
    path[i] = '\0';
    DWORD attributes = GetFileAttributesA(path);
    DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_SUCCESS;
    bool ok = true;
    bool missing = false;
    // Without make, a missing folder stops the walk with success further below. Any other error
    // fails it.
    if (attributes == INVALID_FILE_ATTRIBUTES && !make) {
      missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
      if (!missing) ok = cause->FailTarget("its folder cannot be examined", error);
    } else if (attributes == INVALID_FILE_ATTRIBUTES) {
      ok = CreateDirectoryA(path, nullptr) != 0;
      if (ok) {
        // Positions are recorded at the separator: first is the outermost folder made, last the
        // deepest.
        if (made->first == 0) made->first = i;
        made->last = i;
      } else {
        cause->FailTarget("its folder cannot be created", GetLastError());
      }
    } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      ok = cause->FailLink("lies below a link or junction in the destination, not extracted", i);
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      ok = cause->FailTarget("its folder cannot be created");
    }
    path[i] = separator;
    if (!ok) return false;
    if (missing) return true;
  }
  return true;
}

void RemoveMadeFolders(char* path, const MadeFolders& made) {
  if (made.first == 0) return;
  // first is at least 1, so end - 1 stays in range. Positions that are not separators, or that
  // follow another separator, are not folder ends and are skipped.
  for (std::size_t end = made.last; end >= made.first; --end) {
    if (!IsPathSeparator(path[end]) || IsPathSeparator(path[end - 1])) continue;
    char separator = path[end];
    path[end] = '\0';
    // The result is ignored; a folder that is no longer empty simply stays.
    RemoveDirectoryA(path);
    path[end] = separator;
  }
}

Result CheckNoLinkBelow(const char* trusted, const char* path, LastName last, FileCause* cause) {
  FileCause unasked;
  // A local cause is used when the caller passes none, so the walk can always report into one.
  if (cause == nullptr) cause = &unasked;
  std::size_t from = TrustedLength(trusted, path);
  if (from == 0) return (cause->FailTarget("does not lie below the trusted folder"), ResultFailed);
  std::size_t length = std::strlen(path);
  // The walk writes terminators into its path, so it runs on a copy and the caller's path stays
  // unchanged.
  MemoryBlock copy(length + 1);
  if (!copy) return (cause->Fail("out of memory"), ResultFailed);
  char* text = reinterpret_cast<char*>(copy.Get());
  std::memcpy(text, path, length + 1);
  MadeFolders made;
  if (!WalkTrustedFolders(text, from, false, &made, cause)) return ResultFailed;
  if (last == LastName::Checked) {
    // A missing last name gives INVALID_FILE_ATTRIBUTES and passes.
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return (cause->FailLink("is a link or junction, not followed", std::strlen(path)), ResultFailed);
    }
  }
  return ResultOk;
}

}  // namespace ORV2
