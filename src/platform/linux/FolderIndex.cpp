// Finding a name without regard to letter case. Linux looks names up only as spelled, so a name that
// does not exist as spelled means reading the folder; every new file is such a name, and reading the
// whole folder each time would make filling a folder cost the square of its size. Instead the
// process keeps, for a few folders, the set of their names (an index).
//
// An index is kept true by the kernel's change notices (inotify), not by the folder's modification
// time: on many file systems and kernels that time moves once per clock tick, so a name made by
// another process in the same tick as the index was taken would stay invisible. The watch is set
// before the folder is read, and every notice since is applied before each lookup, in order, as
// "this exact name now exists" or "no longer exists"; a notice of a change the reading already saw
// changes nothing, so no change is lost between the watch and the reading. The folder's own
// removal or move, a lost notice (queue overflow) or another folder now at the path (device and
// inode differ) drop the index. This layer's own changes arrive as notices like everyone else's.
//
// Without notices there is no index: where inotify cannot be had (no instance, no watch left), and
// on file systems whose changes by other machines or user-space servers the kernel never sees
// (network and FUSE file systems), every such lookup reads the folder.
//
// Memory is bounded: at most kMaxFolders indexes (and watches) holding kMaxNames names in all,
// the least recently used going first; a folder with more names than that is read at each lookup.
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/linux/Internal.h"

namespace ORV2 {
namespace LinuxPlatform {

namespace {

// Enough that extracting into many folders at once, in any order, or filling one folder with
// hundreds of thousands of files never falls back to reading a folder per name (which costs the
// square of its size); about 70 bytes a name at the most.
constexpr std::size_t kMaxFolders = 4096;
constexpr std::size_t kMaxNames = std::size_t{1} << 21;

constexpr uint32_t kWatchedChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_ONLYDIR;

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
  dev_t device = 0;
  ino_t inode = 0;
  int watch = -1;
  NameSet names;
  uint64_t lastUse = 0;
};

std::mutex g_lock;
std::unordered_map<std::string, std::unique_ptr<Index>> g_indexes;  // by folder
std::unordered_map<int, Index*> g_watches;                           // by watch
std::size_t g_names = 0;  // in all indexes
uint64_t g_clock = 0;
int g_notices = -1;   // the inotify instance, or -1
pid_t g_owner = 0;    // the process that made it (a forked child makes its own)
bool g_noNotices = false;  // inotify cannot be had in this process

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

Index* FindWatch(int watch) {
  auto found = g_watches.find(watch);
  return found != g_watches.end() ? found->second : nullptr;
}

// Forgets an index without touching its watch (which another index may have taken over).
void Forget(Index* index) {
  g_names -= index->names.size();
  auto watch = g_watches.find(index->watch);
  if (watch != g_watches.end() && watch->second == index) g_watches.erase(watch);
  std::string folder = index->folder;  // the key must outlive the entry it removes
  g_indexes.erase(folder);
}

void Drop(Index* index) {
  if (g_notices >= 0 && index->watch >= 0) inotify_rm_watch(g_notices, index->watch);
  Forget(index);
}

void DropAll() {
  while (!g_indexes.empty()) Drop(g_indexes.begin()->second.get());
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

// The inotify instance of this process, made on first use; -1 when there is none.
int Notices() {
  pid_t self = getpid();
  if (g_notices >= 0 && g_owner != self) {
    // A forked child shares its parent's queue: it must neither read the parent's notices nor
    // remove its watches, only let go of its own copy of the descriptor.
    g_indexes.clear();
    g_watches.clear();
    g_names = 0;
    close(g_notices);
    g_notices = -1;
  }
  if (g_notices < 0 && !g_noNotices) {
    g_notices = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    g_owner = self;
    if (g_notices < 0) g_noNotices = true;
  }
  return g_notices;
}

void ForgetName(Index* index, const char* name) {
  auto range = index->names.equal_range(name);
  for (auto match = range.first; match != range.second; ++match) {
    if (*match == name) {
      index->names.erase(match);
      --g_names;
      return;
    }
  }
}

bool Knows(Index* index, const char* name) {
  auto range = index->names.equal_range(name);
  for (auto match = range.first; match != range.second; ++match) {
    if (*match == name) return true;
  }
  return false;
}

// Applies one notice to the index it concerns.
void Apply(const inotify_event& event) {
  if ((event.mask & IN_Q_OVERFLOW) != 0) {
    DropAll();  // notices were lost: no index can be trusted
    return;
  }
  Index* index = FindWatch(event.wd);
  if (index == nullptr) return;
  if ((event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0) {
    Drop(index);
    return;
  }
  if (event.len == 0 || event.name[0] == '\0') return;
  if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
    ForgetName(index, event.name);
  } else if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0 && !Knows(index, event.name)) {
    try {
      if (g_names >= kMaxNames) {
        Drop(index);  // this folder no longer fits the budget
        return;
      }
      index->names.emplace(event.name);
      ++g_names;
    } catch (...) {
      Drop(index);  // out of memory: better no index than a wrong one
    }
  }
}

// Applies every notice that has arrived since the last call.
void CatchUp() {
  if (g_notices < 0) return;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    ssize_t n = read(g_notices, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // EAGAIN: all read
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + at);
      Apply(*event);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

// Whether the kernel sees every change of this file system (not so for network file systems,
// whose other clients change folders behind its back, nor for user-space ones).
bool NoticesAreComplete(const std::string& folder) {
  struct statfs info;
  if (statfs(HostFolder(folder), &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x65735546UL:  // FUSE
    case 0x01021997UL:  // 9P
    case 0x00C36400UL:  // Ceph
    case 0x5346414FUL:  // AFS
    case 0x564C:        // NCP
      return false;
    default:
      return true;
  }
}

// Makes the index of a folder, watching it first; null when the folder cannot be indexed.
// Whether the folder holds `name` comes back either way.
Index* MakeIndex(const std::string& folder, const struct stat& seen, const std::string& name, std::string& found,
                 bool& any) {
  any = false;
  int notices = Notices();
  std::unique_ptr<Index> made(new Index);
  made->folder = folder;
  made->device = seen.st_dev;
  made->inode = seen.st_ino;
  if (notices >= 0 && NoticesAreComplete(folder)) {
    made->watch = inotify_add_watch(notices, HostFolder(folder), kWatchedChanges);
    // One watch per folder: another index on the same folder (under another path) gives way.
    if (made->watch >= 0) {
      if (Index* other = FindWatch(made->watch)) Forget(other);
    }
  }
  // The watch must be on the folder the caller saw.
  struct stat watched;
  bool usable = made->watch >= 0 && stat(HostFolder(folder), &watched) == 0 && watched.st_dev == seen.st_dev &&
                watched.st_ino == seen.st_ino;
  if (!usable) {
    if (made->watch >= 0) inotify_rm_watch(notices, made->watch);
    NameSet none;
    bool fits = false;
    any = ReadFolder(folder, name, found, none, fits);
    return nullptr;
  }
  bool fits = false;
  try {
    any = ReadFolder(folder, name, found, made->names, fits);
  } catch (...) {
    inotify_rm_watch(notices, made->watch);
    throw;
  }
  if (!fits) {
    inotify_rm_watch(notices, made->watch);
    return nullptr;
  }
  MakeRoom(made->names.size(), 1);
  Index* index = made.get();
  try {
    g_watches.emplace(index->watch, index);
    try {
      g_indexes.emplace(folder, std::move(made));
    } catch (...) {
      g_watches.erase(index->watch);
      throw;
    }
  } catch (...) {
    inotify_rm_watch(notices, index->watch);
    throw;
  }
  g_names += index->names.size();
  return index;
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
  struct stat seen;
  if (given.known) {
    seen.st_dev = given.device;
    seen.st_ino = given.inode;
  } else if (stat(HostFolder(folder), &seen) != 0) {
    return false;
  }
  std::lock_guard<std::mutex> hold(g_lock);
  Notices();
  CatchUp();
  Index* index = FindIndex(folder);
  if (index != nullptr && (index->device != seen.st_dev || index->inode != seen.st_ino)) {
    Drop(index);
    index = nullptr;
  }
  if (index == nullptr) {
    bool any = false;
    index = MakeIndex(folder, seen, name, found, any);
    if (index == nullptr) return any;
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

void NoteFolderChange(const std::string&, const FolderStamp&, const char*, const char*) noexcept {
  // The change's notice reaches the index before the next lookup; nothing to do here.
}

}  // namespace LinuxPlatform
}  // namespace ORV2
