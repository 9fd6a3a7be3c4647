#pragma once
#include <cstdint>

#include "core/Element.h"

namespace ORV2 {

class HeldLeftovers;
class Iterator;
class Stream;

// Why the last extraction failed (Archive::GetLastFailure). The texts belong to the archive.
struct ArchiveFailure {
  // The file the cause lies in: the target written, or the entry's name when the entry itself
  // cannot be read; the target folder when neither (no entry was reached).
  const char* file = nullptr;
  // What went wrong, in the engine's words.
  const char* text = nullptr;
  // The Windows error of the file call that failed, 0 when no call's error is the cause.
  uint32_t error = 0;
  // The folder (or the file itself) found to be a link or junction, else null.
  const char* link = nullptr;
};

// An archive file as an element (type id 17): opened to look entries up and extract them, or
// opened in mode 0 to build a new archive that Close writes out.
//
// The Streams that OpenEntry and BeginEntry give belong to the archive: the caller hands them
// back with CloseEntry or EndEntry and never releases them.
class Archive : public Element {
 public:
  static constexpr uint32_t TypeId = TypeArchive;

  // Modes: read an existing archive, or build a new one (the file is opened for reading and
  // writing). SetMode stores 2 as 0.
  static constexpr int32_t ModeWrite = 0;
  static constexpr int32_t ModeRead = 1;

  // Iterator kinds of GetEntryIterator: the container's read-only array and editable list.
  static constexpr int32_t IteratorReadArray = 1;
  static constexpr int32_t IteratorEditList = 2;

  virtual uint16_t GetVersion() = 0;
  virtual Result SetVersion(uint16_t version) = 0;
  virtual uint16_t GetRevision() = 0;
  virtual Result SetRevision(uint16_t revision) = 0;
  virtual int32_t GetMode() = 0;
  // 1 while the archive is open, nothing changed.
  virtual Result SetMode(int32_t mode) = 0;
  // 0; 1 when the file is missing (read mode), is not an archive or its table cannot be kept;
  // 16 when the file cannot be opened.
  virtual Result Open(const char* path) = 0;
  // 1 when no archive file is open, 0 while it is.
  virtual int32_t IsClosed() = 0;
  // Finishes what is in progress and lets the file go; in mode 0 writes the archive out first.
  virtual Result Close() = 0;
  virtual Iterator* GetEntryIterator(int32_t kind) = 0;
  // Hands an iterator from GetEntryIterator back and clears the caller's pointer.
  virtual Result ReleaseEntryIterator(Iterator** iterator) = 0;
  // The Stream that collects the new entry's contents, or null.
  virtual Stream* BeginEntry(const char* name) = 0;
  virtual Result EndEntry() = 0;
  // The Stream of the entry's contents, or null.
  virtual Stream* OpenEntry(const char* name) = 0;
  virtual Result CloseEntry() = 0;
  // Kept so that the operations after it keep their numbers; always 1.
  virtual Result Unused25(intptr_t ignored) = 0;
  // 0 when an entry of that name exists (ASCII letter case ignored), else 1.
  virtual Result FindEntry(const char* name) = 0;
  // Kept so that the operations after it keep their numbers; always 1.
  virtual Result Unused27(intptr_t ignored, intptr_t alsoIgnored) = 0;
  virtual Result AddFile(const char* sourcePath, const char* name) = 0;
  // The target's folder must exist; it is not created.
  virtual Result ExtractFile(const char* targetPath, const char* name) = 0;
  // folderPath ends with a backslash; each file below it is added under its relative path.
  virtual Result AddFolder(const char* folderPath) = 0;
  // Extracts every entry whose name begins with prefix (all entries for a null prefix) to the
  // target folder joined with the rest of the name, creating folders as needed.
  virtual Result ExtractFolder(const char* targetFolder, const char* prefix) = 0;
  // The archive file itself while it is open for reading, else null: the one handle Open took,
  // which lets others read the file but not write, delete or rename it until Close. It belongs to
  // the archive (never closed or released by the caller); reading it moves its position only, and
  // every entry sets the position it reads from.
  virtual Stream* GetFileStream() = 0;
  // The folder that extraction trusts from now on, in place of each target's own folder: one the
  // system names (see CheckNoLinkBelow in fs/PathSafety.h). Every folder from it down to
  // each file that ExtractFile or ExtractFolder writes must then be no link, junction or other
  // reparse point, checked when the file is written and again before it is moved in; ExtractFolder
  // makes the missing ones. Null (the default) trusts the target folder as the caller names it.
  // 1 when the text cannot be kept, the setting unchanged.
  virtual Result SetTrustedFolder(const char* folder) = 0;
  // Who is told of each leftover of an earlier run beside a target (NAME.orv-new, NAME.orv-newN)
  // that extraction leaves because something holds it (see fs/ReplaceFile.h); the others go.
  // Null (the default): nobody. The caller keeps it alive while it is set.
  virtual Result SetHeldLeftovers(HeldLeftovers* held) = 0;
  // Why the last ExtractFile or ExtractFolder failed, kept until the next one starts or the
  // archive closes: 0 with *failure filled (valid as long as it is kept; paths past 1023
  // characters cut); 1 when the last one succeeded, or there was none.
  virtual Result GetLastFailure(ArchiveFailure* failure) = 0;
};

}  // namespace ORV2
