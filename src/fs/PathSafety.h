#pragma once
// The link check of a program that runs elevated and writes or removes where a standard user may
// reach: no link between a folder the system names and the path used. A standard user who can
// change a folder below a trusted one could otherwise send the write or the removal anywhere.
#include <cstddef>

#include "core/Result.h"
#include "fs/FileCause.h"

namespace ORV2 {

// Whether the last name of the path is looked at too.
enum class LastName {
  // Not looked at: the caller replaces a file there without following it (a link at that name is
  // replaced, never written through).
  NotChecked,
  // Must be no link either: a folder removed through a link may take its target with it.
  Checked,
};

// trusted is a folder the system names (the Program Files folder, the application-data folder, a
// drive's root "X:\"), which path must begin with (ASCII letter case ignored) at a folder
// boundary. Every folder of path after trusted, down to path's last separator, must be a folder
// and no link, junction or other reparse point, and none may be named "." or "..". A folder that
// does not exist ends the check well: nothing below it can be a link. With LastName::Checked the
// last name (when path does not end with a separator) must not be a link or other reparse point
// either; a missing one passes.
// 0 when it holds; 1, with the cause (cause may be null), when it does not or path does not lie
// below trusted.
// The check says how things stand when it runs: a caller checks again right before each use.
Result CheckNoLinkBelow(const char* trusted, const char* path, LastName last, FileCause* cause);

// ---- The parts, for a caller that makes the folders as it checks them (extraction)

// How much of path the trusted folder takes, or 0 when path does not lie below it.
std::size_t TrustedLength(const char* trusted, const char* path);

// The folders a walk made, as path lengths (the first and the last made; 0 for none).
struct MadeFolders {
  std::size_t first = 0;
  std::size_t last = 0;
};

// The walk behind CheckNoLinkBelow: the folders of path from `from` (just past the trusted
// folder) down to its last separator. A missing one is made when make is set (and noted in
// *made); otherwise it ends the walk well. path is changed while the walk runs, and restored.
bool WalkTrustedFolders(char* path, std::size_t from, bool make, MadeFolders* made, FileCause* cause);

// Removes the folders that WalkTrustedFolders made, the deepest first; each held only the next.
void RemoveMadeFolders(char* path, const MadeFolders& made);

}  // namespace ORV2
