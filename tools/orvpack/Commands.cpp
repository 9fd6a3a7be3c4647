#include "Commands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Console.h"
#include "archive/Archive.h"
#include "archive/ArchiveEngine.h"
#include "archive/ArchiveEntry.h"
#include "collections/ElementContainer.h"
#include "collections/Iterator.h"
#include "core/Core.h"
#include "core/ElementRef.h"
#include "core/Memory.h"
#include "core/MemoryBlock.h"
#include "stream/CompressStream.h"
#include "fs/FileFunc.h"
#include "platform/HostPath.h"
#include "platform/WinApi.h"
#include "stream/BinaryStream.h"
#include "stream/Stream.h"
#include "text/StringUtil.h"

using namespace ORV2;

namespace OrvPack {

namespace {

constexpr uint32_t kCopyBlock = 64 * 1024;

// Paths longer than this do not exist on either side.
constexpr std::size_t kPathCapacity = 4096;

bool ToWindowsPath(const char* host, std::string& windows) {
  char buffer[kPathCapacity];
  if (!Platform::HostToWindowsPath(host, buffer, sizeof buffer)) return false;
  windows = buffer;
  return true;
}

// FileFunc's tests take a file for a folder too.
bool IsFolder(const std::string& windows) {
  DWORD attributes = GetFileAttributesA(windows.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A framework path as the user would type it, for messages.
std::string ToHostPath(const std::string& windows) {
  char buffer[kPathCapacity];
  return Platform::WindowsToHostPath(windows.c_str(), buffer, sizeof buffer) ? std::string(buffer) : windows;
}


// "files done of all, bytes" on a terminal, once the work has taken a second.
class Progress : public EngineProgress {
 public:
  explicit Progress(std::size_t total) : m_total(total), m_terminal(StderrIsTerminal()) {}
  ~Progress() { EndProgress(); }

  void Advance(uint32_t bytes) override { m_bytes += bytes; }
  void EntryDone() override { Update(++m_done, m_bytes); }

 private:
  void Update(std::size_t done, uint64_t bytes) {
    if (!m_terminal) return;
    Clock::time_point now = Clock::now();
    if (now - m_start < std::chrono::seconds(1) || (m_shown && now - m_last < std::chrono::milliseconds(200))) {
      return;
    }
    m_last = now;
    m_shown = true;
    char line[128];
    std::snprintf(line, sizeof line, "\rorvpack: %lu of %lu files, %llu bytes", static_cast<unsigned long>(done),
                  static_cast<unsigned long>(m_total), static_cast<unsigned long long>(bytes));
    WriteProgress(line);
  }

  using Clock = std::chrono::steady_clock;
  std::size_t m_total;
  bool m_terminal;
  bool m_shown = false;
  Clock::time_point m_start = Clock::now();
  Clock::time_point m_last;
  std::size_t m_done = 0;
  uint64_t m_bytes = 0;
};

// Lends an archive's entries in table order and takes the iterator back at scope end.
class EntryWalk {
 public:
  EntryWalk() = default;
  ~EntryWalk() {
    if (m_iterator != nullptr) m_entries->ReleaseIterator(&m_iterator);
  }
  bool Start(ElementContainer* entries) {
    m_entries = entries;
    m_iterator = entries->GetIterator(Archive::IteratorReadArray, nullptr);
    return m_iterator != nullptr;
  }
  EntryWalk(const EntryWalk&) = delete;
  EntryWalk& operator=(const EntryWalk&) = delete;

  // Calls visit(entry, index) for each entry until it returns false.
  template <class Visit>
  void ForEach(Visit visit) {
    uint32_t index = 0;
    for (m_iterator->First(); !m_iterator->IsAtEnd(); m_iterator->Next(), ++index) {
      ArchiveEntry* entry = EntryAt(m_iterator);
      if (entry != nullptr && !visit(entry, index)) return;
    }
  }

 private:
  ElementContainer* m_entries = nullptr;
  Iterator* m_iterator = nullptr;
};

// How an entry is named in messages: an entry without a name by its place in the table.
std::string Subject(ArchiveEntry* entry, uint32_t index) {
  const char* name = entry->GetName();
  if (name != nullptr && name[0] != '\0') return name;
  return "entry " + std::to_string(index + 1) + " (no name)";
}

// An archive opened for reading through the engine: its file, its table and a walk over its
// entries.
struct ReadableArchive {
  ElementRef<BinaryStream> holder;
  Stream* file = nullptr;
  ElementRef<ElementContainer> entries;
  EntryWalk walk;

  // Reports why the archive cannot be read.
  bool Open(const char* hostPath);
  // The entry's checked contents; null with the cause reported.
  CompressStream* Contents(ArchiveEntry* entry, const std::string& subject);
};

bool ReadableArchive::Open(const char* hostPath) {
  std::string path;
  if (!ToWindowsPath(hostPath, path)) {
    Report(hostPath, "not a usable path");
    return false;
  }
  ElementRef<FileFunc> files = MakeElement<FileFunc>();
  holder = MakeElement<BinaryStream>();
  entries = MakeElement<ElementContainer>();
  if (!files || !holder || !entries || holder->SetFileName(path.c_str()) != ResultOk) {
    Report(hostPath, "out of memory");
    return false;
  }
  if (IsFolder(path)) {
    Report(hostPath, "is a folder");
    return false;
  }
  if (files->Exists(path.c_str()) != ResultOk) {
    Report(hostPath, "no such file");
    return false;
  }
  file = QueryInterfaceOf<Stream>(holder.Get());
  if (file == nullptr || file->SetMode(Stream::ModeRead) != ResultOk || file->Open() != ResultOk) {
    Report(hostPath, "cannot be opened");
    return false;
  }
  ArchiveTable table;
  EngineCause cause;
  if (ReadArchiveTable(file, entries.Get(), &table, &cause) != ResultOk) {
    Report(hostPath, cause.Text());
    return false;
  }
  // Reading the table stops where the file ends: a table cut short must not pass for a smaller
  // archive.
  if (table.read < table.declared) {
    std::string why = "table ends after " + std::to_string(table.read) + " of its " + std::to_string(table.declared) +
                      " entries";
    Report(hostPath, why.c_str());
    return false;
  }
  if (!walk.Start(entries.Get())) {
    Report(hostPath, "out of memory");
    return false;
  }
  return true;
}

CompressStream* ReadableArchive::Contents(ArchiveEntry* entry, const std::string& subject) {
  EngineCause cause;
  CompressStream* contents = OpenEntryContents(file, entry, &cause);
  if (contents == nullptr) Report(subject.c_str(), cause.Text());
  return contents;
}

// The relative paths of every non-hidden file below folder, in NTFS listing order.
bool ListFiles(const char* hostFolder, const std::string& folder, std::vector<std::string>& names) {
  FolderFiles listed;
  Result result = listed.List(folder.c_str());
  if (result != ResultOk) {
    Report(hostFolder, result == ResultOutOfMemory ? "out of memory" : "cannot be listed completely");
    return false;
  }
  for (uint32_t i = 0; i < listed.Count(); ++i) names.push_back(listed.Name(i));
  return true;
}

// Entries go to the archive element being built; one that cannot be read whole is recorded as it
// stands, and the build then fails and its file is removed.
class BuildSink : public EntrySink {
 public:
  explicit BuildSink(Archive* archive) : m_archive(archive) {}
  Stream* BeginEntry(const char* name) override { return m_archive->BeginEntry(name); }
  Result EndEntry() override { return m_archive->EndEntry(); }
  void AbandonEntry() override { m_archive->EndEntry(); }

 private:
  Archive* m_archive;
};

// Adds one file under its relative name; reports and gives false when it cannot.
bool AddOne(Archive* archive, const std::string& folder, const std::string& name, Progress* progress) {
  std::string path = folder + name;
  BuildSink sink(archive);
  EngineCause cause;
  if (AddFileEntry(&sink, path.c_str(), name.c_str(), kCopyBlock, progress, &cause) != ResultOk) {
    Report(cause.InSource() ? ToHostPath(path).c_str() : name.c_str(), cause.Text());
    return false;
  }
  progress->EntryDone();
  return true;
}

}  // namespace

void Report(const char* subject, const char* cause) {
  std::string line = "orvpack: ";
  line += subject;
  line += ": ";
  line += cause;
  line += "\n";
  WriteStderr(line.c_str());
}

int Create(const char* hostArchive, const char* hostFolder, const CreateOptions& options) {
  std::string archivePath;
  std::string folder;
  if (!ToWindowsPath(hostArchive, archivePath)) {
    Report(hostArchive, "not a usable path");
    return ExitFailed;
  }
  if (!ToWindowsPath(hostFolder, folder)) {
    Report(hostFolder, "not a usable path");
    return ExitFailed;
  }
  if (folder.back() != '\\') folder += '\\';
  ElementRef<FileFunc> files = MakeElement<FileFunc>();
  ElementRef<StringUtil> util = MakeElement<StringUtil>();
  if (!files || !util) {
    Report(hostArchive, "out of memory");
    return ExitFailed;
  }
  if (!IsFolder(folder)) {
    Report(hostFolder, "no such folder");
    return ExitFailed;
  }
  // Found before any file is packed, not when the finished archive cannot take its place.
  if (IsFolder(archivePath)) {
    Report(hostArchive, "is a folder");
    return ExitFailed;
  }

  std::vector<std::string> listed;
  if (!ListFiles(hostFolder, folder, listed)) return ExitFailed;
  // The archive never packs itself, nor a file that the installer could not tell from another.
  std::string partPath = archivePath + ".orvpack-part";
  std::vector<std::string> names;
  std::set<std::string> folded;
  for (const std::string& name : listed) {
    std::string full = folder + name;
    if (util->CompareNoCase(full.c_str(), archivePath.c_str()) == 0 ||
        util->CompareNoCase(full.c_str(), partPath.c_str()) == 0) {
      continue;
    }
    std::string upper = name;
    for (char& c : upper) c = util->ToUpper(c);
    if (!folded.insert(upper).second) {
      Report(name.c_str(), "differs from another file's name only in letter case");
      return ExitFailed;
    }
    names.push_back(name);
  }
  if (names.empty()) {
    // An archive without entries is never written out.
    Report(hostFolder, "no files to pack");
    return ExitFailed;
  }

  // Built beside the archive and put in its place only when whole, so a failure never leaves a
  // damaged archive behind or spoils the one that was there.
  files->RemoveFile(partPath.c_str());
  bool built = false;
  {
    ElementRef<Archive> archive = MakeElement<Archive>();
    if (!archive || archive->SetMode(Archive::ModeWrite) != ResultOk) {
      Report(hostArchive, "out of memory");
      return ExitFailed;
    }
    if (options.hasVersion) archive->SetVersion(options.version);
    if (options.hasRevision) archive->SetRevision(options.revision);
    if (archive->Open(partPath.c_str()) != ResultOk) {
      Report(hostArchive, "cannot be created");
      files->RemoveFile(partPath.c_str());
      return ExitFailed;
    }
    Progress progress(names.size());
    std::size_t done = 0;
    for (const std::string& name : names) {
      if (!AddOne(archive.Get(), folder, name, &progress)) break;
      ++done;
    }
    if (done == names.size()) {
      built = archive->Close() == ResultOk;
      if (!built) Report(hostArchive, "cannot be written");
    }
  }
  if (built && files->Exists(archivePath.c_str()) == ResultOk && files->RemoveFile(archivePath.c_str()) != ResultOk) {
    Report(hostArchive, "cannot be replaced");
    built = false;
  }
  if (built && files->RenameFile(partPath.c_str(), archivePath.c_str()) != ResultOk) {
    Report(hostArchive, "cannot be written");
    built = false;
  }
  if (!built) {
    files->RemoveFile(partPath.c_str());
    return ExitFailed;
  }
  return ExitOk;
}

int List(const char* hostArchive) {
  ReadableArchive opened;
  if (!opened.Open(hostArchive)) return ExitFailed;
  std::string firstDamaged;
  std::string cause;
  bool written = true;
  opened.walk.ForEach([&](ArchiveEntry* entry, uint32_t index) {
    uint32_t length = 0;
    EngineCause why;
    bool known = ReadFrameLength(opened.file, entry, &length, &why);
    if (!known && firstDamaged.empty()) {
      firstDamaged = Subject(entry, index);
      cause = why.Text();
    }
    const char* name = entry->GetName();
    std::string line = name != nullptr ? name : "";
    line += '\t';
    line += known ? std::to_string(length) : std::string("?");
    line += '\t';
    line += std::to_string(entry->GetSize());
    line += '\n';
    written = WriteStdout(line.data(), line.size());
    return written;
  });
  if (!written || !FlushStdout()) {
    Report("standard output", "cannot be written");
    return ExitFailed;
  }
  if (!firstDamaged.empty()) {
    Report(firstDamaged.c_str(), cause.c_str());
    return ExitFailed;
  }
  return ExitOk;
}

int Verify(const char* hostArchive) {
  ReadableArchive opened;
  if (!opened.Open(hostArchive)) return ExitFailed;
  uint32_t damaged = 0;
  opened.walk.ForEach([&](ArchiveEntry* entry, uint32_t index) {
    ElementRef<CompressStream> contents(opened.Contents(entry, Subject(entry, index)));
    if (!contents) ++damaged;
    return true;
  });
  return damaged == 0 ? ExitOk : ExitFailed;
}

int Cat(const char* hostArchive, const char* name) {
  ReadableArchive opened;
  if (!opened.Open(hostArchive)) return ExitFailed;
  // Found as the Archive finds entries: the first in table order whose name is equal but for
  // ASCII letter case, nameless entries passed over. The contents are read through the checked
  // frame reader, so an entry that yields less than its frame records is not passed off whole.
  ArchiveEntry* found = FindArchiveEntry(opened.entries.Get(), name, false);
  if (found == nullptr) {
    Report(name, "no such entry");
    return ExitFailed;
  }
  ElementRef<CompressStream> holder(opened.Contents(found, name));
  Stream* contents = QueryInterfaceOf<Stream>(holder.Get());
  uint32_t size = 0;
  if (contents == nullptr || contents->GetSize(&size) != ResultOk) return ExitFailed;
  MemoryBlock block(kCopyBlock);
  bool ok = block.Get() != nullptr;
  bool written = true;
  while (ok && written && size > 0) {
    uint32_t n = size < kCopyBlock ? size : kCopyBlock;
    ok = contents->ReadBytes(block.Get(), n) == n;
    written = ok && WriteStdout(block.Get(), n);
    size -= n;
  }
  if (!ok) {
    Report(name, "cannot be read");
    return ExitFailed;
  }
  if (!written || !FlushStdout()) {
    Report("standard output", "cannot be written");
    return ExitFailed;
  }
  return ExitOk;
}

int Extract(const char* hostArchive, const char* hostDestination, const char* prefix) {
  ReadableArchive opened;
  if (!opened.Open(hostArchive)) return ExitFailed;
  std::string base;
  if (!ToWindowsPath(hostDestination, base)) {
    Report(hostDestination, "not a usable path");
    return ExitFailed;
  }
  while (!base.empty() && base.back() == '\\') base.pop_back();
  ElementRef<FileFunc> files = MakeElement<FileFunc>();
  ElementRef<StringUtil> util = MakeElement<StringUtil>();
  if (base.empty() || !files || !util) {
    Report(hostDestination, base.empty() ? "not a usable path" : "out of memory");
    return ExitFailed;
  }
  if (files->Exists(base.c_str()) == ResultOk && !IsFolder(base)) {
    Report(hostDestination, "not a folder");
    return ExitFailed;
  }

  std::size_t chosen = 0;
  opened.walk.ForEach([&](ArchiveEntry* entry, uint32_t) {
    const char* relative = entry->GetName();
    if (relative != nullptr && (prefix == nullptr || util->SkipPrefix(&relative, prefix) == 0)) ++chosen;
    return true;
  });
  Progress progress(chosen);
  ExtractOptions options;
  options.blockSize = kCopyBlock;
  options.progress = &progress;
  ArchiveEntry* failed = nullptr;
  EngineCause cause;
  if (ExtractEntries(opened.file, opened.entries.Get(), base.c_str(), prefix, options, &failed, &cause) == ResultOk) {
    return ExitOk;
  }
  if (failed == nullptr) {
    Report(hostDestination, cause.Text());
    return ExitFailed;
  }
  if (cause.InTarget()) {
    const char* relative = failed->GetName();
    if (prefix != nullptr) util->SkipPrefix(&relative, prefix);
    std::string target = base;
    if (relative[0] != '\\') target += '\\';
    target += relative;
    Report(ToHostPath(target).c_str(), cause.Text());
  } else {
    uint32_t failedIndex = 0;
    opened.walk.ForEach([&](ArchiveEntry* entry, uint32_t index) {
      failedIndex = index;
      return entry != failed;
    });
    Report(Subject(failed, failedIndex).c_str(), cause.Text());
  }
  return ExitFailed;
}

}  // namespace OrvPack
