#include "archive/ArchiveImp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "archive/ArchiveEntry.h"
#include "archive/EngineCause.h"
#include "archive/EntryAdding.h"
#include "archive/EntryLookup.h"
#include "archive/Extraction.h"
#include "archive/FrameReading.h"
#include "archive/TableReading.h"
#include "archive/ArchiveFormat.h"
#include "archive/FrameStream.h"
#include "archive/IteratorLease.h"
#include "collections/ElementContainer.h"
#include "collections/Iterator.h"
#include "core/Core.h"
#include "core/ElementRef.h"
#include "core/Memory.h"
#include "core/MemoryBlock.h"
#include "stream/BinaryStream.h"
#include "stream/CompressStream.h"
#include "stream/OpenFileStream.h"
#include "stream/Stream.h"
#include "text/IO.h"
#include "text/String.h"

namespace ORV2 {
namespace {

constexpr uint32_t kCopyBlock = 1024;
// Extracted files are written in large blocks: each write is a system call (under Wine a costly
// one), and the entry's contents are in memory whole anyway.
constexpr uint32_t kExtractBlock = 64 * 1024;

// What the element's extraction does: large blocks, each inflated as it is written (as orvpack
// does: no entry is held whole in memory); each file flushed to the disk before it takes its
// target's place; a folder's entries all written before any is moved in.
ExtractOptions ExtractInBlocks(String* trusted) {
  ExtractOptions options;
  options.blockSize = kExtractBlock;
  options.inflateInBlocks = true;
  options.trustedFolder = trusted != nullptr ? trusted->GetText() : nullptr;
  options.flush = true;
  options.together = true;
  return options;
}

constexpr uint32_t kMinMoveBlock = 4096;

// A record's name length (a nameless entry's record carries "").
uint32_t NameLength(ArchiveEntry* entry) {
  const char* name = entry->GetName();
  return name != nullptr ? static_cast<uint32_t>(std::strlen(name)) : 0;
}

}  // namespace

ArchiveImp::ArchiveImp(Core*) {}

Result ArchiveImp::Initialise() {
  m_entries.Set(CreateElement<ElementContainer>(GetCore()));
  return m_entries ? ResultOk : ResultFailed;
}

Result ArchiveImp::Destroy() {
  Close();
  m_entries.Clear();
  m_trusted.Clear();
  m_held = nullptr;
  return ElementBase<Archive>::Destroy();
}

uint16_t ArchiveImp::GetVersion() { return m_version; }

Result ArchiveImp::SetVersion(uint16_t version) {
  m_version = version;
  return ResultOk;
}

uint16_t ArchiveImp::GetRevision() { return m_revision; }

Result ArchiveImp::SetRevision(uint16_t revision) {
  m_revision = revision;
  return ResultOk;
}

int32_t ArchiveImp::GetMode() { return m_mode; }

Result ArchiveImp::SetMode(int32_t mode) {
  if (m_file) return ResultFailed;
  m_mode = (mode == 2) ? ModeWrite : mode;
  return ResultOk;
}

Stream* ArchiveImp::FileStream() { return QueryInterfaceOf<Stream>(m_file.Get()); }

Stream* ArchiveImp::GetFileStream() { return m_mode == ModeRead ? FileStream() : nullptr; }

Result ArchiveImp::SetTrustedFolder(const char* folder) {
  if (folder == nullptr) {
    m_trusted.Clear();
    return ResultOk;
  }
  ElementRef<String> text(CreateElement<String>(GetCore()));
  if (!text || text->SetText(folder) != ResultOk) return ResultFailed;
  // The field takes over the claim.
  m_trusted.Set(text.Detach());
  return ResultOk;
}

Result ArchiveImp::Open(const char* path) {
  // One file at a time: a second Open would lose track of the first.
  if (m_file || path == nullptr) return ResultFailed;
  Core* core = GetCore();

  ElementRef<BinaryStream> file;
  Result result = ResultFailed;
  Stream* stream =
      OpenFileStream(file, path, m_mode == ModeRead ? Stream::ModeRead : Stream::ModeReadWrite, &result);
  if (stream == nullptr) return result;

  if (m_mode != ModeRead) {
    // A new archive starts without entries; frames go from offset 0.
    m_entries->GetIterator(ElementContainer::ClearContent, nullptr);
    m_unchanged = 1;
    m_buildFailed = 0;
    m_dataEnd = 0;
  } else {
    // The table is read into a container of its own, so that a failed Open leaves the archive
    // as it was.
    ElementRef<ElementContainer> entries(CreateElement<ElementContainer>(core));
    if (!entries) return ResultFailed;
    ArchiveTable table;
    EngineCause cause;
    result = ReadArchiveTable(stream, entries.Get(), &table, &cause);
    if (result != ResultOk) return result;
    uint32_t fileSize = 0;
    if (stream->GetSize(&fileSize) != ResultOk || !m_frames.Build(entries.Get(), fileSize)) return ResultFailed;
    m_version = table.version;
    m_revision = table.revision;
    m_entries.Set(entries.Detach());
  }
  m_file.Set(file.Detach());
  return ResultOk;
}

int32_t ArchiveImp::IsClosed() {
  Stream* file = FileStream();
  return file == nullptr ? 1 : file->IsClosed();
}

Result ArchiveImp::Close() {
  EndEntry();
  CloseEntry();
  Result result = ResultOk;
  if (m_mode != ModeRead && m_file) {
    Stream* file = FileStream();
    if (m_buildFailed) {
      result = ResultFailed;
    } else if (!m_unchanged) {
      result = (file == nullptr || file->IsClosed() != 0) ? ResultFailed : WriteOut();
    }
    if (result != ResultOk && file != nullptr && file->IsClosed() == 0) {
      // Not written out: the file keeps the frames recorded so far and nothing after them.
      file->SetPosition(m_dataEnd);
    }
  } else if (m_mode != ModeRead && (m_buildFailed || !m_unchanged)) {
    result = ResultFailed;
  }
  m_file.Clear();
  m_failed = false;
  return result;
}

Iterator* ArchiveImp::GetEntryIterator(int32_t kind) {
  return m_entries->GetIterator(static_cast<uint32_t>(kind), nullptr);
}

Result ArchiveImp::ReleaseEntryIterator(Iterator** iterator) {
  if (iterator == nullptr) return ResultFailed;
  return m_entries->ReleaseIterator(iterator);
}

Stream* ArchiveImp::BeginEntry(const char* name) {
  // Frames can be written only to an archive being built, one entry at a time.
  if (m_entryStream || m_mode == ModeRead) return nullptr;
  Stream* file = FileStream();
  if (file == nullptr || file->IsClosed() != 0) return nullptr;
  Core* core = GetCore();

  ElementRef<ArchiveEntry> entry(CreateElement<ArchiveEntry>(core));
  if (!entry) return nullptr;
  entry->SetName(name);
  if (name != nullptr && entry->GetName() == nullptr) return nullptr;
  // The frame goes right after the last recorded one, wherever reads have left the file.
  if (file->SetPosition(m_dataEnd) != ResultOk) return nullptr;
  entry->SetOffset(m_dataEnd);

  ElementRef<CompressStream> contents(CreateElement<CompressStream>(core));
  Stream* stream = QueryInterfaceOf<Stream>(contents.Get());
  if (stream == nullptr) return nullptr;
  contents->SetInputStream(nullptr);
  contents->SetOutputStream(file);
  if (stream->SetMode(Stream::ModeWrite) != ResultOk || stream->Open() != ResultOk) return nullptr;

  m_newEntry.Set(entry.Detach());
  m_entryStream.Set(contents.Detach());
  return stream;
}

void ArchiveImp::DropNewEntry() {
  // The entry was begun but will not be recorded: the archive is incomplete. Its frame, written
  // when the stream goes, lies past the recorded data and is overwritten or cut off later.
  m_buildFailed = 1;
  m_entryStream.Clear();
  m_newEntry.Clear();
}

Result ArchiveImp::EndEntry() {
  // Only an entry being written; a stream opened for reading is CloseEntry's.
  if (!m_entryStream || !m_newEntry) return ResultFailed;
  constexpr int32_t kStatusOutOfMemory = 2;

  Stream* contents = QueryInterfaceOf<Stream>(m_entryStream.Get());
  Stream* file = FileStream();
  // Contents that could not all be kept in memory would make a truncated entry.
  if (contents == nullptr || file == nullptr || contents->GetStatus() == kStatusOutOfMemory) {
    DropNewEntry();
    return ResultFailed;
  }
  IteratorLease list(m_entries.Get(), IteratorEditList);
  if (!list) {
    DropNewEntry();
    return ResultFailed;
  }
  // The frame is appended to the file here; it must have been written whole.
  Result closed = contents->Close();
  uint32_t end = 0;
  file->GetPosition(&end);
  uint32_t offset = m_newEntry->GetOffset();
  if (closed != ResultOk || file->GetStatus() != 0 || uint64_t{end} < uint64_t{offset} + FrameHeaderSize ||
      end > MaxArchivePosition) {
    DropNewEntry();
    return ResultFailed;
  }
  m_newEntry->SetSize(end - offset);
  if (list->Append(ElementEntry(m_newEntry.Get())) != ResultOk) {
    DropNewEntry();
    return ResultFailed;
  }
  m_unchanged = 0;
  m_dataEnd = end;
  m_entryStream.Clear();
  m_newEntry.Clear();
  return ResultOk;
}

Stream* ArchiveImp::OpenEntry(const char* name) {
  ArchiveEntry* found = FindArchiveEntry(m_entries.Get(), name, false);
  return found == nullptr ? nullptr : OpenEntryData(found);
}

Stream* ArchiveImp::OpenEntryData(ArchiveEntry* entry) {
  Stream* file = FileStream();
  if (file == nullptr || m_entryStream) return nullptr;
  EngineCause cause;
  CompressStream* contents = OpenEntryContents(file, entry, &m_frames, &cause);
  if (contents == nullptr) return nullptr;
  m_entryStream.Set(contents);
  return QueryInterfaceOf<Stream>(m_entryStream.Get());
}

Result ArchiveImp::CloseEntry() {
  if (!m_entryStream) return ResultFailed;
  // An entry being written is EndEntry's; closing it here would record nothing.
  if (m_newEntry) return ResultFailed;
  m_entryStream.Clear();
  return ResultOk;
}

Result ArchiveImp::Unused25(intptr_t) { return ResultFailed; }

Result ArchiveImp::FindEntry(const char* name) {
  return FindArchiveEntry(m_entries.Get(), name, true) != nullptr ? ResultOk : ResultFailed;
}

Result ArchiveImp::Unused27(intptr_t, intptr_t) { return ResultFailed; }

ExtractOptions ArchiveImp::Extracting() {
  ExtractOptions options = ExtractInBlocks(m_trusted.Get());
  options.held = m_held;
  // A new extraction forgets why the last one failed.
  m_failed = false;
  m_failure = EngineCause();
  return options;
}

// Keeps the cause in m_failure for GetLastFailure, with the file it lies in.
Result ArchiveImp::KeepFailure(const char* file) {
  m_failed = true;
  std::snprintf(m_failedFile, sizeof m_failedFile, "%s", file != nullptr ? file : "");
  m_failedLink[0] = '\0';
  std::size_t link = m_failure.LinkLength();
  if (file != nullptr && link > 0 && link <= std::strlen(file)) {
    std::snprintf(m_failedLink, sizeof m_failedLink, "%.*s", static_cast<int>(link), file);
  }
  return ResultFailed;
}

Result ArchiveImp::ExtractFile(const char* targetPath, const char* name) {
  ExtractOptions options = Extracting();
  if (targetPath == nullptr) return (m_failure.Fail("no target"), KeepFailure(name));
  if (FindEntry(name) != ResultOk) return (m_failure.Fail("no entry of that name"), KeepFailure(name));
  // The archive holds one entry stream at a time: while one is open no other entry opens.
  Stream* file = !m_entryStream ? FileStream() : nullptr;
  ArchiveEntry* entry = FindArchiveEntry(m_entries.Get(), name, false);
  if (file == nullptr || entry == nullptr) return (m_failure.Fail("archive not open for reading"), KeepFailure(name));
  // Decoded a block at a time as it is written, as ExtractFolder's entries are.
  FrameStream contents;
  if (!contents.Open(file, entry, &m_frames, &m_failure)) return KeepFailure(name);
  if (ExtractContentsTo(&contents, targetPath, options, &m_failure) == ResultOk) return ResultOk;
  // Damage met while writing is the entry's, not the target's.
  if (contents.Damage() != nullptr) m_failure.Fail(contents.Damage());
  return KeepFailure(m_failure.InTarget() ? targetPath : name);
}

Result ArchiveImp::ExtractFolder(const char* targetFolder, const char* prefix) {
  ExtractOptions options = Extracting();
  // The archive holds one entry stream at a time: while one is open no other entry opens.
  Stream* file = !m_entryStream ? FileStream() : nullptr;
  ArchiveEntry* failed = nullptr;
  if (ExtractEntries(file, m_entries.Get(), &m_frames, targetFolder, prefix, options, &failed, &m_failure) ==
      ResultOk) {
    return ResultOk;
  }
  if (failed == nullptr) return KeepFailure(targetFolder);
  if (!m_failure.InTarget()) return KeepFailure(failed->GetName());
  ElementRef<String> target(CreateElement<String>(GetCore()));
  if (!target || !EntryTarget(target.Get(), targetFolder, prefix, failed)) return KeepFailure(failed->GetName());
  return KeepFailure(target->GetText());
}

Result ArchiveImp::SetHeldLeftovers(HeldLeftovers* held) {
  m_held = held;
  return ResultOk;
}

Result ArchiveImp::GetLastFailure(ArchiveFailure* failure) {
  if (failure == nullptr || !m_failed) return ResultFailed;
  failure->file = m_failedFile[0] != '\0' ? m_failedFile : nullptr;
  failure->text = m_failure.Text();
  failure->error = m_failure.Error();
  failure->link = m_failedLink[0] != '\0' ? m_failedLink : nullptr;
  return ResultOk;
}

// Entries added from files go through the element's own BeginEntry and EndEntry.
class ArchiveImp::Sink : public EntrySink {
 public:
  explicit Sink(ArchiveImp* archive) : m_archive(archive) {}
  Stream* BeginEntry(const char* name) override { return m_archive->BeginEntry(name); }
  Result EndEntry() override { return m_archive->EndEntry(); }
  void AbandonEntry() override { m_archive->DropNewEntry(); }

 private:
  ArchiveImp* m_archive;
};

Result ArchiveImp::AddFile(const char* sourcePath, const char* name) {
  Sink sink(this);
  EngineCause cause;
  return AddFileEntry(&sink, sourcePath, name, kCopyBlock, nullptr, &cause);
}

Result ArchiveImp::AddFolder(const char* folderPath) {
  if (folderPath == nullptr) return ResultFailed;
  ElementRef<String> sourcePath(CreateElement<String>(GetCore()));
  if (!sourcePath) return ResultFailed;
  FolderFiles files;
  Result failure = files.List(folderPath);
  for (uint32_t i = 0; i < files.Count() && failure == ResultOk; ++i) {
    if (sourcePath->SetText(folderPath) != ResultOk || sourcePath->AppendText(files.Name(i)) != ResultOk) {
      return ResultFailed;
    }
    failure = AddFile(sourcePath->GetText(), files.Name(i));
  }
  return failure;
}

Result ArchiveImp::WriteOut() {
  Stream* file = FileStream();
  IteratorLease walk(m_entries.Get(), IteratorReadArray);
  if (file == nullptr || !walk) return ResultFailed;
  uint32_t count = walk->GetCount();

  uint64_t end = 0;
  for (walk->First(); !walk->IsAtEnd(); walk->Next()) {
    ArchiveEntry* entry = EntryAt(walk.Get());
    if (entry != nullptr) end = std::max(end, uint64_t{entry->GetOffset()} + entry->GetSize());
  }

  // Measure the table. Nothing in the file changes before the table is measured and both move
  // blocks are had, so a failure up to there leaves the frames intact.
  uint64_t measured = ArchiveTableHeadSize;
  for (walk->First(); !walk->IsAtEnd(); walk->Next()) {
    ArchiveEntry* entry = EntryAt(walk.Get());
    if (entry == nullptr) return ResultFailed;
    uint32_t nameLength = NameLength(entry);
    if (nameLength > MaxRecordName) return ResultFailed;
    measured += RecordSize(nameLength);
  }
  if (measured > MaxArchivePosition) return ResultFailed;
  uint32_t tableSize = static_cast<uint32_t>(measured);
  uint64_t shift = uint64_t{tableSize} + 8;
  if (end + shift > MaxArchivePosition) return ResultFailed;
  uint32_t blockSize = kMinMoveBlock;
  while (blockSize < shift) blockSize <<= 1;
  MemoryBlock blockA(blockSize);
  MemoryBlock blockB(blockSize);
  MemoryBlock record(RecordSize(MaxRecordName));
  if (!blockA || !blockB || !record) return ResultFailed;

  // Read the first two blocks of frames before anything overwrites them.
  uint32_t dataEnd = static_cast<uint32_t>(end);
  uint32_t firstRead = std::min(dataEnd, blockSize);
  uint32_t secondRead = std::min(dataEnd - firstRead, blockSize);
  if (file->SetPosition(0) != ResultOk || file->ReadBytes(blockA.Get(), firstRead) != firstRead ||
      (secondRead > 0 && file->ReadBytes(blockB.Get(), secondRead) != secondRead)) {
    return ResultFailed;
  }
  uint32_t readPosition = firstRead + secondRead;
  uint32_t leftToRead = dataEnd - readPosition;

  for (walk->First(); !walk->IsAtEnd(); walk->Next()) {
    ArchiveEntry* entry = EntryAt(walk.Get());
    if (entry != nullptr) entry->SetOffset(entry->GetOffset() + static_cast<uint32_t>(shift));
  }

  uint8_t start[ArchiveHeaderSize + ArchiveTableHeadSize];
  EncodeArchiveHeader(start, m_version, m_revision);
  EncodeTableHead(start + ArchiveHeaderSize, tableSize, count);
  if (file->SetPosition(0) != ResultOk || file->WriteBytes(start, sizeof start) != sizeof start) return ResultFailed;
  for (walk->First(); !walk->IsAtEnd(); walk->Next()) {
    ArchiveEntry* entry = EntryAt(walk.Get());
    uint32_t nameLength = NameLength(entry);
    if (!EncodeRecord(record.Get(), entry->GetName(), nameLength, entry->GetOffset(), entry->GetSize()) ||
        file->WriteBytes(record.Get(), RecordSize(nameLength)) != RecordSize(nameLength)) {
      return ResultFailed;
    }
  }
  uint32_t tableEnd = 0;
  file->GetPosition(&tableEnd);
  if (tableEnd != shift) return ResultFailed;

  // Move the frames up, the two blocks taking turns so that reading stays ahead of writing.
  uint32_t writePosition = static_cast<uint32_t>(shift);
  bool useA = true;
  for (uint32_t leftToWrite = dataEnd; leftToWrite > 0; useA = !useA) {
    uint8_t* block = useA ? blockA.Get() : blockB.Get();
    uint32_t n = std::min(leftToWrite, blockSize);
    if (file->SetPosition(writePosition) != ResultOk || file->WriteBytes(block, n) != n) return ResultFailed;
    writePosition += n;
    leftToWrite -= n;
    if (leftToRead > 0) {
      uint32_t m = std::min(leftToRead, blockSize);
      if (file->SetPosition(readPosition) != ResultOk || file->ReadBytes(block, m) != m) return ResultFailed;
      readPosition += m;
      leftToRead -= m;
    }
  }
  // Closing cuts the file here, dropping whatever an older file held beyond it.
  if (file->SetPosition(writePosition) != ResultOk || file->GetStatus() != 0) return ResultFailed;
  return file->Close();
}

}  // namespace ORV2
