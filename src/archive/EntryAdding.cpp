#include "archive/EntryAdding.h"

#include <algorithm>

#include "collections/Entry.h"
#include "collections/Iterator.h"
#include "core/Core.h"
#include "core/ElementRef.h"
#include "core/Memory.h"
#include "core/MemoryBlock.h"
#include "core/TypeIds.h"
#include "fs/FileSystemIterator.h"
#include "fs/ListingOrder.h"
#include "stream/BinaryStream.h"
#include "stream/OpenFileStream.h"
#include "stream/Stream.h"
#include "text/String.h"

namespace ORV2 {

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
  // The collected paths are the lister's: they go back before it does.
  if (m_lister && m_results != nullptr) m_lister->ReleaseResults(m_results);
  m_results = nullptr;
  m_lister.Clear();
}

Result FolderFiles::List(const char* folder) {
  Clear();
  if (folder == nullptr) return ResultFailed;
  m_lister.Set(CreateElement<FileSystemIterator>(GetCore()));
  if (!m_lister) return ResultFailed;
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
