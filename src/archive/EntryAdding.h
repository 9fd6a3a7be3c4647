#pragma once
// Adding files to an archive being built: one file under an entry name, and the files of a
// folder in the order every machine lists them.
#include <cstdint>

#include "archive/EngineCause.h"
#include "core/ElementRef.h"
#include "core/Result.h"
#include "fs/FileSystemIterator.h"

namespace ORV2 {

class Iterator;
class Stream;

// Copies count bytes in blocks of blockSize; false when a read or a write falls short or a block
// cannot be had.
bool CopyStreamBytes(Stream* from, Stream* to, uint32_t count, uint32_t blockSize, EngineProgress* progress);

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

  ElementField<FileSystemIterator> m_lister;
  Iterator* m_results = nullptr;
  const char** m_names = nullptr;
  uint32_t m_count = 0;
};

}  // namespace ORV2
