#include "archive/ArchiveEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "archive/ArchiveEntry.h"
#include "archive/ArchiveFormat.h"
#include "archive/EntryPath.h"
#include "archive/FrameStream.h"
#include "archive/IteratorLease.h"
#include "collections/ElementContainer.h"
#include "collections/Iterator.h"
#include "core/Core.h"
#include "core/ElementRef.h"
#include "core/Memory.h"
#include "core/MemoryBlock.h"
#include "fs/FileFunc.h"
#include "fs/FileSystemIterator.h"
#include "fs/ListingOrder.h"
#include "platform/WinApi.h"
#include "stream/BinaryStream.h"
#include "stream/CompressStream.h"
#include "stream/Stream.h"
#include "text/IO.h"
#include "text/String.h"
#include "text/StringUtil.h"

namespace ORV2 {

namespace {

constexpr uint32_t kIteratorReadArray = 1;
constexpr uint32_t kIteratorEditList = 2;

// Reads an entry's frame header after checking where its record places the frame.
bool ReadFrameHeader(Stream* file, ArchiveEntry* entry, uint8_t* header, uint32_t* length, EngineCause* cause) {
  return ReadFrameHeaderAt(file, entry->GetOffset(), entry->GetSize(), header, length, cause);
}

}  // namespace

Stream* OpenFileStream(ElementRef<BinaryStream>& holder, const char* path, int32_t mode, Result* result) {
  *result = ResultFailed;
  holder.Reset(CreateElement<BinaryStream>(GetCore()));
  if (!holder || path == nullptr) return nullptr;
  Result named = holder->SetFileName(path);
  if (named != ResultOk) {
    *result = named;
    return nullptr;
  }
  Stream* stream = QueryInterfaceOf<Stream>(holder.Get());
  if (stream == nullptr || stream->SetMode(mode) != ResultOk) return nullptr;
  *result = stream->Open();
  return *result == ResultOk ? stream : nullptr;
}

bool EngineCause::Fail(const char* text, Subject subject) {
  std::snprintf(m_text, sizeof m_text, "%s", text);
  m_subject = subject;
  return false;
}

bool EngineCause::FailCount(const char* format, unsigned long first, unsigned long second) {
  std::snprintf(m_text, sizeof m_text, format, first, second);
  m_subject = Subject::Entry;
  return false;
}

namespace {

// The file read from its start: a read that falls short before the end of the file failed (the
// table would not be what the file holds); one cut short by the end reads as zeros.
class FileSource : public FormatSource {
 public:
  FileSource(Stream* file, uint32_t fileSize) : m_file(file), m_fileSize(fileSize) {}
  uint32_t Read(uint8_t* into, uint32_t count) override {
    uint32_t got = count == 0 ? 0 : m_file->ReadBytes(into, count);
    if (got != count && m_at + got < m_fileSize) m_failed = true;
    m_at += got;
    return got;
  }
  bool Failed() const override { return m_failed; }
  uint64_t Position() const override { return m_at; }

 private:
  Stream* m_file;
  uint32_t m_fileSize;
  uint64_t m_at = 0;
  bool m_failed = false;
};

// Each record becomes an ArchiveEntry appended to the container.
class TableEntries : public RecordSink {
 public:
  explicit TableEntries(Iterator* list) : m_list(list), m_core(GetCore()) {}
  bool Take(const char* name, uint32_t, uint32_t offset, uint32_t size) override {
    ElementRef<ArchiveEntry> entry(CreateElement<ArchiveEntry>(m_core));
    if (!entry) return false;
    // Our claim, separate from the container's, which Append adds.
    entry->AddRef();
    entry->SetName(name);
    // Without its name the entry could not be found: an entry that cannot be kept whole fails.
    if (entry->GetName() == nullptr) return false;
    entry->SetOffset(offset);
    entry->SetSize(size);
    return m_list->Append(ElementEntry(entry.Get())) == ResultOk;
  }

 private:
  Iterator* m_list;
  Core* m_core;
};

}  // namespace

Result ReadArchiveTable(Stream* file, ElementContainer* entries, ArchiveTable* table, EngineCause* cause) {
  *table = ArchiveTable();
  uint32_t fileSize = 0;
  if (file->GetSize(&fileSize) != ResultOk) return (cause->Fail("cannot be read"), ResultFailed);
  IteratorLease list(entries, kIteratorEditList);
  MemoryBlock name(RecordNameRoom);
  if (!list || !name) return (cause->Fail("out of memory"), ResultFailed);
  FileSource source(file, fileSize);
  TableEntries sink(list.Get());
  const char* why = DecodeArchiveTable(source, fileSize, name.Get(), sink, table);
  return why == nullptr ? ResultOk : (cause->Fail(why), ResultFailed);
}

bool ReadFrameHeaderAt(Stream* file, uint32_t offset, uint32_t size, uint8_t* header, uint32_t* length,
                       EngineCause* cause) {
  uint32_t fileSize = 0;
  if (file == nullptr || file->IsClosed() != 0 || file->GetSize(&fileSize) != ResultOk) {
    return cause->Fail("archive not open");
  }
  if (const char* why = CheckFramePlace(offset, size, fileSize)) return cause->Fail(why);
  if (file->SetPosition(offset) != ResultOk || file->ReadBytes(header, FrameHeaderSize) != FrameHeaderSize) {
    return cause->Fail("frame header cannot be read");
  }
  if (const char* why = CheckFrameHeader(header, size, length)) return cause->Fail(why);
  return true;
}

bool ReadFrameLength(Stream* file, ArchiveEntry* entry, uint32_t* length, EngineCause* cause) {
  return ReadFrameLengthAt(file, entry->GetOffset(), entry->GetSize(), length, cause);
}

bool ReadFrameLengthAt(Stream* file, uint32_t offset, uint32_t size, uint32_t* length, EngineCause* cause) {
  uint8_t header[FrameHeaderSize];
  return ReadFrameHeaderAt(file, offset, size, header, length, cause);
}

FrameMap::~FrameMap() { Free(m_spans); }

bool FrameMap::Build(ElementContainer* entries, uint32_t fileSize) {
  Free(m_spans);
  m_spans = nullptr;
  m_count = 0;
  IteratorLease walk(entries, kIteratorReadArray);
  if (!walk) return false;
  uint32_t count = walk->GetCount();
  m_spans = static_cast<Span*>(AllocateArray(count == 0 ? 1 : count, sizeof(Span)));
  if (m_spans == nullptr) return false;
  for (walk->First(); !walk->IsAtEnd() && m_count < count; walk->Next()) {
    ArchiveEntry* entry = EntryAt(walk.Get());
    if (entry == nullptr) continue;
    uint32_t offset = entry->GetOffset();
    uint32_t size = entry->GetSize();
    // Records that place no frame in the file fail on their own.
    if (CheckFramePlace(offset, size, fileSize) == nullptr) m_spans[m_count++] = {offset, offset + size, 0};
  }
  MarkOverlaps();
  return true;
}

bool FrameMap::Build(const uint32_t* places, uint32_t count, uint32_t fileSize) {
  Free(m_spans);
  m_spans = nullptr;
  m_count = 0;
  m_spans = static_cast<Span*>(AllocateArray(count == 0 ? 1 : count, sizeof(Span)));
  if (m_spans == nullptr) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset = places[2 * i];
    uint32_t size = places[2 * i + 1];
    if (CheckFramePlace(offset, size, fileSize) == nullptr) m_spans[m_count++] = {offset, offset + size, 0};
  }
  MarkOverlaps();
  return true;
}

bool FrameMap::Overlaps(uint32_t offset, uint32_t size) const {
  Span wanted = {offset, offset + size, 0};
  auto before = [](const Span& a, const Span& b) { return a.offset != b.offset ? a.offset < b.offset : a.end < b.end; };
  const Span* found = std::lower_bound(m_spans, m_spans + m_count, wanted, before);
  return found != m_spans + m_count && found->offset == wanted.offset && found->end == wanted.end && found->overlaps;
}

void FrameMap::MarkOverlaps() {
  auto before = [](const Span& a, const Span& b) { return a.offset != b.offset ? a.offset < b.offset : a.end < b.end; };
  std::sort(m_spans, m_spans + m_count, before);
  // In start order, a frame overlaps an earlier one exactly when it starts before the furthest end
  // so far; the frame that reaches that end overlaps it too.
  uint32_t furthest = 0;
  for (uint32_t i = 1; i < m_count; ++i) {
    if (m_spans[i].offset < m_spans[furthest].end) {
      m_spans[i].overlaps = 1;
      m_spans[furthest].overlaps = 1;
    }
    if (m_spans[i].end > m_spans[furthest].end) furthest = i;
  }
}

bool FrameMap::Overlaps(ArchiveEntry* entry) const { return Overlaps(entry->GetOffset(), entry->GetSize()); }

CompressStream* OpenEntryContents(Stream* file, ArchiveEntry* entry, const FrameMap* frames, EngineCause* cause) {
  // The record's offset and size come from the file, and the header's length from the frame:
  // both are checked before anything is allocated from them.
  uint8_t header[FrameHeaderSize];
  uint32_t length = 0;
  if (!ReadFrameHeader(file, entry, header, &length, cause)) return nullptr;
  if (frames != nullptr && frames->Overlaps(entry)) {
    cause->Fail("frame overlaps another entry's frame");
    return nullptr;
  }
  // The stream layer loads deflated and stored frames whole; LZMA frames are decoded here.
  if (std::memcmp(header, FrameTagLzma, 4) == 0) return DecodeEntryContents(file, entry, frames, cause);
  if (file->SetPosition(entry->GetOffset()) != ResultOk) {
    cause->Fail("frame cannot be read");
    return nullptr;
  }
  ElementRef<CompressStream> contents(CreateElement<CompressStream>(GetCore()));
  Stream* stream = QueryInterfaceOf<Stream>(contents.Get());
  if (stream == nullptr) {
    cause->Fail("out of memory");
    return nullptr;
  }
  contents->SetEntry(entry);
  contents->SetInputStream(file);
  uint32_t loaded = 0;
  if (stream->SetMode(Stream::ModeRead) != ResultOk || stream->Open() != ResultOk ||
      stream->GetSize(&loaded) != ResultOk) {
    cause->Fail(std::memcmp(header, FrameTagPacked, 4) == 0 ? "cannot be decompressed" : "frame cannot be read");
    return nullptr;
  }
  // The frame must give exactly the length it announces.
  if (loaded != length) {
    cause->FailCount("holds %lu bytes, not the %lu its frame records", loaded, length);
    return nullptr;
  }
  return contents.Detach();
}

ArchiveEntry* EntryAt(Iterator* iterator) {
  Element* element = EntryElement(iterator->GetCurrent());
  if (element == nullptr || element->GetType() != TypeArchiveEntry) return nullptr;
  return static_cast<ArchiveEntry*>(element);
}

ArchiveEntry* FindArchiveEntry(ElementContainer* entries, const char* name, bool stopAtNameless) {
  if (name == nullptr) return nullptr;
  ElementRef<StringUtil> util(CreateElement<StringUtil>(GetCore()));
  IteratorLease walk(entries, kIteratorReadArray);
  if (!util || !walk) return nullptr;
  for (walk->First(); !walk->IsAtEnd(); walk->Next()) {
    ArchiveEntry* entry = EntryAt(walk.Get());
    if (entry == nullptr || entry->GetName() == nullptr) {
      if (stopAtNameless) return nullptr;
      continue;
    }
    // The container still holds the entry after the iterator is handed back.
    if (util->CompareNoCase(entry->GetName(), name) == 0) return entry;
  }
  return nullptr;
}

bool CopyStreamBytes(Stream* from, Stream* to, uint32_t count, uint32_t blockSize, EngineProgress* progress) {
  MemoryBlock block(blockSize);
  if (!block) return false;
  while (count > 0) {
    uint32_t n = std::min(count, blockSize);
    if (from->ReadBytes(block.Get(), n) != n || to->WriteBytes(block.Get(), n) != n) return false;
    count -= n;
    if (progress != nullptr) progress->Advance(n);
  }
  return true;
}

namespace {

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

char FoldCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// How much of path the trusted folder takes, or 0 when path does not lie below it.
std::size_t TrustedLength(const char* trusted, const char* path) {
  if (trusted == nullptr || path == nullptr || trusted[0] == '\0') return 0;
  std::size_t n = 0;
  for (; trusted[n] != '\0'; ++n) {
    if (FoldCase(trusted[n]) != FoldCase(path[n])) return 0;
  }
  // "C:\Apps" is no folder above "C:\AppsData\".
  return IsPathSeparator(trusted[n - 1]) || path[n] == '\0' || IsPathSeparator(path[n]) ? n : 0;
}

// The walk behind CheckNoLinkBelow and the extraction's folder making: the folders of path from
// `from` (just past the trusted folder) down to its last separator. A missing one is made when
// make is set (*made and *madeEnd give the first and last folder made, as path lengths, 0 for
// none, for RemoveMadeFolders); otherwise it ends the walk well. path is changed while it runs.
bool WalkTrustedFolders(char* path, std::size_t from, bool make, std::size_t* made, std::size_t* madeEnd,
                        EngineCause* cause) {
  *made = 0;
  *madeEnd = 0;
  std::size_t begin = from;
  for (std::size_t i = from; path[i] != '\0'; ++i) {
    if (!IsPathSeparator(path[i])) continue;
    std::size_t name = begin;
    std::size_t length = i - begin;
    begin = i + 1;
    if (length == 0) continue;
    // The system would resolve them by the text alone, so the folders checked would not be the
    // folders the way passes.
    if (path[name] == '.' && (length == 1 || (length == 2 && path[name + 1] == '.'))) {
      return cause->FailTarget("its way down names \".\" or \"..\", not extracted");
    }
    char separator = path[i];
    path[i] = '\0';
    DWORD attributes = GetFileAttributesA(path);
    DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_SUCCESS;
    bool ok = true;
    bool missing = false;
    if (attributes == INVALID_FILE_ATTRIBUTES && !make) {
      missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
      if (!missing) ok = cause->FailTarget("its folder cannot be examined");
    } else if (attributes == INVALID_FILE_ATTRIBUTES) {
      ok = CreateDirectoryA(path, nullptr) != 0;
      if (ok) {
        if (*made == 0) *made = i;
        *madeEnd = i;
      } else {
        cause->FailTarget("its folder cannot be created");
      }
    } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      ok = cause->FailTarget("lies below a link or junction in the destination, not extracted");
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      ok = cause->FailTarget("its folder cannot be created");
    }
    path[i] = separator;
    if (!ok) return false;
    if (missing) return true;
  }
  return true;
}

// Removes the folders that WalkTrustedFolders made, the deepest first; each held only the next.
void RemoveMadeFolders(char* path, std::size_t made, std::size_t madeEnd) {
  if (made == 0) return;
  for (std::size_t end = madeEnd; end >= made; --end) {
    if (!IsPathSeparator(path[end]) || IsPathSeparator(path[end - 1])) continue;
    char separator = path[end];
    path[end] = '\0';
    RemoveDirectoryA(path);
    path[end] = separator;
  }
}

// The name beside a target that its new contents are written under: the target's name and a
// suffix, numbered when that name is taken.
bool BesideName(String* beside, const char* target, uint32_t attempt) {
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, attempt == 0 ? ".orv-new" : ".orv-new%lu", static_cast<unsigned long>(attempt));
  return beside->SetText(target) == ResultOk && beside->AppendText(suffix) == ResultOk;
}

bool NameTaken(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

// A new file only: a name that exists, even as a link, is never opened.
HANDLE CreateNewFile(const char* name) {
  return CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Writes size bytes of contents to a new file; false when any of them did not reach it.
bool WriteNewFile(HANDLE file, Stream* contents, uint32_t size, const ExtractOptions& options) {
  MemoryBlock block(options.blockSize);
  if (!block) return false;
  while (size > 0) {
    uint32_t n = std::min(size, options.blockSize);
    DWORD written = 0;
    if (contents->ReadBytes(block.Get(), n) != n || !WriteFile(file, block.Get(), n, &written, nullptr) ||
        written != n) {
      return false;
    }
    size -= n;
    if (options.progress != nullptr) options.progress->Advance(n);
  }
  // Flushed before the move that puts it in place: the name never leads to a file whose bytes
  // a power cut could still lose.
  return !options.flush || FlushFileBuffers(file) != 0;
}

// Writes the whole contents to a new file beside target; *beside names it and *attempt tells which
// of the beside names it took. On failure nothing is left.
Result WriteBeside(Stream* contents, const char* targetPath, const ExtractOptions& options, String* beside,
                   uint32_t* attempt, EngineCause* cause) {
  uint32_t size = 0;
  if (contents == nullptr || contents->IsClosed() != 0 || contents->GetSize(&size) != ResultOk) {
    return (cause->Fail("contents cannot be read"), ResultFailed);
  }
  if (targetPath == nullptr) return (cause->FailTarget("cannot be opened for writing"), ResultFailed);
  // An existing file must be one this process could write now, as when targets were written in
  // place: a file that a running program holds fails its entry, and the caller can ask for it to
  // be closed and try again. A link at the name is not followed: it is replaced.
  DWORD attributes = GetFileAttributesA(targetPath);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    HANDLE probe = CreateFileA(targetPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return (cause->FailTarget("cannot be opened for writing"), ResultFailed);
    // A device or a pipe is never replaced by a file.
    bool isFile = GetFileType(probe) == FILE_TYPE_DISK;
    CloseHandle(probe);
    if (!isFile) return (cause->FailTarget("is not a file"), ResultFailed);
  }

  HANDLE file = INVALID_HANDLE_VALUE;
  // The first name that is free. A leftover of an interrupted run goes first, unless something
  // holds it (or it is no file): then the next number is tried, and the numbers do not run out.
  for (uint32_t n = 0; file == INVALID_HANDLE_VALUE; ++n) {
    if (!BesideName(beside, targetPath, n)) return (cause->Fail("out of memory"), ResultFailed);
    file = CreateNewFile(beside->GetText());
    if (file != INVALID_HANDLE_VALUE) {
      *attempt = n;
      break;
    }
    if (!NameTaken(GetLastError()) || n == UINT32_MAX) break;
    if (DeleteFileA(beside->GetText())) {
      file = CreateNewFile(beside->GetText());
      if (file != INVALID_HANDLE_VALUE) *attempt = n;
      // Taken again at once by somebody else: on to the next number.
      else if (!NameTaken(GetLastError())) break;
    }
  }
  if (file == INVALID_HANDLE_VALUE) return (cause->FailTarget("cannot be opened for writing"), ResultFailed);
  bool written = WriteNewFile(file, contents, size, options);
  if (!CloseHandle(file)) written = false;
  if (!written) {
    DeleteFileA(beside->GetText());
    return (cause->FailTarget("cannot be written"), ResultFailed);
  }
  return ResultOk;
}

// Moves the file beside target over it, the way down checked once more first; on failure the
// file beside goes and the target keeps what it held.
Result PutInPlace(const char* beside, const char* targetPath, const ExtractOptions& options, EngineCause* cause) {
  bool ok = options.trustedFolder == nullptr || CheckNoLinkBelow(options.trustedFolder, targetPath, cause) == ResultOk;
  if (ok && !MoveFileExA(beside, targetPath, MOVEFILE_REPLACE_EXISTING)) ok = cause->FailTarget("cannot be replaced");
  if (!ok) DeleteFileA(beside);
  return ok ? ResultOk : ResultFailed;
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

}  // namespace

Result CheckNoLinkBelow(const char* trusted, const char* path, EngineCause* cause) {
  std::size_t from = TrustedLength(trusted, path);
  if (from == 0) return (cause->FailTarget("does not lie below the trusted folder"), ResultFailed);
  std::size_t length = std::strlen(path);
  MemoryBlock copy(length + 1);
  if (!copy) return (cause->Fail("out of memory"), ResultFailed);
  char* text = reinterpret_cast<char*>(copy.Get());
  std::memcpy(text, path, length + 1);
  std::size_t made = 0;
  std::size_t madeEnd = 0;
  return WalkTrustedFolders(text, from, false, &made, &madeEnd, cause) ? ResultOk : ResultFailed;
}

Result ExtractContentsTo(Stream* contents, const char* targetPath, const ExtractOptions& options,
                         EngineCause* cause) {
  if (options.trustedFolder != nullptr && targetPath != nullptr &&
      CheckNoLinkBelow(options.trustedFolder, targetPath, cause) != ResultOk) {
    return ResultFailed;
  }
  ElementRef<String> beside(CreateElement<String>(GetCore()));
  if (!beside) return (cause->Fail("out of memory"), ResultFailed);
  uint32_t attempt = 0;
  Result written = WriteBeside(contents, targetPath, options, beside.Get(), &attempt, cause);
  if (written != ResultOk) return written;
  return PutInPlace(beside->GetText(), targetPath, options, cause);
}

Result ExtractEntries(Stream* file, ElementContainer* entries, const FrameMap* frames, const char* folder,
                      const char* prefix, const ExtractOptions& options, ArchiveEntry** failed,
                      EngineCause* cause) {
  *failed = nullptr;
  if (folder == nullptr) return (cause->Fail("no target folder"), ResultFailed);
  Core* core = GetCore();
  ElementRef<String> path(CreateElement<String>(core));
  ElementRef<String> beside(CreateElement<String>(core));
  if (!path || !beside || path->SetText(folder) != ResultOk) return (cause->Fail("out of memory"), ResultFailed);
  int32_t baseLength = path->GetLength();
  while (baseLength > 0 && path->GetText()[baseLength - 1] == '\\') --baseLength;
  // A folder of nothing but separators would put the files at the root of the drive.
  if (baseLength == 0) return (cause->Fail("not a usable folder"), ResultFailed);
  // Where the check of each target's way down starts: below the folder, or below the folder
  // trusted in its place.
  std::size_t trustedLength = static_cast<std::size_t>(baseLength) + 1;
  if (options.trustedFolder != nullptr) {
    trustedLength = TrustedLength(options.trustedFolder, path->GetText());
    if (trustedLength == 0) return (cause->Fail("target folder does not lie below the trusted folder"), ResultFailed);
  }

  IteratorLease walk(entries, kIteratorReadArray);
  ElementRef<StringUtil> util(CreateElement<StringUtil>(core));
  ElementRef<FileFunc> files(CreateElement<FileFunc>(core));
  if (!walk || !util || !files) return (cause->Fail("out of memory"), ResultFailed);
  // The entries extracted, and the rest of each one's name below the folder.
  auto chosen = [&](ArchiveEntry* entry, const char** relative) {
    if (entry == nullptr || entry->GetName() == nullptr) return false;
    *relative = entry->GetName();
    return prefix == nullptr || util->SkipPrefix(relative, prefix) == 0;
  };

  // Written together: which beside name each entry took, to move them in afterwards.
  ArrayHolder attempts;
  uint32_t count = 0;
  if (options.together) {
    for (walk->First(); !walk->IsAtEnd(); walk->Next()) {
      const char* relative = nullptr;
      if (chosen(EntryAt(walk.Get()), &relative)) ++count;
    }
    attempts.block = AllocateArray(count == 0 ? 1 : count, sizeof(uint32_t));
    if (attempts.block == nullptr) return (cause->Fail("out of memory"), ResultFailed);
  }
  uint32_t* attempt = static_cast<uint32_t*>(attempts.block);
  // Deletes the files written beside the targets of the chosen entries from..count-1 (together).
  auto dropBeside = [&](uint32_t from, uint32_t end) {
    uint32_t index = 0;
    for (walk->First(); !walk->IsAtEnd() && index < end; walk->Next()) {
      const char* relative = nullptr;
      if (!chosen(EntryAt(walk.Get()), &relative)) continue;
      if (index >= from && TargetOf(path.Get(), baseLength, relative) &&
          BesideName(beside.Get(), path->GetText(), attempt[index])) {
        DeleteFileA(beside->GetText());
      }
      ++index;
    }
  };

  bool folderMade = false;
  uint32_t done = 0;
  for (walk->First(); !walk->IsAtEnd(); walk->Next()) {
    ArchiveEntry* entry = EntryAt(walk.Get());
    const char* relative = nullptr;
    if (!chosen(entry, &relative)) continue;
    // The first failing entry ends the extraction.
    *failed = entry;
    bool ok = IsSafeEntryPath(relative);
    if (!ok) cause->Fail("name leads outside the destination, not extracted");
    if (ok && !TargetOf(path.Get(), baseLength, relative)) ok = cause->Fail("out of memory");
    // The contents first: a damaged entry leaves nothing behind.
    ElementRef<CompressStream> contents;
    FrameStream blocks;
    Stream* source = &blocks;
    if (ok && options.inflateInBlocks) {
      ok = blocks.Open(file, entry, frames, cause);
    } else if (ok) {
      contents.Reset(OpenEntryContents(file, entry, frames, cause));
      ok = static_cast<bool>(contents);
      if (ok) source = QueryInterfaceOf<Stream>(contents.Get());
    }
    char* target = path->GetText();
    if (ok && !folderMade && options.trustedFolder == nullptr) {
      // The caller's folder, made as the caller names it (before the first entry, so that nothing
      // is made when no entry matches).
      char next = target[baseLength + 1];
      target[baseLength + 1] = '\0';
      folderMade = files->CreateFolder(target) == ResultOk;
      target[baseLength + 1] = next;
      if (!folderMade) ok = cause->FailTarget("its folder cannot be created");
    }
    std::size_t made = 0;
    std::size_t madeEnd = 0;
    uint32_t taken = 0;
    if (ok) ok = WalkTrustedFolders(target, trustedLength, true, &made, &madeEnd, cause);
    if (ok) ok = WriteBeside(source, target, options, beside.Get(), &taken, cause) == ResultOk;
    if (ok && !options.together) ok = PutInPlace(beside->GetText(), target, options, cause) == ResultOk;
    if (!ok) {
      // Damage met while writing is the entry's, not the target's.
      if (blocks.Damage() != nullptr) cause->Fail(blocks.Damage());
      RemoveMadeFolders(target, made, madeEnd);
      if (options.together) dropBeside(0, done);
      return ResultFailed;
    }
    if (options.together) attempt[done] = taken;
    ++done;
    if (options.progress != nullptr) options.progress->EntryDone();
    *failed = nullptr;
  }
  if (!options.together) return ResultOk;

  // Every file is written: now the moves, one after another.
  uint32_t index = 0;
  for (walk->First(); !walk->IsAtEnd() && index < done; walk->Next()) {
    ArchiveEntry* entry = EntryAt(walk.Get());
    const char* relative = nullptr;
    if (!chosen(entry, &relative)) continue;
    *failed = entry;
    if (!TargetOf(path.Get(), baseLength, relative) || !BesideName(beside.Get(), path->GetText(), attempt[index]) ||
        PutInPlace(beside->GetText(), path->GetText(), options, cause) != ResultOk) {
      if (cause->Text()[0] == '\0') cause->Fail("out of memory");
      dropBeside(index, done);
      return ResultFailed;
    }
    ++index;
  }
  *failed = nullptr;
  return ResultOk;
}

Result AddFileEntry(EntrySink* sink, const char* sourcePath, const char* name, uint32_t blockSize,
                    EngineProgress* progress, EngineCause* cause) {
  // Read only: a missing source fails with its Open result and is not created.
  ElementRef<BinaryStream> sourceFile;
  Result result = ResultFailed;
  Stream* source = OpenFileStream(sourceFile, sourcePath, Stream::ModeRead, &result);
  if (source == nullptr) return (cause->FailSource("cannot be read"), result);
  uint32_t size = 0;
  if (source->GetSize(&size) != ResultOk) return (cause->FailSource("cannot be read"), ResultFailed);

  Stream* contents = sink->BeginEntry(name);
  if (contents == nullptr) return (cause->Fail("cannot be added to the archive"), ResultFailed);
  // A source that delivers less than its size would give a truncated entry.
  if (contents->IsClosed() != 0 || !CopyStreamBytes(source, contents, size, blockSize, progress) ||
      source->GetStatus() != 0) {
    sink->AbandonEntry();
    return (cause->FailSource("cannot be read whole"), ResultFailed);
  }
  if (sink->EndEntry() != ResultOk) {
    return (cause->Fail("cannot be added to the archive (too large, or out of memory)"), ResultFailed);
  }
  source->Close();
  return ResultOk;
}

FolderFiles::~FolderFiles() { Clear(); }

void FolderFiles::Clear() {
  Free(m_names);
  m_names = nullptr;
  m_count = 0;
  if (m_lister != nullptr) {
    if (m_results != nullptr) m_lister->ReleaseResults(m_results);
    m_results = nullptr;
    ReleaseField(m_lister);
  }
}

Result FolderFiles::List(const char* folder) {
  Clear();
  if (folder == nullptr) return ResultFailed;
  m_lister = CreateElement<FileSystemIterator>(GetCore());
  if (m_lister == nullptr) return ResultFailed;
  m_lister->AddRef();
  if (m_lister->SetFolder(folder) != ResultOk) return ResultFailed;
  m_lister->SetIncludeFolders(0);
  m_lister->SetIncludeFiles(1);
  m_lister->SetHidden(0);
  m_lister->SetCollect(1);
  Result listed = m_lister->Run(0);
  m_results = m_lister->GetResults(nullptr);
  // Without the collected paths nothing would be added: that is no success.
  if (m_results == nullptr) return ResultFailed;
  if (listed != ResultOk) return listed;
  uint32_t count = m_results->GetCount();
  m_names = static_cast<const char**>(AllocateArray(count == 0 ? 1 : count, sizeof(const char*)));
  if (m_names == nullptr) return ResultFailed;
  for (m_results->First(); !m_results->IsAtEnd() && m_count < count; m_results->Next()) {
    Element* element = EntryElement(m_results->GetCurrent());
    if (element == nullptr || element->GetType() != TypeString) continue;
    const char* text = static_cast<String*>(element)->GetText();
    if (text != nullptr) m_names[m_count++] = text;
  }
  // Listings come in the file system's order, which is not the same on every machine (Wine shows
  // the host's).
  std::sort(m_names, m_names + m_count, ListingOrderBefore);
  return ResultOk;
}

}  // namespace ORV2
