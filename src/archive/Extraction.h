#pragma once
// Writing archive entries out to files: one entry's contents to a target, or every entry under a
// prefix below a folder (choose the entries, write each beside its target, move them in).
#include <cstdint>

#include "archive/EngineCause.h"
#include "core/Result.h"

namespace ORV2 {

class ArchiveEntry;
class ElementContainer;
class FrameMap;
class Stream;
class String;

// How entries are written out.
struct ExtractOptions {
  uint32_t blockSize = 1024;
  EngineProgress* progress = nullptr;
  // Each entry inflated a block at a time as it is written (FrameStream), not whole, so that
  // memory stays small whatever an entry claims; damage is then found while the entry is written,
  // and its target keeps what it held.
  bool inflateInBlocks = false;
  // Null: the target folder is trusted as the caller names it. Otherwise the folder the trust
  // starts at (see CheckNoLinkBelow in fs/PathSafety.h): every folder from it down to each file is
  // checked (and, by ExtractEntries, made when missing) when the file is written and again before
  // it is moved in.
  const char* trustedFolder = nullptr;
  // Each new file is flushed to the disk before it takes its target's place, so that after a
  // power cut the target is wholly old or wholly new as after a kill.
  bool flush = false;
  // ExtractEntries writes every entry beside its target first and only then moves them in, one
  // after another: a set of files that belong together (the drivers) changes at once, and an
  // entry that fails leaves every target as it was.
  bool together = false;
  // Told of each leftover of an earlier run beside a target that stays because something holds
  // it; null: nobody asks.
  HeldLeftovers* held = nullptr;
};

// Writes the whole contents to target, whose folder the caller names and must exist, the way
// fs/ReplaceFile.h writes beside and replaces: after any interruption the target is wholly old or
// wholly new, and a link or a file with other hard links at the target's name is replaced, never
// written through. A target that this process could not open for writing now (a running program
// holds it, it is read-only, it is a folder) fails as it always has. On failure the target keeps
// what it held and nothing else is left.
Result ExtractContentsTo(Stream* contents, const char* targetPath, const ExtractOptions& options,
                         EngineCause* cause);

// Extracts every entry whose name begins with prefix (ASCII letter case ignored; null: every entry)
// below folder, named by the rest of its name, in table order, creating folders as needed. The
// folder is trusted as the caller gives it (or, with options.trustedFolder, from that folder
// down); no folder below it on the way to a target may be a link, junction or other reparse
// point. The first entry that fails ends the extraction: *failed
// names it (null when the failure is not an entry's), cause says why, and the folders made for it
// are removed again. With a null file no entry's contents can be opened.
Result ExtractEntries(Stream* file, ElementContainer* entries, const FrameMap* frames, const char* folder,
                      const char* prefix, const ExtractOptions& options, ArchiveEntry** failed,
                      EngineCause* cause);

// Where ExtractEntries writes entry (chosen by prefix, ASCII letter case ignored) below folder: the
// path its checks and causes speak of. False when it cannot be kept or the entry is not chosen.
bool EntryTarget(String* path, const char* folder, const char* prefix, ArchiveEntry* entry);

}  // namespace ORV2
