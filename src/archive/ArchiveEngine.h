#pragma once
// The archive engine: everything that reads, checks, looks up, copies, extracts and adds archive
// contents, shared by the Archive element, orvpack, the fuzzer and the installer. It works on the
// framework's elements (the file's Stream, the entries' container) that its caller holds, and
// says why when something fails, for callers that report it.
#include <cstddef>
#include <cstdint>

#include "archive/ArchiveFormat.h"
#include "core/ElementRef.h"
#include "core/Result.h"

namespace ORV2 {

class ArchiveEntry;
class BinaryStream;
class CompressStream;
class ElementContainer;
class FileSystemIterator;
class Iterator;
class Stream;

// Why an operation failed, and what the cause lies in: the archive or its entry, the source file
// (adding) or the target file (extracting).
class EngineCause {
 public:
  enum class Subject { Entry, Source, Target };

  // Each gives false, so that a failing path can end with `return cause->Fail(...)`.
  bool Fail(const char* text, Subject subject = Subject::Entry);
  bool FailCount(const char* format, unsigned long first, unsigned long second);
  bool FailSource(const char* text) { return Fail(text, Subject::Source); }
  bool FailTarget(const char* text) { return Fail(text, Subject::Target); }

  const char* Text() const { return m_text; }
  bool InSource() const { return m_subject == Subject::Source; }
  bool InTarget() const { return m_subject == Subject::Target; }

 private:
  char m_text[112] = {};
  Subject m_subject = Subject::Entry;
};

// Told how many bytes were just copied, block by block, and when an entry is written out.
class EngineProgress {
 public:
  virtual void Advance(uint32_t bytes) = 0;
  virtual void EntryDone() {}

 protected:
  ~EngineProgress() = default;
};

// What the header of an archive holds, and how many records the table gave.
// Opens a file through a new BinaryStream held by `holder`; the result is its Stream or null, with
// the failing step's result in *result.
Stream* OpenFileStream(ElementRef<BinaryStream>& holder, const char* path, int32_t mode, Result* result);

// ---- Reading

// Reads the header and the records into entries (appended in table order). A count beyond the file
// stops where the file ends (compare table->read with table->declared); a record cut short by the
// end still makes an entry. Fails on a wrong magic or tag, a record whose name cannot be kept, and
// an entry that cannot be made or kept.
Result ReadArchiveTable(Stream* file, ElementContainer* entries, ArchiveTable* table, EngineCause* cause);

// Reads the header of the frame a record places at offset with size bytes, after checking that
// place against the file, and checks the header against the frame; *length is what it records.
bool ReadFrameHeaderAt(Stream* file, uint32_t offset, uint32_t size, uint8_t* header, uint32_t* length,
                       EngineCause* cause);

// The uncompressed length an entry's frame header records, checked against the file and the frame.
bool ReadFrameLength(Stream* file, ArchiveEntry* entry, uint32_t* length, EngineCause* cause);
// The same for a record kept flat (its offset and size).
bool ReadFrameLengthAt(Stream* file, uint32_t offset, uint32_t size, uint32_t* length, EngineCause* cause);

// Where the frames of a table lie, so that a frame that overlaps another is known for damage: the
// writer never makes such frames, and entries that share one could claim far more than the file
// holds.
class FrameMap {
 public:
  FrameMap() = default;
  ~FrameMap();
  FrameMap(const FrameMap&) = delete;
  FrameMap& operator=(const FrameMap&) = delete;

  // Notes the frame of every entry whose record places it within a file of fileSize bytes; false
  // when out of memory.
  bool Build(ElementContainer* entries, uint32_t fileSize);
  // Whether the entry's frame overlaps another entry's.
  bool Overlaps(ArchiveEntry* entry) const;

  // The same for a table kept as count (offset, size) pairs, two words each, by callers that
  // hold it in a form of their own (orvpack's list and verify).
  bool Build(const uint32_t* places, uint32_t count, uint32_t fileSize);
  bool Overlaps(uint32_t offset, uint32_t size) const;

 private:
  void MarkOverlaps();

  struct Span {
    uint32_t offset;
    uint32_t end;
    uint32_t overlaps;
  };
  Span* m_spans = nullptr;
  uint32_t m_count = 0;
};

// The entry's whole contents in a new, unclaimed CompressStream positioned at 0, checked to be
// exactly the length its frame records (and, with frames, to lie in a frame of its own); null with
// a cause when they cannot be had. The file's position moves.
CompressStream* OpenEntryContents(Stream* file, ArchiveEntry* entry, const FrameMap* frames, EngineCause* cause);

// ---- Lookup

// The entry under an iterator's cursor, or null for anything else in the container.
ArchiveEntry* EntryAt(Iterator* iterator);

// The first entry in table order whose name equals name but for ASCII letter case. Nameless
// entries are passed over, or end the search when stopAtNameless.
ArchiveEntry* FindArchiveEntry(ElementContainer* entries, const char* name, bool stopAtNameless);

// ---- Copying

// Copies count bytes in blocks of blockSize; false when a read or a write falls short or a block
// cannot be had.
bool CopyStreamBytes(Stream* from, Stream* to, uint32_t count, uint32_t blockSize, EngineProgress* progress);

// ---- Extraction

// ---- Trust

// The link check of a program that runs elevated and writes where a standard user may reach.
// trusted is a folder the system names (the Program Files folder, the application-data folder, a
// drive's root "X:\"), which path must begin with (ASCII letter case ignored) at a folder
// boundary. Every folder of path after trusted, down to path's last separator, must be a folder
// and no link, junction or other reparse point, and none may be named "." or "..". A folder that
// does not exist ends the check well: nothing below it can be a link. The last name of path
// (unless path ends with a separator) is not looked at: the engine replaces a file there without
// following it, and a caller that deletes or renames it does not follow it either.
// 0 when it holds; 1, with the cause, when it does not or path does not lie below trusted.
// The check says how things stand when it runs: a caller checks again right before each use.
Result CheckNoLinkBelow(const char* trusted, const char* path, EngineCause* cause);

// How entries are written out.
struct ExtractOptions {
  uint32_t blockSize = 1024;
  EngineProgress* progress = nullptr;
  // Each entry inflated a block at a time as it is written (FrameStream), not whole, so that
  // memory stays small whatever an entry claims; damage is then found while the entry is written,
  // and its target keeps what it held.
  bool inflateInBlocks = false;
  // Null: the target folder is trusted as the caller names it. Otherwise the folder the trust
  // starts at (see CheckNoLinkBelow): every folder from it down to each file is checked (and, by
  // ExtractEntries, made when missing) when the file is written and again before it is moved in.
  const char* trustedFolder = nullptr;
  // Each new file is flushed to the disk before it takes its target's place, so that after a
  // power cut the target is wholly old or wholly new as after a kill.
  bool flush = false;
  // ExtractEntries writes every entry beside its target first and only then moves them in, one
  // after another: a set of files that belong together (the drivers) changes at once, and an
  // entry that fails leaves every target as it was.
  bool together = false;
};

// Writes the whole contents to target, whose folder the caller names and must exist. The contents
// go to a new file beside the target (NAME.orv-new, or the first free numbered name after it; a
// leftover of an interrupted run that nobody holds is deleted and its name taken), which then
// takes the target's place in one step: after any interruption the target is wholly old or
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

// ---- Adding

// Where added entries go: an archive being built.
class EntrySink {
 public:
  // The stream to write an entry's contents to, or null.
  virtual Stream* BeginEntry(const char* name) = 0;
  // Records the entry written since BeginEntry.
  virtual Result EndEntry() = 0;
  // Gives up the entry begun, which must not be recorded as it stands.
  virtual void AbandonEntry() = 0;

 protected:
  ~EntrySink() = default;
};

// Adds one file under an entry name: the source's own Open result when it cannot be opened (16
// when it cannot be opened at all), else 1 on any failure.
Result AddFileEntry(EntrySink* sink, const char* sourcePath, const char* name, uint32_t blockSize,
                    EngineProgress* progress, EngineCause* cause);

// Every non-hidden file below a folder, by its path relative to the folder, in the order an NTFS
// listing walks them (folder by folder, ASCII letters compared upper-cased), so that the same
// folder gives the same archive on every machine.
class FolderFiles {
 public:
  FolderFiles() = default;
  ~FolderFiles();
  FolderFiles(const FolderFiles&) = delete;
  FolderFiles& operator=(const FolderFiles&) = delete;

  // folder ends with a backslash. The listing's own result when it could not list everything.
  Result List(const char* folder);
  uint32_t Count() const { return m_count; }
  const char* Name(uint32_t index) const { return m_names[index]; }

 private:
  void Clear();

  FileSystemIterator* m_lister = nullptr;
  Iterator* m_results = nullptr;
  const char** m_names = nullptr;
  uint32_t m_count = 0;
};

}  // namespace ORV2
