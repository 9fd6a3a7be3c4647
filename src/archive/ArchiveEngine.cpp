#include "archive/ArchiveEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "archive/ArchiveEntry.h"
#include "archive/ArchiveFormat.h"
#include "archive/EntryPath.h"
#include "collections/ElementContainer.h"
#include "collections/Iterator.h"
#include "core/Core.h"
#include "core/ElementRef.h"
#include "core/Memory.h"
#include "core/MemoryBlock.h"
#include "fs/FileFunc.h"
#include "fs/FileSystemIterator.h"
#include "fs/ListingOrder.h"
#include "stream/BinaryStream.h"
#include "stream/CompressStream.h"
#include "stream/Stream.h"
#include "text/IO.h"
#include "text/String.h"
#include "text/StringUtil.h"

namespace ORV2 {

namespace {

// An iterator lent by a container, handed back at scope end.
class IteratorLease {
 public:
  IteratorLease(ElementContainer* container, uint32_t kind)
      : m_container(container), m_iterator(container != nullptr ? container->GetIterator(kind, nullptr) : nullptr) {}
  ~IteratorLease() {
    if (m_iterator != nullptr) m_container->ReleaseIterator(&m_iterator);
  }
  IteratorLease(const IteratorLease&) = delete;
  IteratorLease& operator=(const IteratorLease&) = delete;
  Iterator* operator->() const { return m_iterator; }
  Iterator* Get() const { return m_iterator; }
  explicit operator bool() const { return m_iterator != nullptr; }

 private:
  ElementContainer* m_container;
  Iterator* m_iterator;
};

constexpr uint32_t kIteratorReadArray = 1;
constexpr uint32_t kIteratorEditList = 2;

// Opens a file through a new BinaryStream held by `holder`; the result is its Stream or null, with
// the failing step's result in *result.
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

// Reads an entry's frame header after checking where its record places the frame.
bool ReadFrameHeader(Stream* file, ArchiveEntry* entry, uint8_t* header, uint32_t* length, EngineCause* cause) {
  uint32_t fileSize = 0;
  if (file == nullptr || file->IsClosed() != 0 || file->GetSize(&fileSize) != ResultOk) {
    return cause->Fail("archive not open");
  }
  uint32_t offset = entry->GetOffset();
  uint32_t size = entry->GetSize();
  if (const char* why = CheckFramePlace(offset, size, fileSize)) return cause->Fail(why);
  if (file->SetPosition(offset) != ResultOk || file->ReadBytes(header, FrameHeaderSize) != FrameHeaderSize) {
    return cause->Fail("frame header cannot be read");
  }
  if (const char* why = CheckFrameHeader(header, size, length)) return cause->Fail(why);
  return true;
}

}  // namespace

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

Result ReadArchiveTable(Stream* file, ElementContainer* entries, ArchiveTable* table, EngineCause* cause) {
  *table = ArchiveTable();
  // Every word is zeroed before it is read, so a file that ends early reads as zeros.
  uint8_t magic[4] = {};
  file->ReadBytes(magic, 4);
  if (std::memcmp(magic, ArchiveMagic, sizeof ArchiveMagic) != 0) return (cause->Fail("not an archive"), ResultFailed);
  if (magic[3] != 0) {
    uint8_t word[4] = {};
    file->ReadBytes(word, 4);
    table->version = static_cast<uint16_t>((word[0] << 8) | word[1]);
    table->revision = static_cast<uint16_t>((word[2] << 8) | word[3]);
  }
  uint8_t head[ArchiveTableHeadSize] = {};
  file->ReadBytes(head, sizeof head);
  if (std::memcmp(head, ArchiveTableTag, sizeof ArchiveTableTag) != 0) {
    return (cause->Fail("not an archive"), ResultFailed);
  }
  int32_t count = static_cast<int32_t>(LoadLE32(head + 8));
  if (count <= 0) return ResultOk;
  table->declared = static_cast<uint32_t>(count);

  uint32_t fileSize = 0;
  if (file->GetSize(&fileSize) != ResultOk) return (cause->Fail("cannot be read"), ResultFailed);
  IteratorLease list(entries, kIteratorEditList);
  if (!list) return (cause->Fail("out of memory"), ResultFailed);
  Core* core = GetCore();
  for (int32_t i = 0; i < count; ++i) {
    // The count is not trusted: reading stops where the file ends.
    uint32_t position = UINT32_MAX;
    file->GetPosition(&position);
    if (position >= fileSize) break;

    ElementRef<ArchiveEntry> entry(CreateElement<ArchiveEntry>(core));
    IO* io = QueryInterfaceOf<IO>(entry.Get());
    if (io == nullptr) return (cause->Fail("out of memory"), ResultFailed);
    // Our claim, separate from the container's, which Append adds.
    entry->AddRef();
    // A record cut short by the end of the file still makes an entry (its data will not open);
    // one that could not be kept for any other reason fails.
    if (io->ReadFrom(file, 0) != ResultOk && file->GetStatus() == 0) return (cause->Fail("out of memory"), ResultFailed);
    // Without its name the entry could not be found, and the records after it would be read
    // out of step: an entry that cannot be kept whole fails.
    if (entry->GetName() == nullptr) return (cause->Fail("out of memory"), ResultFailed);
    if (list->Append(ElementEntry(entry.Get())) != ResultOk) return (cause->Fail("out of memory"), ResultFailed);
    ++table->read;
  }
  return ResultOk;
}

bool ReadFrameLength(Stream* file, ArchiveEntry* entry, uint32_t* length, EngineCause* cause) {
  uint8_t header[FrameHeaderSize];
  return ReadFrameHeader(file, entry, header, length, cause);
}

CompressStream* OpenEntryContents(Stream* file, ArchiveEntry* entry, EngineCause* cause) {
  // The record's offset and size come from the file, and the header's length from the frame:
  // both are checked before anything is allocated from them.
  uint8_t header[FrameHeaderSize];
  uint32_t length = 0;
  if (!ReadFrameHeader(file, entry, header, &length, cause)) return nullptr;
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

Result ExtractContentsTo(Stream* contents, const char* targetPath, const ExtractOptions& options,
                         EngineCause* cause) {
  uint32_t size = 0;
  if (contents == nullptr || contents->IsClosed() != 0 || contents->GetSize(&size) != ResultOk) {
    return (cause->Fail("contents cannot be read"), ResultFailed);
  }
  ElementRef<BinaryStream> targetFile;
  Result opened = ResultFailed;
  Stream* target = OpenFileStream(targetFile, targetPath, Stream::ModeWrite, &opened);
  if (target == nullptr) return (cause->FailTarget("cannot be opened for writing"), ResultFailed);
  // At least one write, even of nothing, so that closing cuts off whatever a longer old file held;
  // every read and write must move its whole block, or the target is incomplete.
  bool copied = target->WriteBytes("", 0) == 0 &&
                CopyStreamBytes(contents, target, size, options.blockSize, options.progress) &&
                target->GetStatus() == 0;
  // Closing cuts the file after what was written.
  if (target->Close() != ResultOk || !copied) return (cause->FailTarget("cannot be written"), ResultFailed);
  return ResultOk;
}

Result ExtractEntries(Stream* file, ElementContainer* entries, const char* folder, const char* prefix,
                      const ExtractOptions& options, ArchiveEntry** failed, EngineCause* cause) {
  *failed = nullptr;
  if (folder == nullptr) return (cause->Fail("no target folder"), ResultFailed);
  Core* core = GetCore();
  ElementRef<String> path(CreateElement<String>(core));
  if (!path || path->SetText(folder) != ResultOk) return (cause->Fail("out of memory"), ResultFailed);
  int32_t baseLength = path->GetLength();
  while (baseLength > 0 && path->GetText()[baseLength - 1] == '\\') --baseLength;
  // A folder of nothing but separators would put the files at the root of the drive.
  if (baseLength == 0) return (cause->Fail("not a usable folder"), ResultFailed);

  IteratorLease walk(entries, kIteratorReadArray);
  ElementRef<StringUtil> util(CreateElement<StringUtil>(core));
  ElementRef<FileFunc> files(CreateElement<FileFunc>(core));
  if (!walk || !util || !files) return (cause->Fail("out of memory"), ResultFailed);

  for (walk->First(); !walk->IsAtEnd(); walk->Next()) {
    ArchiveEntry* entry = EntryAt(walk.Get());
    if (entry == nullptr || entry->GetName() == nullptr) continue;
    const char* relative = entry->GetName();
    if (prefix != nullptr && util->SkipPrefix(&relative, prefix) != 0) continue;
    // The first failing entry ends the extraction.
    *failed = entry;
    if (!IsSafeEntryPath(relative)) {
      return (cause->Fail("name leads outside the destination, not extracted"), ResultFailed);
    }
    if (path->Truncate(baseLength) != ResultOk || (relative[0] != '\\' && path->AppendText("\\") != ResultOk) ||
        path->AppendText(relative) != ResultOk) {
      return (cause->Fail("out of memory"), ResultFailed);
    }
    // The contents first: a damaged entry leaves nothing behind.
    ElementRef<CompressStream> contents(OpenEntryContents(file, entry, cause));
    if (!contents) return ResultFailed;
    if (files->CreateFolder(path->GetText()) != ResultOk) {
      return (cause->FailTarget("its folder cannot be created"), ResultFailed);
    }
    if (ExtractContentsTo(QueryInterfaceOf<Stream>(contents.Get()), path->GetText(), options, cause) != ResultOk) {
      return ResultFailed;
    }
    if (options.progress != nullptr) options.progress->EntryDone();
    *failed = nullptr;
  }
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
    ReleaseAndClear(GetCore(), m_lister);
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
