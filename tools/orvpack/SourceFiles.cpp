#include "SourceFiles.h"

#include <algorithm>
#include <cstring>

#include "HostFiles.h"
#include "archive/EntryPath.h"
#include "fs/ListingOrder.h"
#include "platform/WinApi.h"


namespace OrvPack {

namespace {

// One folder's listing, taken whole before anything in it is looked at.
struct Listed {
  std::string name;
  DWORD attributes;
  uint64_t size;
};

bool Refuse(SourceRefusal* refusal, const std::string& path, const char* cause) {
  refusal->path = path;
  refusal->cause = cause;
  return false;
}

// Control characters and the characters that Windows file names cannot hold (':' is the entry
// path check's): no target could be made under such a name.
bool HasForbiddenCharacter(const std::string& name) {
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || std::strchr("<>\"|?*", c) != nullptr) return true;
  }
  return false;
}

bool ListFolder(const std::string& folder, std::vector<Listed>& listed) {
  std::string pattern = folder + "*.*";
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const char* name = found.cFileName;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0) continue;  // a hidden folder is not entered
    listed.push_back({name, found.dwFileAttributes, (uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow});
  } while (FindNextFileA(search, &found));
  bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(search);
  return complete;
}

// Walks one folder (relative: its path below the top, ending with a backslash, or empty).
bool Walk(const std::string& top, const std::string& relative, std::vector<SourceFile>& files,
          SourceRefusal* refusal) {
  std::vector<Listed> listed;
  if (!ListFolder(top + relative, listed)) return Refuse(refusal, top + relative, "cannot be listed completely");
  // In listing order, so that the first refusal is the same on every machine.
  std::sort(listed.begin(), listed.end(),
            [](const Listed& a, const Listed& b) { return ORV2::ListingOrderBefore(a.name.c_str(), b.name.c_str()); });
  for (const Listed& item : listed) {
    std::string name = relative + item.name;
    std::string path = top + name;
    // Read as a path, such a name would lead to another file, anywhere on the machine.
    if (item.name.find('\\') != std::string::npos) {
      refusal->leaf = item.name;
      return Refuse(refusal, top + relative, "name holds a backslash, which separates folders in an archive");
    }
    if (HasForbiddenCharacter(item.name)) {
      refusal->leaf = item.name;
      return Refuse(refusal, top + relative, "name holds a character that Windows names cannot hold");
    }
    HostKind kind = HostKindOf(path.c_str());
    if (kind == HostKind::Link || (item.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return Refuse(refusal, path, "is a link, which is not followed");
    }
    if (kind == HostKind::Special) return Refuse(refusal, path, "is not a regular file (a FIFO, device or socket)");
    if ((item.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if (!Walk(top, name + "\\", files, refusal)) return false;
      continue;
    }
    if (!ORV2::IsSafeEntryPath(name.c_str())) {
      return Refuse(refusal, path, "name would be refused on extraction (a device name, or dots and spaces alone)");
    }
    if (item.size > UINT32_MAX) return Refuse(refusal, path, "is 4 GiB or larger, more than an entry can hold");
    files.push_back({name, static_cast<uint32_t>(item.size)});
  }
  return true;
}

}  // namespace

bool ListSourceFiles(const std::string& folder, std::vector<SourceFile>& files, SourceRefusal* refusal) {
  files.clear();
  if (!Walk(folder, "", files, refusal)) return false;
  // Depth first with each folder's names in order is already the order of the whole paths.
  return true;
}

}  // namespace OrvPack
