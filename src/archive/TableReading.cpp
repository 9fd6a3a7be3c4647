#include "archive/TableReading.h"

#include "archive/ArchiveEntry.h"
#include "archive/IteratorLease.h"
#include "collections/ElementContainer.h"
#include "collections/Iterator.h"
#include "core/Core.h"
#include "core/ElementRef.h"
#include "core/MemoryBlock.h"
#include "stream/Stream.h"

namespace ORV2 {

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

}  // namespace ORV2
