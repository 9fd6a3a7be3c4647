#pragma once
// Folders held while an elevated program works in them. Below a folder the system names, every
// folder on the way to what is written or removed is opened and held without delete sharing, so
// that nobody can rename it or put another folder (or a link) at its name while it is held, and is
// checked once held: a folder, no link, junction or other reparse point. Inside the innermost one,
// files are removed by name, which never follows a link (the link itself goes), and a child folder
// is removed only when it is empty and no link.
#include <cstddef>
#include <cstdint>

#include "core/Result.h"
#include "fs/FileCause.h"

namespace ORV2 {

// What tells one folder from every other while it is held: its volume and file index.
struct FolderIdentity {
  uint32_t volume = 0;
  uint32_t indexHigh = 0;
  uint32_t indexLow = 0;

  bool operator==(const FolderIdentity& other) const {
    return volume == other.volume && indexHigh == other.indexHigh && indexLow == other.indexLow;
  }
};

class HeldFolders {
 public:
  // The deepest chain held, and the longest path (the innermost folder's, with its separator).
  static constexpr std::size_t kMaxDepth = 32;
  static constexpr std::size_t kMaxPath = 1024;

  HeldFolders() = default;
  ~HeldFolders() { Release(); }
  HeldFolders(const HeldFolders&) = delete;
  HeldFolders& operator=(const HeldFolders&) = delete;

  // Lets go of what is held, then holds each folder of folder below trusted, from the top down
  // (trusted itself is the system's and is not held). folder must lie below trusted (ASCII letter
  // case ignored) and end with a backslash; no name on the way may be "." or "..". A missing folder
  // is made when make is set, else the walk ends there (ResultFailed with its cause). ResultOk
  // with every folder held; ResultFailed with the cause (cause may be null) when a folder is a
  // link or no folder, cannot be made or held; what was held before the failure stays held.
  Result Hold(const char* trusted, const char* folder, bool make, FileCause* cause);
  // Holds one more folder, name (one name, no separator), inside the innermost one, made when
  // make is set; with expected, it must be that folder. As Hold.
  Result HoldChild(const char* name, bool make, const FolderIdentity* expected, FileCause* cause);

  // The number of folders held, and the innermost one's path with its backslash ("" for none).
  std::size_t Depth() const { return m_depth; }
  const char* Innermost() const { return m_path; }
  // The identity of the folder held at level (0: the top one).
  FolderIdentity Identity(std::size_t level) const { return level < m_depth ? m_identity[level] : FolderIdentity(); }

  // Removes the file (or link) name inside the innermost held folder, by name while that folder
  // is held: a link goes itself, never what it leads to. ResultOk also when there is none;
  // ResultFailed, with the cause, when it is there and stays (held, read-only, a folder).
  Result RemoveFile(const char* name, FileCause* cause);
  // Lets go of the innermost folder and removes it when it is empty (checked again through its
  // held parent: still a folder, no link). ResultFailed, with the cause, when it stays.
  Result RemoveInnermost(FileCause* cause);
  // Lets go of the innermost folder, or of all.
  void ReleaseInnermost();
  void Release();

 private:
  bool HoldNamed(std::size_t end, bool make, const FolderIdentity* expected, FileCause* cause);
  std::size_t TrustedEnd() const;

  char m_path[kMaxPath] = {};
  std::size_t m_end[kMaxDepth] = {};  // where each held folder's path ends (before its separator)
  std::size_t m_trusted = 0;          // the trusted folder's length
  void* m_handle[kMaxDepth] = {};
  FolderIdentity m_identity[kMaxDepth];
  std::size_t m_depth = 0;
};

}  // namespace ORV2
