// Finding a name without regard to letter case. Linux looks names up only as spelled, so a name that
// does not exist as spelled means reading the folder; every new file is such a name, and reading the
// whole folder each time would make filling a folder cost the square of its size. Instead the
// process keeps, for a few folders, the set of their names (an index), and trusts it while the
// folder's device, inode and modification time (nanoseconds) are those it was taken with. This
// layer's own creations, renames and deletions update the index and its stamp; a change by anyone
// else changes the modification time, and the next lookup reads the folder again.
//
// The race: a name that another process makes or removes in the same folder between our resolving a
// path there and our noting our own change (the moment between the change and one stat of the
// folder) can be left out of, or stay in, the index until the folder next changes behind our back.
// (Another thread of this process can do the same, but only until it notes its own change: its
// stamp from before that change no longer matches, and the index is dropped.)
// (File systems with coarse timestamps, or kernels without fine-grained ones, widen the moment to
// one tick of their clock.) Such a name is then missed, or wrongly offered, only for a spelling in
// another letter case: an exact spelling always goes to the disk first, and a name offered but gone
// is taken as missing. The worst outcome is a second name that differs only in case, which Linux
// allows and this layer already handles (both stay reachable as spelled); it is also what happens
// anyway when the other process makes its name just after our lookup, which no lookup can prevent.
//
// Memory is bounded: at most kMaxFolders indexes holding kMaxNames names in all, the least
// recently used going first; a folder with more names than that is read at each lookup, as before.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/linux/Internal.h"

namespace ORV2 {
namespace LinuxPlatform {

namespace {

// Enough that extracting into many folders at once, in any order, or filling one folder with
// hundreds of thousands of files never falls back to reading a folder per name (which costs the
// square of its size); about 70 bytes a name at the most.
constexpr std::size_t kMaxFolders = 4096;
constexpr std::size_t kMaxNames = std::size_t{1} << 21;

// Names that differ only in ASCII case hash and compare alike.
struct NoCaseHash {
  std::size_t operator()(const std::string& name) const {
    uint32_t hash = 2166136261u;  // FNV-1a
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(Upper(c))) * 16777619u;
    return hash;
  }
};
struct NoCaseEqual {
  bool operator()(const std::string& a, const std::string& b) const { return EqualNames(a.c_str(), b.c_str()); }
};
using NameSet = std::unordered_multiset<std::string, NoCaseHash, NoCaseEqual>;

struct Index {
  std::string folder;
  FolderStamp stamp;
  NameSet names;
  uint64_t lastUse = 0;
};

std::mutex g_lock;
std::unordered_map<std::string, std::unique_ptr<Index>> g_indexes;  // by folder
std::size_t g_names = 0;  // in all indexes
uint64_t g_clock = 0;

// Listing order: letters compared upper-cased, then the bytes as they are.
bool SortsBefore(const std::string& a, const std::string& b) {
  int order = CompareNames(a.c_str(), b.c_str());
  return order < 0 || (order == 0 && a < b);
}

const char* HostFolder(const std::string& folder) { return folder.empty() ? "/" : folder.c_str(); }

bool IsDots(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// Reads the folder once: the first name matching `name` into found, and, while they fit in the
// budget, all names into `into` (which is cleared when they do not: `fits` tells).
bool ReadFolder(const std::string& folder, const std::string& name, std::string& found, NameSet& into,
                bool& fits) {
  DIR* dir = opendir(HostFolder(folder));
  if (dir == nullptr) return false;
  bool any = false;
  fits = true;
  try {
    while (dirent* entry = readdir(dir)) {
      if (IsDots(entry->d_name)) continue;
      if (fits && into.size() >= kMaxNames) {
        fits = false;
        into.clear();
      }
      if (fits) into.emplace(entry->d_name);
      if (EqualNames(entry->d_name, name.c_str()) && (!any || SortsBefore(entry->d_name, found))) {
        found = entry->d_name;
        any = true;
      }
    }
  } catch (...) {
    closedir(dir);
    throw;
  }
  closedir(dir);
  return any;
}

Index* FindIndex(const std::string& folder) {
  auto found = g_indexes.find(folder);
  return found != g_indexes.end() ? found->second.get() : nullptr;
}

void Drop(Index* index) {
  g_names -= index->names.size();
  std::string folder = index->folder;  // the key must outlive the entry it removes
  g_indexes.erase(folder);
}

// Makes room for `names` more names in `folders` more indexes, dropping the least recently used.
void MakeRoom(std::size_t names, std::size_t folders) {
  while (!g_indexes.empty() && (g_indexes.size() + folders > kMaxFolders || g_names + names > kMaxNames)) {
    Index* oldest = g_indexes.begin()->second.get();
    for (const auto& index : g_indexes) {
      if (index.second->lastUse < oldest->lastUse) oldest = index.second.get();
    }
    Drop(oldest);
  }
}

}  // namespace

FolderStamp StampOf(const struct stat& info) {
  FolderStamp stamp;
  stamp.known = true;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.modified = info.st_mtim;
  return stamp;
}

bool FindNoCase(const std::string& folder, const FolderStamp& given, const std::string& name, std::string& found) {
  FolderStamp stamp = given;
  if (!stamp.known) {
    struct stat info;
    if (stat(HostFolder(folder), &info) != 0) return false;
    stamp = StampOf(info);
  }
  std::lock_guard<std::mutex> hold(g_lock);
  Index* index = FindIndex(folder);
  if (index != nullptr && !index->stamp.Same(stamp)) {
    Drop(index);
    index = nullptr;
  }
  if (index == nullptr) {
    // The stamp was taken before the reading: a change during it makes the next lookup read again.
    std::unique_ptr<Index> made(new Index);
    bool fits = false;
    bool any = ReadFolder(folder, name, found, made->names, fits);
    if (!fits) return any;
    made->folder = folder;
    made->stamp = stamp;
    MakeRoom(made->names.size(), 1);
    index = made.get();
    g_indexes.emplace(folder, std::move(made));
    g_names += index->names.size();
  }
  index->lastUse = ++g_clock;
  auto range = index->names.equal_range(name);
  if (range.first == range.second) return false;
  found = *range.first;
  for (auto match = range.first; match != range.second; ++match) {
    if (SortsBefore(*match, found)) found = *match;
  }
  return true;
}

void NoteFolderChange(const std::string& folder, const FolderStamp& before, const char* removed,
                      const char* added) noexcept {
  std::lock_guard<std::mutex> hold(g_lock);
  Index* index = FindIndex(folder);
  if (index == nullptr) return;
  struct stat info;
  // The index must have been right just before the change, and the folder's new stamp known.
  if (!index->stamp.Same(before) || stat(HostFolder(folder), &info) != 0) {
    Drop(index);
    return;
  }
  index->lastUse = ++g_clock;
  try {
    if (removed != nullptr) {
      auto range = index->names.equal_range(removed);
      for (auto match = range.first; match != range.second; ++match) {
        if (*match == removed) {
          index->names.erase(match);
          --g_names;
          break;
        }
      }
    }
    if (added != nullptr && !IsDots(added)) {
      MakeRoom(1, 0);  // the least recently used go first, so this index goes last
      if (FindIndex(folder) == nullptr) return;
      index->names.emplace(added);
      ++g_names;
    }
  } catch (...) {
    Drop(index);  // out of memory: better no index than a wrong one
    return;
  }
  index->stamp = StampOf(info);
}

}  // namespace LinuxPlatform
}  // namespace ORV2
