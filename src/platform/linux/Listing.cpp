// Folder listings: FindFirstFileA, FindNextFileA and FindClose.
//
// A search takes its entries when it starts and hands them out in the order NTFS keeps them: "."
// and ".." first (a drive's root has neither), then by name with ASCII letters compared upper-cased
// and other bytes as they are, so that a listing is the same on every host. Wildcards ('*' any run
// of characters, '?' one character) are allowed in the last component only and ignore ASCII case;
// a trailing ".*" also matches names without a dot, so "*.*" matches every name.
//
// Where Linux differs: Windows also matches a pattern against each name's 8.3 short name and lets
// '?' before a dot or at the end match nothing; neither is done here. Creation and access times
// are the host's modification and access times.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/WinApi.h"
#include "platform/linux/Internal.h"

namespace ORV2 {
namespace LinuxPlatform {

DWORD AttributesOf(const char* name, bool isFolder, bool writable) {
  DWORD attributes = 0;
  if (name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
    attributes |= FILE_ATTRIBUTE_HIDDEN;
  }
  if (isFolder) {
    attributes |= FILE_ATTRIBUTE_DIRECTORY;
  } else {
    attributes |= FILE_ATTRIBUTE_ARCHIVE;
    if (!writable) attributes |= FILE_ATTRIBUTE_READONLY;
  }
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

DWORD LinkAttributes(DWORD attributes) {
  return attributes == FILE_ATTRIBUTE_NORMAL ? FILE_ATTRIBUTE_REPARSE_POINT
                                             : attributes | FILE_ATTRIBUTE_REPARSE_POINT;
}

FILETIME FileTimeOf(const struct timespec& time) {
  // 100-nanosecond ticks since 1601-01-01.
  const int64_t kEpochDifference = 11644473600LL;
  int64_t ticks = (static_cast<int64_t>(time.tv_sec) + kEpochDifference) * 10000000LL + time.tv_nsec / 100;
  if (ticks < 0) ticks = 0;
  FILETIME result;
  result.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks));
  result.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return result;
}

}  // namespace LinuxPlatform
}  // namespace ORV2

using namespace ORV2::LinuxPlatform;

namespace {

struct Search : HandleObject {
  std::vector<WIN32_FIND_DATAA> entries;
  std::size_t next = 0;
};

// '*' and '?' matching without regard to ASCII case, over the first patternLength characters.
bool Matches(const char* pattern, std::size_t patternLength, const char* name) {
  std::size_t p = 0;
  const char* n = name;
  std::size_t starPattern = SIZE_MAX;
  const char* starName = nullptr;
  while (*n != '\0') {
    if (p < patternLength && (pattern[p] == '?' || Upper(pattern[p]) == Upper(*n))) {
      ++p;
      ++n;
    } else if (p < patternLength && pattern[p] == '*') {
      starPattern = p++;
      starName = n;
    } else if (starPattern != SIZE_MAX) {
      p = starPattern + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < patternLength && pattern[p] == '*') ++p;
  return p == patternLength;
}

bool MatchesMask(const std::string& mask, const char* name) {
  if (Matches(mask.c_str(), mask.size(), name)) return true;
  std::size_t n = mask.size();
  return n >= 2 && mask[n - 2] == '.' && mask[n - 1] == '*' && std::strchr(name, '.') == nullptr &&
         Matches(mask.c_str(), n - 2, name);
}

// Fills one entry from its name and status (what a link leads to, for a link); false when the name
// does not fit. A link shows the reparse-point attribute, as Wine shows symbolic links.
bool MakeEntry(const char* name, const struct stat& info, bool isLink, WIN32_FIND_DATAA& entry) {
  std::size_t length = std::strlen(name);
  if (length >= MAX_PATH) return false;
  std::memset(&entry, 0, sizeof entry);
  std::memcpy(entry.cFileName, name, length + 1);
  bool isFolder = S_ISDIR(info.st_mode);
  entry.dwFileAttributes = AttributesOf(name, isFolder, (info.st_mode & S_IWUSR) != 0);
  if (isLink) entry.dwFileAttributes = LinkAttributes(entry.dwFileAttributes);
  uint64_t size = isFolder ? 0 : static_cast<uint64_t>(info.st_size);
  entry.nFileSizeLow = static_cast<DWORD>(size);
  entry.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  entry.ftCreationTime = FileTimeOf(info.st_mtim);
  entry.ftLastAccessTime = FileTimeOf(info.st_atim);
  entry.ftLastWriteTime = FileTimeOf(info.st_mtim);
  return true;
}

bool ListingOrder(const WIN32_FIND_DATAA& a, const WIN32_FIND_DATAA& b) {
  auto rank = [](const char* name) {
    return std::strcmp(name, ".") == 0 ? 0 : std::strcmp(name, "..") == 0 ? 1 : 2;
  };
  int ra = rank(a.cFileName);
  int rb = rank(b.cFileName);
  if (ra != rb) return ra < rb;
  int order = CompareNames(a.cFileName, b.cFileName);
  if (order != 0) return order < 0;
  return std::strcmp(a.cFileName, b.cFileName) < 0;
}

DWORD ListFolder(const ResolvedPath& folder, const std::string& mask, Search& search) {
  DIR* dir = opendir(folder.host.c_str());
  if (dir == nullptr) return ErrorFromErrno(errno, false);
  std::string base = folder.host;
  if (base.back() != '/') base += '/';
  try {
    while (dirent* item = readdir(dir)) {
      const char* name = item->d_name;
      bool dots = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
      // A drive's root has no "." and "..".
      if (dots && folder.isRoot) continue;
      if (!MatchesMask(mask, name)) continue;
      std::string host = base + name;
      struct stat info;
      if (lstat(host.c_str(), &info) != 0) continue;
      bool isLink = S_ISLNK(info.st_mode);
      struct stat target;
      if (isLink && stat(host.c_str(), &target) == 0) info = target;
      WIN32_FIND_DATAA entry;
      if (!MakeEntry(name, info, isLink, entry)) continue;
      search.entries.push_back(entry);
    }
  } catch (...) {
    closedir(dir);
    throw;
  }
  closedir(dir);
  std::sort(search.entries.begin(), search.entries.end(), ListingOrder);
  return ERROR_SUCCESS;
}

// Hands out the first entry of a search that found some, and a handle for the rest.
HANDLE StartSearch(std::shared_ptr<Search> search, LPWIN32_FIND_DATAA data) {
  search->next = 1;
  WIN32_FIND_DATAA first = search->entries[0];
  HANDLE handle = AddHandle(HandleKind::Search, std::move(search));
  if (handle == INVALID_HANDLE_VALUE) return handle;
  *data = first;
  SetLastError(ERROR_SUCCESS);
  return handle;
}

HANDLE FindFirstImp(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  if (pattern == nullptr || data == nullptr) return FailHandle(ERROR_INVALID_PARAMETER);
  if (pattern[0] == '\0') return FailHandle(ERROR_PATH_NOT_FOUND);
  // The folder part keeps its separator; a pattern without one lies in the current folder (or in
  // the drive's current folder for "C:name").
  std::size_t length = std::strlen(pattern);
  std::size_t split = length;
  while (split > 0 && !IsSeparator(pattern[split - 1])) --split;
  if (split == 0 && length >= 2 && pattern[1] == ':') split = 2;
  std::string folderText(pattern, split);
  std::string mask(pattern + split);
  if (folderText.empty()) folderText = ".";
  std::shared_ptr<Search> search = std::make_shared<Search>();  // bad_alloc is caught by the caller
  // Without wildcards the search finds one entry: the name as it is on disk.
  bool single = mask.find_first_of("*?") == std::string::npos;
  ResolvedPath entry;
  DWORD error = single && !mask.empty() ? ResolvePath(pattern, entry) : ERROR_SUCCESS;
  bool entryFound = single && !mask.empty() && error == ERROR_SUCCESS && !entry.isRoot && entry.exists;
  // An entry found has had every folder above it walked; "." and ".." are the exception, since on
  // the text they leave a folder that need not exist.
  if (!entryFound || mask == "." || mask == "..") {
    ResolvedPath folder;
    DWORD folderError = ResolvePath(folderText.c_str(), folder);
    if (folderError != ERROR_SUCCESS) return FailHandle(folderError);
    // A pattern that ends in a separator names no entry.
    if (mask.empty()) return FailHandle(folder.exists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    struct stat info;
    if (!folder.isRoot && (!StatusOf(folder, info) || !S_ISDIR(info.st_mode))) {
      return FailHandle(ERROR_PATH_NOT_FOUND);
    }
    if (!single) error = ListFolder(folder, mask, *search);
  }
  WIN32_FIND_DATAA found;
  struct stat info;
  if (entryFound && StatusOf(entry, info) && MakeEntry(entry.Name(), info, S_ISLNK(entry.info.st_mode), found)) {
    search->entries.push_back(found);
  }
  if (error == ERROR_SUCCESS && search->entries.empty()) error = ERROR_FILE_NOT_FOUND;
  if (error != ERROR_SUCCESS) return FailHandle(error);
  return StartSearch(std::move(search), data);
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  if (FailureDue(ORV2::IoHooks::CallList)) return INVALID_HANDLE_VALUE;
  return NoThrow(INVALID_HANDLE_VALUE, [&] { return FindFirstImp(pattern, data); });
}

BOOL FindNextFileA(HANDLE handle, LPWIN32_FIND_DATAA data) {
  if (FailureDue(ORV2::IoHooks::CallList)) return FALSE;
  std::shared_ptr<Search> search = std::static_pointer_cast<Search>(FindHandle(handle, HandleKind::Search));
  if (!search) return Fail(ERROR_INVALID_HANDLE);
  if (data == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (search->next >= search->entries.size()) return Fail(ERROR_NO_MORE_FILES);
  *data = search->entries[search->next++];
  return TRUE;
}

BOOL FindClose(HANDLE handle) {
  if (!RemoveHandle(handle, HandleKind::Search)) return Fail(ERROR_INVALID_HANDLE);
  return TRUE;
}
