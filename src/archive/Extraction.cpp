#include "archive/Extraction.h"

#include <cstring>

#include "archive/ArchiveEntry.h"
#include "archive/EntryLookup.h"
#include "archive/EntryPath.h"
#include "archive/FrameReading.h"
#include "archive/FrameStream.h"
#include "archive/IteratorLease.h"
#include "collections/Iterator.h"
#include "core/Ascii.h"
#include "core/Core.h"
#include "core/ElementRef.h"
#include "core/Memory.h"
#include "fs/FileCause.h"
#include "fs/FileFunc.h"
#include "fs/PathSafety.h"
#include "fs/ReplaceFile.h"
#include "platform/WinApi.h"
#include "stream/CompressStream.h"
#include "stream/Stream.h"
#include "text/String.h"

namespace ORV2 {

namespace {

ReplaceOptions ReplacingAs(const ExtractOptions& options) {
  ReplaceOptions replace;
  replace.blockSize = options.blockSize;
  replace.progress = options.progress;
  replace.flush = options.flush;
  replace.held = options.held;
  return replace;
}

Result WriteBesideTarget(Stream* contents, const char* target, const ExtractOptions& options, String* beside,
                         uint32_t* attempt, EngineCause* cause) {
  FileCause why;
  if (WriteBeside(contents, target, ReplacingAs(options), beside, attempt, &why) == ResultOk) return ResultOk;
  return (cause->Take(why), ResultFailed);
}

// Moves the file beside target over it, the way down checked once more first; on failure the
// file beside goes and the target keeps what it held.
Result PutInPlace(const char* beside, const char* target, const ExtractOptions& options, EngineCause* cause) {
  FileCause why;
  if (options.trustedFolder != nullptr &&
      CheckNoLinkBelow(options.trustedFolder, target, LastName::NotChecked, &why) != ResultOk) {
    DeleteFileA(beside);
    return (cause->Take(why), ResultFailed);
  }
  if (MoveInPlace(beside, target, &why) != ResultOk) return (cause->Take(why), ResultFailed);
  return ResultOk;
}

// Where an entry goes: the folder (its first baseLength characters kept) and the rest of its name.
bool TargetOf(String* path, int32_t baseLength, const char* relative) {
  return path->Truncate(baseLength) == ResultOk && (relative[0] == '\\' || path->AppendText("\\") == ResultOk) &&
         path->AppendText(relative) == ResultOk;
}

// Frees an array from AllocateArray when it goes.
struct ArrayHolder {
  void* block = nullptr;
  ~ArrayHolder() { Free(block); }
};

// One run of ExtractEntries, in three steps: choose the entries, write each beside its target
// (moved in at once unless together), then (together) move them all in.
class Extraction {
 public:
  Extraction(Stream* file, ElementContainer* entries, const FrameMap* frames, const ExtractOptions& options,
             ArchiveEntry** failed, EngineCause* cause)
      : m_file(file), m_walk(entries, kIteratorReadArray), m_frames(frames), m_options(options), m_failed(failed),
        m_cause(cause) {}

  Result Run(const char* folder, const char* prefix);

 private:
  bool Start(const char* folder);
  bool Chosen(ArchiveEntry* entry, const char** relative) const;
  bool CountChosen();
  bool WriteEntry(ArchiveEntry* entry, const char* relative, uint32_t* taken);
  Result WriteAll();
  Result MoveAll();
  void DropBeside(uint32_t from, uint32_t end);

  Stream* m_file;
  IteratorLease m_walk;
  const FrameMap* m_frames;
  const ExtractOptions& m_options;
  ArchiveEntry** m_failed;
  EngineCause* m_cause;
  const char* m_prefix = nullptr;
  ElementRef<String> m_path;
  ElementRef<String> m_beside;
  ElementRef<FileFunc> m_files;
  int32_t m_baseLength = 0;
  // Where the check of each target's way down starts: below the folder, or below the folder
  // trusted in its place.
  std::size_t m_trustedLength = 0;
  bool m_folderMade = false;
  // Written together: which beside name each entry took, to move them in afterwards.
  ArrayHolder m_attempts;
  uint32_t m_done = 0;
};

bool Extraction::Start(const char* folder) {
  if (folder == nullptr) return m_cause->Fail("no target folder");
  Core* core = GetCore();
  m_path.Reset(CreateElement<String>(core));
  m_beside.Reset(CreateElement<String>(core));
  if (!m_path || !m_beside || m_path->SetText(folder) != ResultOk) return m_cause->Fail("out of memory");
  m_baseLength = m_path->GetLength();
  while (m_baseLength > 0 && m_path->GetText()[m_baseLength - 1] == '\\') --m_baseLength;
  // A folder of nothing but separators would put the files at the root of the drive.
  if (m_baseLength == 0) return m_cause->Fail("not a usable folder");
  m_trustedLength = static_cast<std::size_t>(m_baseLength) + 1;
  if (m_options.trustedFolder != nullptr) {
    m_trustedLength = TrustedLength(m_options.trustedFolder, m_path->GetText());
    if (m_trustedLength == 0) return m_cause->Fail("target folder does not lie below the trusted folder");
  }
  m_files.Reset(CreateElement<FileFunc>(core));
  if (!m_walk || !m_files) return m_cause->Fail("out of memory");
  return true;
}

// Step one: the entries extracted, and the rest of each one's name below the folder.
bool Extraction::Chosen(ArchiveEntry* entry, const char** relative) const {
  if (entry == nullptr || entry->GetName() == nullptr) return false;
  *relative = entry->GetName();
  if (m_prefix == nullptr) return true;
  if (!AsciiStartsWithNoCase(*relative, m_prefix)) return false;
  *relative += std::strlen(m_prefix);
  return true;
}

bool Extraction::CountChosen() {
  uint32_t count = 0;
  for (m_walk->First(); !m_walk->IsAtEnd(); m_walk->Next()) {
    const char* relative = nullptr;
    if (Chosen(EntryAt(m_walk.Get()), &relative)) ++count;
  }
  m_attempts.block = AllocateArray(count == 0 ? 1 : count, sizeof(uint32_t));
  return m_attempts.block != nullptr || m_cause->Fail("out of memory");
}

// Step two, for one entry: its contents written beside its target (*taken: which beside name),
// its folders checked and made on the way.
bool Extraction::WriteEntry(ArchiveEntry* entry, const char* relative, uint32_t* taken) {
  bool ok = IsSafeEntryPath(relative);
  if (!ok) m_cause->Fail("name leads outside the destination, not extracted");
  if (ok && !TargetOf(m_path.Get(), m_baseLength, relative)) ok = m_cause->Fail("out of memory");
  // The contents first: a damaged entry leaves nothing behind.
  ElementRef<CompressStream> contents;
  FrameStream blocks;
  Stream* source = &blocks;
  if (ok && m_options.inflateInBlocks) {
    ok = blocks.Open(m_file, entry, m_frames, m_cause);
  } else if (ok) {
    contents.Reset(OpenEntryContents(m_file, entry, m_frames, m_cause));
    ok = static_cast<bool>(contents);
    if (ok) source = QueryInterfaceOf<Stream>(contents.Get());
  }
  char* target = m_path->GetText();
  if (ok && !m_folderMade && m_options.trustedFolder == nullptr) {
    // The caller's folder, made as the caller names it (before the first entry, so that nothing
    // is made when no entry matches).
    char next = target[m_baseLength + 1];
    target[m_baseLength + 1] = '\0';
    m_folderMade = m_files->CreateFolder(target) == ResultOk;
    target[m_baseLength + 1] = next;
    if (!m_folderMade) ok = m_cause->FailTarget("its folder cannot be created");
  }
  MadeFolders made;
  if (ok) {
    FileCause why;
    ok = WalkTrustedFolders(target, m_trustedLength, true, &made, &why);
    if (!ok) m_cause->Take(why);
  }
  if (ok) ok = WriteBesideTarget(source, target, m_options, m_beside.Get(), taken, m_cause) == ResultOk;
  if (ok && !m_options.together) ok = PutInPlace(m_beside->GetText(), target, m_options, m_cause) == ResultOk;
  if (!ok) {
    // Damage met while writing is the entry's, not the target's.
    if (blocks.Damage() != nullptr) m_cause->Fail(blocks.Damage());
    RemoveMadeFolders(target, made);
  }
  return ok;
}

Result Extraction::WriteAll() {
  uint32_t* attempt = static_cast<uint32_t*>(m_attempts.block);
  for (m_walk->First(); !m_walk->IsAtEnd(); m_walk->Next()) {
    ArchiveEntry* entry = EntryAt(m_walk.Get());
    const char* relative = nullptr;
    if (!Chosen(entry, &relative)) continue;
    // The first failing entry ends the extraction.
    *m_failed = entry;
    uint32_t taken = 0;
    if (!WriteEntry(entry, relative, &taken)) {
      if (m_options.together) DropBeside(0, m_done);
      return ResultFailed;
    }
    if (m_options.together) attempt[m_done] = taken;
    ++m_done;
    if (m_options.progress != nullptr) m_options.progress->EntryDone();
    *m_failed = nullptr;
  }
  return ResultOk;
}

// Step three (together): every file is written; now the moves, one after another.
Result Extraction::MoveAll() {
  uint32_t* attempt = static_cast<uint32_t*>(m_attempts.block);
  uint32_t index = 0;
  for (m_walk->First(); !m_walk->IsAtEnd() && index < m_done; m_walk->Next()) {
    ArchiveEntry* entry = EntryAt(m_walk.Get());
    const char* relative = nullptr;
    if (!Chosen(entry, &relative)) continue;
    *m_failed = entry;
    if (!TargetOf(m_path.Get(), m_baseLength, relative) ||
        !BesideName(m_beside.Get(), m_path->GetText(), attempt[index]) ||
        PutInPlace(m_beside->GetText(), m_path->GetText(), m_options, m_cause) != ResultOk) {
      if (m_cause->Text()[0] == '\0') m_cause->Fail("out of memory");
      DropBeside(index, m_done);
      return ResultFailed;
    }
    ++index;
  }
  *m_failed = nullptr;
  return ResultOk;
}

// Deletes the files written beside the targets of the chosen entries from..end-1 (together).
void Extraction::DropBeside(uint32_t from, uint32_t end) {
  uint32_t* attempt = static_cast<uint32_t*>(m_attempts.block);
  uint32_t index = 0;
  for (m_walk->First(); !m_walk->IsAtEnd() && index < end; m_walk->Next()) {
    const char* relative = nullptr;
    if (!Chosen(EntryAt(m_walk.Get()), &relative)) continue;
    if (index >= from && TargetOf(m_path.Get(), m_baseLength, relative) &&
        BesideName(m_beside.Get(), m_path->GetText(), attempt[index])) {
      DeleteFileA(m_beside->GetText());
    }
    ++index;
  }
}

Result Extraction::Run(const char* folder, const char* prefix) {
  *m_failed = nullptr;
  m_prefix = prefix;
  if (!Start(folder)) return ResultFailed;
  if (m_options.together && !CountChosen()) return ResultFailed;
  if (WriteAll() != ResultOk) return ResultFailed;
  return m_options.together ? MoveAll() : ResultOk;
}

}  // namespace

Result ExtractContentsTo(Stream* contents, const char* targetPath, const ExtractOptions& options,
                         EngineCause* cause) {
  FileCause why;
  if (options.trustedFolder != nullptr && targetPath != nullptr &&
      CheckNoLinkBelow(options.trustedFolder, targetPath, LastName::NotChecked, &why) != ResultOk) {
    return (cause->Take(why), ResultFailed);
  }
  ElementRef<String> beside(CreateElement<String>(GetCore()));
  if (!beside) return (cause->Fail("out of memory"), ResultFailed);
  uint32_t attempt = 0;
  Result written = WriteBesideTarget(contents, targetPath, options, beside.Get(), &attempt, cause);
  if (written != ResultOk) return written;
  return PutInPlace(beside->GetText(), targetPath, options, cause);
}

bool EntryTarget(String* path, const char* folder, const char* prefix, ArchiveEntry* entry) {
  const char* relative = entry != nullptr ? entry->GetName() : nullptr;
  if (folder == nullptr || relative == nullptr || path->SetText(folder) != ResultOk) return false;
  if (prefix != nullptr) {
    if (!AsciiStartsWithNoCase(relative, prefix)) return false;
    relative += std::strlen(prefix);
  }
  // As Extraction::Start and TargetOf make it: the folder without its closing backslashes.
  int32_t baseLength = path->GetLength();
  while (baseLength > 0 && path->GetText()[baseLength - 1] == '\\') --baseLength;
  return TargetOf(path, baseLength, relative);
}

Result ExtractEntries(Stream* file, ElementContainer* entries, const FrameMap* frames, const char* folder,
                      const char* prefix, const ExtractOptions& options, ArchiveEntry** failed,
                      EngineCause* cause) {
  Extraction run(file, entries, frames, options, failed, cause);
  return run.Run(folder, prefix);
}

}  // namespace ORV2
