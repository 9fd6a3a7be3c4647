#include "archive/ArchiveImp.h"

#include <algorithm>
#include <cstring>

#include "archive/ArchiveEntry.h"
#include "archive/EntryPath.h"
#include "archive/FrameCheck.h"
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

constexpr uint32_t kCopyBlock = 1024;
constexpr uint32_t kMinMoveBlock = 4096;
// The file stream takes positions as signed 32-bit distances.
constexpr uint64_t kMaxFilePosition = 0x7FFFFFFF;

const uint8_t kMagic[3] = {'O', 'R', 'V'};
const uint8_t kTagRaw[4] = {'R', 'A', 'W', 0};

uint32_t LoadLE32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) |
         (uint32_t{bytes[3]} << 24);
}

void StoreLE32(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
  bytes[2] = static_cast<uint8_t>(value >> 16);
  bytes[3] = static_cast<uint8_t>(value >> 24);
}


// An iterator lent by a container, handed back at scope end.
class IteratorLease {
 public:
  IteratorLease(ElementContainer* container, uint32_t kind)
      : m_container(container), m_iterator(container->GetIterator(kind, nullptr)) {}
  ~IteratorLease() {
    if (m_iterator != nullptr) m_container->ReleaseIterator(&m_iterator);
  }
  IteratorLease(const IteratorLease&) = delete;
  IteratorLease& operator=(const IteratorLease&) = delete;
  Iterator* operator->() const { return m_iterator; }
  explicit operator bool() const { return m_iterator != nullptr; }

 private:
  ElementContainer* m_container;
  Iterator* m_iterator;
};

// The entry under an iterator's cursor; anything else that found its way into the container is
// passed over.
ArchiveEntry* CurrentEntry(Iterator* iterator) {
  Element* element = EntryElement(iterator->GetCurrent());
  if (element == nullptr || element->GetType() != TypeArchiveEntry) return nullptr;
  return static_cast<ArchiveEntry*>(element);
}


// Copies size bytes from an entry's contents to a target file in blocks; every read and every
// write must move its whole block, or the target is incomplete and the copy fails.
Result CopyContents(Stream* source, uint32_t size, Stream* target) {
  MemoryBlock block(kCopyBlock);
  if (!block) return ResultFailed;
  if (size == 0) {
    // Nothing to copy, but the target counts as written, so closing it cuts off whatever an
    // existing file held.
    target->WriteBytes(block.Get(), 0);
  }
  for (uint32_t remaining = size; remaining > 0;) {
    uint32_t n = std::min(remaining, kCopyBlock);
    if (source->ReadBytes(block.Get(), n) != n) return ResultFailed;
    if (target->WriteBytes(block.Get(), n) != n) return ResultFailed;
    remaining -= n;
  }
  return target->GetStatus() == 0 ? ResultOk : ResultFailed;
}

// Opens a file through a new BinaryStream held by `holder`; the result is its Stream or null.
Stream* OpenFile(ElementRef<BinaryStream>& holder, const char* path, int32_t mode, Result* result) {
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

}  // namespace

ArchiveImp::ArchiveImp(Core*) {}

Result ArchiveImp::Initialise() {
  m_entries = CreateElement<ElementContainer>(GetCore());
  if (m_entries == nullptr) return ResultFailed;
  m_entries->AddRef();
  return ResultOk;
}

Result ArchiveImp::Destroy() {
  Close();
  Core* core = GetCore();
  if (m_entries != nullptr) ReleaseAndClear(core, m_entries);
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
  if (m_file != nullptr) return ResultFailed;
  m_mode = (mode == 2) ? ModeWrite : mode;
  return ResultOk;
}

Stream* ArchiveImp::FileStream() { return QueryInterfaceOf<Stream>(m_file); }

Result ArchiveImp::Open(const char* path) {
  // One file at a time: a second Open would lose track of the first.
  if (m_file != nullptr || path == nullptr) return ResultFailed;
  Core* core = GetCore();

  ElementRef<BinaryStream> file;
  Result result = ResultFailed;
  Stream* stream =
      OpenFile(file, path, m_mode == ModeRead ? Stream::ModeRead : Stream::ModeReadWrite, &result);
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
    uint16_t version = 0;
    uint16_t revision = 0;
    result = ReadTable(stream, entries.Get(), &version, &revision);
    if (result != ResultOk) return result;
    m_version = version;
    m_revision = revision;
    ReleaseAndClear(core, m_entries);
    m_entries = entries.Detach();
    m_entries->AddRef();
  }
  m_file = file.Detach();
  m_file->AddRef();
  return ResultOk;
}

Result ArchiveImp::ReadTable(Stream* file, ElementContainer* entries, uint16_t* version,
                             uint16_t* revision) {
  // Every word is zeroed before it is read, so a file that ends early reads as zeros.
  uint8_t magic[4] = {};
  file->ReadBytes(magic, 4);
  if (std::memcmp(magic, kMagic, sizeof kMagic) != 0) return ResultFailed;
  if (magic[3] != 0) {
    uint8_t word[4] = {};
    file->ReadBytes(word, 4);
    *version = static_cast<uint16_t>((word[0] << 8) | word[1]);
    *revision = static_cast<uint16_t>((word[2] << 8) | word[3]);
  }
  uint8_t tag[4] = {};
  file->ReadBytes(tag, 4);
  if (std::memcmp(tag, kTagRaw, sizeof kTagRaw) != 0) return ResultFailed;
  uint8_t tableSize[4] = {};
  file->ReadBytes(tableSize, 4);
  uint8_t countBytes[4] = {};
  file->ReadBytes(countBytes, 4);
  int32_t count = static_cast<int32_t>(LoadLE32(countBytes));
  if (count <= 0) return ResultOk;

  uint32_t fileSize = 0;
  if (file->GetSize(&fileSize) != ResultOk) return ResultFailed;
  IteratorLease list(entries, IteratorEditList);
  if (!list) return ResultFailed;
  Core* core = GetCore();
  for (int32_t i = 0; i < count; ++i) {
    // The count is not trusted: reading stops where the file ends.
    uint32_t position = UINT32_MAX;
    file->GetPosition(&position);
    if (position >= fileSize) break;

    ElementRef<ArchiveEntry> entry(CreateElement<ArchiveEntry>(core));
    IO* io = QueryInterfaceOf<IO>(entry.Get());
    if (io == nullptr) return ResultFailed;
    // Our claim, separate from the container's, which Append adds.
    entry->AddRef();
    // A record cut short by the end of the file still makes an entry (its data will not open);
    // one that could not be kept for any other reason fails the Open.
    if (io->ReadFrom(file, 0) != ResultOk && file->GetStatus() == 0) return ResultFailed;
    // Without its name the entry could not be found, and the records after it would be read
    // out of step: an entry that cannot be kept whole fails the Open.
    if (entry->GetName() == nullptr) return ResultFailed;
    if (list->Append(ElementEntry(entry.Get())) != ResultOk) return ResultFailed;
  }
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
  if (m_mode != ModeRead && m_file != nullptr) {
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
  if (m_file != nullptr) ReleaseAndClear(GetCore(), m_file);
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
  if (m_entryStream != nullptr || m_mode == ModeRead) return nullptr;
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

  m_newEntry = entry.Detach();
  m_newEntry->AddRef();
  m_entryStream = contents.Detach();
  m_entryStream->AddRef();
  return stream;
}

void ArchiveImp::DropNewEntry() {
  // The entry was begun but will not be recorded: the archive is incomplete. Its frame, written
  // when the stream goes, lies past the recorded data and is overwritten or cut off later.
  m_buildFailed = 1;
  Core* core = GetCore();
  if (m_entryStream != nullptr) ReleaseAndClear(core, m_entryStream);
  if (m_newEntry != nullptr) ReleaseAndClear(core, m_newEntry);
}

Result ArchiveImp::EndEntry() {
  // Only an entry being written; a stream opened for reading is CloseEntry's.
  if (m_entryStream == nullptr || m_newEntry == nullptr) return ResultFailed;
  constexpr int32_t kStatusOutOfMemory = 2;

  Stream* contents = QueryInterfaceOf<Stream>(m_entryStream);
  Stream* file = FileStream();
  // Contents that could not all be kept in memory would make a truncated entry.
  if (contents == nullptr || file == nullptr || contents->GetStatus() == kStatusOutOfMemory) {
    DropNewEntry();
    return ResultFailed;
  }
  IteratorLease list(m_entries, IteratorEditList);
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
      end > kMaxFilePosition) {
    DropNewEntry();
    return ResultFailed;
  }
  m_newEntry->SetSize(end - offset);
  if (list->Append(ElementEntry(m_newEntry)) != ResultOk) {
    DropNewEntry();
    return ResultFailed;
  }
  m_unchanged = 0;
  m_dataEnd = end;
  Core* core = GetCore();
  ReleaseAndClear(core, m_entryStream);
  ReleaseAndClear(core, m_newEntry);
  return ResultOk;
}

Stream* ArchiveImp::OpenEntry(const char* name) {
  if (name == nullptr) return nullptr;
  ElementRef<StringUtil> util(CreateElement<StringUtil>(GetCore()));
  if (!util) return nullptr;
  ArchiveEntry* found = nullptr;
  {
    IteratorLease walk(m_entries, IteratorReadArray);
    if (!walk) return nullptr;
    for (walk->First(); !walk->IsAtEnd(); walk->Next()) {
      ArchiveEntry* entry = CurrentEntry(walk.operator->());
      if (entry == nullptr || entry->GetName() == nullptr) continue;
      if (util->CompareNoCase(entry->GetName(), name) == 0) {
        found = entry;
        break;
      }
    }
  }
  // The container still holds the entry after the iterator is handed back.
  return found == nullptr ? nullptr : OpenEntryData(found);
}

Stream* ArchiveImp::OpenEntryData(ArchiveEntry* entry) {
  Stream* file = FileStream();
  if (file == nullptr || file->IsClosed() != 0 || m_entryStream != nullptr) return nullptr;

  // The record's offset and size come from the file, and the header's length from the frame:
  // both are checked before anything is allocated from them.
  uint32_t offset = entry->GetOffset();
  uint32_t size = entry->GetSize();
  uint32_t fileSize = 0;
  if (file->GetSize(&fileSize) != ResultOk || CheckFramePlace(offset, size, fileSize) != nullptr) return nullptr;
  uint8_t header[FrameHeaderSize] = {};
  uint32_t length = 0;
  if (file->SetPosition(offset) != ResultOk || file->ReadBytes(header, FrameHeaderSize) != FrameHeaderSize ||
      CheckFrameHeader(header, size, &length) != nullptr) {
    return nullptr;
  }
  if (file->SetPosition(offset) != ResultOk) return nullptr;

  ElementRef<CompressStream> contents(CreateElement<CompressStream>(GetCore()));
  Stream* stream = QueryInterfaceOf<Stream>(contents.Get());
  if (stream == nullptr) return nullptr;
  contents->SetEntry(entry);
  contents->SetInputStream(file);
  if (stream->SetMode(Stream::ModeRead) != ResultOk || stream->Open() != ResultOk) return nullptr;
  // The frame must give exactly the length it announces.
  uint32_t loaded = 0;
  if (stream->GetSize(&loaded) != ResultOk || loaded != length) return nullptr;

  m_entryStream = contents.Detach();
  m_entryStream->AddRef();
  return stream;
}

Result ArchiveImp::CloseEntry() {
  if (m_entryStream == nullptr) return ResultFailed;
  // An entry being written is EndEntry's; closing it here would record nothing.
  if (m_newEntry != nullptr) return ResultFailed;
  ReleaseAndClear(GetCore(), m_entryStream);
  return ResultOk;
}

Result ArchiveImp::Unused25(intptr_t) { return ResultFailed; }

Result ArchiveImp::FindEntry(const char* name) {
  if (name == nullptr) return ResultFailed;
  ElementRef<StringUtil> util(CreateElement<StringUtil>(GetCore()));
  if (!util) return ResultFailed;
  IteratorLease walk(m_entries, IteratorReadArray);
  if (!walk) return ResultFailed;
  for (walk->First(); !walk->IsAtEnd(); walk->Next()) {
    ArchiveEntry* entry = CurrentEntry(walk.operator->());
    if (entry == nullptr || entry->GetName() == nullptr) return ResultFailed;
    if (util->CompareNoCase(entry->GetName(), name) == 0) return ResultOk;
  }
  return ResultFailed;
}

Result ArchiveImp::Unused27(intptr_t, intptr_t) { return ResultFailed; }

Result ArchiveImp::ExtractFile(const char* targetPath, const char* name) {
  if (targetPath == nullptr || FindEntry(name) != ResultOk) return ResultFailed;
  ElementRef<BinaryStream> targetFile;
  Result opened = ResultFailed;
  Stream* target = OpenFile(targetFile, targetPath, Stream::ModeWrite, &opened);
  if (target == nullptr) return ResultFailed;

  return CopyEntryTo(OpenEntry(name), target);
}

Result ArchiveImp::ExtractFolder(const char* targetFolder, const char* prefix) {
  if (targetFolder == nullptr) return ResultFailed;
  Core* core = GetCore();
  ElementRef<String> path(CreateElement<String>(core));
  if (!path || path->SetText(targetFolder) != ResultOk) return ResultFailed;
  int32_t baseLength = path->GetLength();
  while (baseLength > 0 && path->GetText()[baseLength - 1] == '\\') --baseLength;
  // A folder of nothing but separators would put the files at the root of the drive.
  if (baseLength == 0) return ResultFailed;

  IteratorLease walk(m_entries, IteratorReadArray);
  ElementRef<StringUtil> util(CreateElement<StringUtil>(core));
  if (!walk || !util) return ResultFailed;

  for (walk->First(); !walk->IsAtEnd(); walk->Next()) {
    ArchiveEntry* entry = CurrentEntry(walk.operator->());
    if (entry == nullptr || entry->GetName() == nullptr) continue;
    const char* relative = entry->GetName();
    if (prefix != nullptr && util->SkipPrefix(&relative, prefix) != 0) continue;
    // The first failing entry ends the extraction.
    if (!IsSafeEntryPath(relative)) return ResultFailed;
    if (path->Truncate(baseLength) != ResultOk || (relative[0] != '\\' && path->AppendText("\\") != ResultOk) ||
        path->AppendText(relative) != ResultOk) {
      return ResultFailed;
    }
    if (ExtractEntryTo(entry, path->GetText()) != ResultOk) return ResultFailed;
  }
  return ResultOk;
}

Result ArchiveImp::ExtractEntryTo(ArchiveEntry* entry, const char* targetPath) {
  Core* core = GetCore();
  {
    ElementRef<FileFunc> files(CreateElement<FileFunc>(core));
    if (!files || files->CreateFolder(targetPath) != ResultOk) return ResultFailed;
  }
  ElementRef<BinaryStream> targetFile;
  Result opened = ResultFailed;
  Stream* target = OpenFile(targetFile, targetPath, Stream::ModeReadWrite, &opened);
  if (target == nullptr) return ResultFailed;

  return CopyEntryTo(OpenEntryData(entry), target);
}

Result ArchiveImp::CopyEntryTo(Stream* contents, Stream* target) {
  uint32_t size = 0;
  Result result = ResultFailed;
  if (contents != nullptr && contents->IsClosed() == 0 && contents->GetSize(&size) == ResultOk) {
    result = CopyContents(contents, size, target);
  }
  if (contents != nullptr) CloseEntry();
  // Closing cuts the file after what was written.
  if (target->Close() != ResultOk) result = ResultFailed;
  return result;
}

Result ArchiveImp::AddFile(const char* sourcePath, const char* name) {
  // Read only: a missing source fails with its Open result and is not created.
  ElementRef<BinaryStream> sourceFile;
  Result result = ResultFailed;
  Stream* source = OpenFile(sourceFile, sourcePath, Stream::ModeRead, &result);
  if (source == nullptr) return result;
  uint32_t size = 0;
  if (source->GetSize(&size) != ResultOk) return ResultFailed;

  Stream* contents = BeginEntry(name);
  if (contents == nullptr) return ResultFailed;
  MemoryBlock block(kCopyBlock);
  bool copied = block && contents->IsClosed() == 0;
  for (uint32_t remaining = size; copied && remaining > 0;) {
    uint32_t n = std::min(remaining, kCopyBlock);
    // A source that delivers less than its size would give a truncated entry.
    copied = source->ReadBytes(block.Get(), n) == n && contents->WriteBytes(block.Get(), n) == n;
    remaining -= n;
  }
  if (!copied) {
    DropNewEntry();
    return ResultFailed;
  }
  if (EndEntry() != ResultOk) return ResultFailed;
  source->Close();
  return ResultOk;
}

Result ArchiveImp::AddFolder(const char* folderPath) {
  if (folderPath == nullptr) return ResultFailed;
  Core* core = GetCore();
  ElementRef<String> sourcePath(CreateElement<String>(core));
  ElementRef<FileSystemIterator> lister(CreateElement<FileSystemIterator>(core));
  if (!sourcePath || !lister) return ResultFailed;
  if (lister->SetFolder(folderPath) != ResultOk) return ResultFailed;
  lister->SetIncludeFolders(0);
  lister->SetIncludeFiles(1);
  lister->SetHidden(0);
  lister->SetCollect(1);
  Result failure = lister->Run(0);

  Iterator* results = lister->GetResults(nullptr);
  // Without the collected paths nothing would be added: that is no success.
  if (results == nullptr) return ResultFailed;
  // Listings come in the file system's order, which is not the same on every machine (Wine shows
  // the host's); the archive must be, so the files are put in the order an NTFS listing walks
  // them: folder by folder, names compared with ASCII letters upper-cased.
  uint32_t count = results->GetCount();
  const char** names = static_cast<const char**>(AllocateArray(count == 0 ? 1 : count, sizeof(const char*)));
  if (names == nullptr) failure = ResultFailed;
  uint32_t named = 0;
  if (names != nullptr) {
    for (results->First(); !results->IsAtEnd() && named < count; results->Next()) {
      Element* element = EntryElement(results->GetCurrent());
      if (element == nullptr || element->GetType() != TypeString) continue;
      const char* text = static_cast<String*>(element)->GetText();
      if (text != nullptr) names[named++] = text;
    }
    std::sort(names, names + named, ListingOrderBefore);
  }
  for (uint32_t i = 0; i < named && failure == ResultOk; ++i) {
    if (sourcePath->SetText(folderPath) != ResultOk || sourcePath->AppendText(names[i]) != ResultOk) {
      failure = ResultFailed;
      break;
    }
    failure = AddFile(sourcePath->GetText(), names[i]);
  }
  Free(names);
  lister->ReleaseResults(results);
  return failure;
}

Result ArchiveImp::WriteOut() {
  Stream* file = FileStream();
  IteratorLease walk(m_entries, IteratorReadArray);
  if (file == nullptr || !walk) return ResultFailed;
  uint32_t count = walk->GetCount();

  uint64_t end = 0;
  for (walk->First(); !walk->IsAtEnd(); walk->Next()) {
    ArchiveEntry* entry = CurrentEntry(walk.operator->());
    if (entry != nullptr) end = std::max(end, uint64_t{entry->GetOffset()} + entry->GetSize());
  }

  // Measure the table by writing it to memory. Nothing in the file changes before the table is
  // measured and both move blocks are had, so a failure up to there leaves the frames intact.
  uint32_t tableSize = 0;
  {
    ElementRef<CompressStream> measure(CreateElement<CompressStream>(GetCore()));
    Stream* table = QueryInterfaceOf<Stream>(measure.Get());
    if (table == nullptr || table->SetAccessHint(CompressStream::HintDetached) != ResultOk ||
        table->Open() != ResultOk) {
      return ResultFailed;
    }
    uint8_t head[12];
    std::memcpy(head, kTagRaw, 4);
    StoreLE32(head + 4, 0xFFFFFFFFu);
    StoreLE32(head + 8, count);
    if (table->WriteBytes(head, sizeof head) != sizeof head) return ResultFailed;
    for (walk->First(); !walk->IsAtEnd(); walk->Next()) {
      IO* record = QueryInterfaceOf<IO>(CurrentEntry(walk.operator->()));
      if (record == nullptr || record->WriteTo(table, 0) != 0) return ResultFailed;
    }
    if (table->GetPosition(&tableSize) != ResultOk) return ResultFailed;
  }
  uint64_t shift = uint64_t{tableSize} + 8;
  if (end + shift > kMaxFilePosition) return ResultFailed;
  uint32_t blockSize = kMinMoveBlock;
  while (blockSize < shift) blockSize <<= 1;
  MemoryBlock blockA(blockSize);
  MemoryBlock blockB(blockSize);
  if (!blockA || !blockB) return ResultFailed;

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
    ArchiveEntry* entry = CurrentEntry(walk.operator->());
    if (entry != nullptr) entry->SetOffset(entry->GetOffset() + static_cast<uint32_t>(shift));
  }

  // Header: the version words are big-endian.
  const uint8_t header[8] = {kMagic[0], kMagic[1], kMagic[2], 0x01,
                             static_cast<uint8_t>(m_version >> 8), static_cast<uint8_t>(m_version),
                             static_cast<uint8_t>(m_revision >> 8), static_cast<uint8_t>(m_revision)};
  if (file->SetPosition(0) != ResultOk) return ResultFailed;
  for (uint8_t byte : header) {
    if (file->WriteBytes(&byte, 1) != 1) return ResultFailed;
  }

  uint8_t head[12];
  std::memcpy(head, kTagRaw, 4);
  StoreLE32(head + 4, tableSize);
  StoreLE32(head + 8, count);
  if (file->SetPosition(8) != ResultOk || file->WriteBytes(head, sizeof head) != sizeof head) return ResultFailed;
  for (walk->First(); !walk->IsAtEnd(); walk->Next()) {
    IO* record = QueryInterfaceOf<IO>(CurrentEntry(walk.operator->()));
    if (record == nullptr || record->WriteTo(file, 0) != 0) return ResultFailed;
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
