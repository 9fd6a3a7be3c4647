#pragma once
#include <cstdint>

#include "archive/Archive.h"
#include "archive/FrameMap.h"
#include "archive/ArchiveEntry.h"
#include "archive/EngineCause.h"
#include "archive/Extraction.h"
#include "collections/ElementContainer.h"
#include "core/ElementBase.h"
#include "core/ElementRef.h"
#include "stream/BinaryStream.h"
#include "stream/CompressStream.h"
#include "text/String.h"

namespace ORV2 {

class ArchiveEntry;
class BinaryStream;
class CompressStream;
class Core;
class ElementContainer;
class Stream;

class ArchiveImp : public ElementBase<Archive> {
 public:
  explicit ArchiveImp(Core*);

  Result Initialise() override;
  Result Destroy() override;
  uint32_t GetType() override { return TypeArchive; }

  uint16_t GetVersion() override;
  Result SetVersion(uint16_t version) override;
  uint16_t GetRevision() override;
  Result SetRevision(uint16_t revision) override;
  int32_t GetMode() override;
  Result SetMode(int32_t mode) override;
  Result Open(const char* path) override;
  int32_t IsClosed() override;
  Result Close() override;
  Iterator* GetEntryIterator(int32_t kind) override;
  Result ReleaseEntryIterator(Iterator** iterator) override;
  Stream* BeginEntry(const char* name) override;
  Result EndEntry() override;
  Stream* OpenEntry(const char* name) override;
  Result CloseEntry() override;
  Result Unused25(intptr_t ignored) override;
  Result FindEntry(const char* name) override;
  Result Unused27(intptr_t ignored, intptr_t alsoIgnored) override;
  Result AddFile(const char* sourcePath, const char* name) override;
  Result ExtractFile(const char* targetPath, const char* name) override;
  Result AddFolder(const char* folderPath) override;
  Result ExtractFolder(const char* targetFolder, const char* prefix) override;
  Stream* GetFileStream() override;
  Result SetTrustedFolder(const char* folder) override;
  Result SetHeldLeftovers(HeldLeftovers* held) override;
  Result GetLastFailure(ArchiveFailure* failure) override;

 private:
  class Sink;

  Stream* FileStream();
  Stream* OpenEntryData(ArchiveEntry* entry);
  void DropNewEntry();
  Result WriteOut();
  ExtractOptions Extracting();
  Result KeepFailure(const char* file);

  // Held through ElementField, so that an archive let go after its thread's Core has stopped
  // still hands them back.
  ElementField<ElementContainer> m_entries;
  ElementField<BinaryStream> m_file;
  ElementField<CompressStream> m_entryStream;
  ElementField<ArchiveEntry> m_newEntry;
  // Extraction's trusted folder, or none.
  ElementField<String> m_trusted;
  HeldLeftovers* m_held = nullptr;
  // The last extraction's failure: its cause, the file it lies in and the link found, if any
  // (texts kept in the element itself, so that a failure allocates nothing that outlives it; a
  // longer path is cut).
  EngineCause m_failure;
  bool m_failed = false;
  char m_failedFile[1024] = {};
  char m_failedLink[1024] = {};
  uint16_t m_version = 0x0100;
  uint16_t m_revision = 0x005C;
  int32_t m_unchanged = 1;
  int32_t m_mode = ModeRead;
  // Building: where the next frame goes (the end of the last recorded one), and whether an
  // entry that was begun could not be recorded in full, which makes Close fail.
  uint32_t m_dataEnd = 0;
  int32_t m_buildFailed = 0;
  // Reading: where the frames lie, to refuse those that overlap.
  FrameMap m_frames;
};

}  // namespace ORV2
