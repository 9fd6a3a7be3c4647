#include "Commands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Console.h"
#include "HostFiles.h"
#include "PackWriter.h"
#include "SourceFiles.h"
#include "archive/Archive.h"
#include "archive/EngineCause.h"
#include "archive/EntryLookup.h"
#include "archive/ArchiveEntry.h"
#include "archive/EntryTable.h"
#include "archive/Extraction.h"
#include "archive/FrameMap.h"
#include "archive/FrameReading.h"
#include "archive/FrameStream.h"
#include "archive/TableReading.h"
#include "collections/ElementContainer.h"
#include "collections/Iterator.h"
#include "core/Core.h"
#include "core/ElementRef.h"
#include "core/Memory.h"
#include "core/MemoryBlock.h"
#include "stream/CompressStream.h"
#include "fs/FileCause.h"
#include "fs/FileFunc.h"
#include "fs/ReplaceFile.h"
#include "platform/HostPath.h"
#include "platform/WinApi.h"
#include "stream/BinaryStream.h"
#include "stream/OpenFileStream.h"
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
std::string Subject(const char* name, uint32_t index) {
  if (name != nullptr && name[0] != '\0') return name;
  return "entry " + std::to_string(index + 1) + " (no name)";
}

std::string Subject(ArchiveEntry* entry, uint32_t index) { return Subject(entry->GetName(), index); }

// An archive opened for reading through the engine: its file, its table and a walk over its
// entries.
struct ReadableArchive {
  ElementRef<BinaryStream> holder;
  Stream* file = nullptr;
  // The table as elements (entries, walk), or held flat (flat) for commands that only walk it.
  ElementRef<ElementContainer> entries;
  EntryTable flat;
  FrameMap frames;
  EntryWalk walk;

  // Reports why the archive cannot be read. list, which reads no contents, needs no frame map.
  bool Open(const char* hostPath, bool flatTable = false, bool mapFrames = true);
};

bool ReadableArchive::Open(const char* hostPath, bool flatTable, bool mapFrames) {
  std::string path;
  if (!ToWindowsPath(hostPath, path)) {
    Report(hostPath, "not a usable path");
    return false;
  }
  ElementRef<FileFunc> files = MakeElement<FileFunc>();
  entries = MakeElement<ElementContainer>();
  if (!files || !entries) {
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
  file = OpenFileStream(holder, path.c_str(), Stream::ModeRead);
  if (file == nullptr) {
    Report(hostPath, !holder || holder->GetFileName() == nullptr ? "out of memory" : "cannot be opened");
    return false;
  }
  ArchiveTable table;
  EngineCause cause;
  Result read = flatTable ? flat.Read(file, &table, &cause) : ReadArchiveTable(file, entries.Get(), &table, &cause);
  if (read != ResultOk) {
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
  uint32_t fileSize = 0;
  bool mapped = file->GetSize(&fileSize) == ResultOk &&
                (flatTable ? !mapFrames || frames.Build(flat.Places(), flat.Count(), fileSize)
                           : frames.Build(entries.Get(), fileSize) && walk.Start(entries.Get()));
  if (!mapped) {
    Report(hostPath, "out of memory");
    return false;
  }
  return true;
}

}  // namespace

void Report(const char* subject, const char* cause) {
  std::string line = "orvpack: ";
  line += ShownName(subject);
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

  std::vector<SourceFile> listed;
  SourceRefusal refusal;
  if (!ListSourceFiles(folder, listed, &refusal)) {
    std::string subject = refusal.path.empty() ? std::string(hostFolder) : ToHostPath(refusal.path);
    if (!refusal.leaf.empty()) {
      if (subject.back() != '/' && subject.back() != '\\') subject += subject.find('/') != std::string::npos ? '/' : '\\';
      subject += refusal.leaf;
    }
    Report(subject.c_str(), refusal.cause);
    return ExitFailed;
  }
  // The archive never packs itself, nor a file that the installer could not tell from another.
  std::string partPath = archivePath + ".orvpack-part";
  std::vector<SourceFile> chosen;
  std::set<std::string> folded;
  for (SourceFile& file : listed) {
    std::string full = folder + file.name;
    if (util->CompareNoCase(full.c_str(), archivePath.c_str()) == 0 ||
        util->CompareNoCase(full.c_str(), partPath.c_str()) == 0) {
      continue;
    }
    std::string upper = file.name;
    for (char& c : upper) c = util->ToUpper(c);
    if (!folded.insert(upper).second) {
      Report(file.name.c_str(), "differs from another file's name only in letter case");
      return ExitFailed;
    }
    chosen.push_back(std::move(file));
  }
  if (chosen.empty()) {
    // An archive without entries is never written out.
    Report(hostFolder, "no files to pack");
    return ExitFailed;
  }

  // Built beside the archive and put in its place only when whole, so a failure never leaves a
  // damaged archive behind or spoils the one that was there; an interrupted build removes it too.
  files->RemoveFile(partPath.c_str());
  PackSettings settings;
  if (options.hasVersion) settings.version = options.version;
  if (options.hasRevision) settings.revision = options.revision;
  settings.threads = options.threads != 0 ? options.threads : DefaultPackThreads();
  settings.best = options.best;
  settings.lzma = options.lzma;
  RemoveOnInterrupt(partPath.c_str());
  bool built = false;
  {
    Progress progress(chosen.size());
    PackFailure failure;
    built = WritePack(partPath, folder, chosen, settings, &progress, &failure);
    if (!built) Report(failure.path.empty() ? hostArchive : ToHostPath(failure.path).c_str(), failure.cause);
  }
  // In one step: the old archive stays whole until the new one takes its place.
  FileCause moved;
  if (built && MoveInPlace(partPath.c_str(), archivePath.c_str(), &moved) != ResultOk) {
    Report(hostArchive, files->Exists(archivePath.c_str()) == ResultOk ? "cannot be replaced" : "cannot be written");
    built = false;
  }
  if (!built) files->RemoveFile(partPath.c_str());
  KeepOnInterrupt();
  return built ? ExitOk : ExitFailed;
}

int List(const char* hostArchive) {
  ReadableArchive opened;
  if (!opened.Open(hostArchive, true, false)) return ExitFailed;
  std::string firstDamaged;
  std::string cause;
  bool written = true;
  const EntryTable& table = opened.flat;
  for (uint32_t i = 0; i < table.Count() && written; ++i) {
    uint32_t length = 0;
    EngineCause why;
    bool known = ReadFrameLengthAt(opened.file, table.Offset(i), table.Size(i), &length, &why);
    if (!known && firstDamaged.empty()) {
      firstDamaged = Subject(table.Name(i), i);
      cause = why.Text();
    }
    std::string line = ShownName(table.Name(i));
    line += '\t';
    line += known ? std::to_string(length) : std::string("?");
    line += '\t';
    line += std::to_string(table.Size(i));
    line += '\n';
    written = WriteStdout(line.data(), line.size());
  }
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
  if (!opened.Open(hostArchive, true)) return ExitFailed;
  uint32_t damaged = 0;
  const EntryTable& table = opened.flat;
  for (uint32_t i = 0; i < table.Count(); ++i) {
    // Inflated a block at a time: memory stays small whatever the entry claims.
    FrameStream contents;
    EngineCause cause;
    if (!contents.Open(opened.file, table.Offset(i), table.Size(i), &opened.frames, &cause) || !contents.Check(&cause)) {
      Report(Subject(table.Name(i), i).c_str(), cause.Text());
      ++damaged;
    }
  }
  return damaged == 0 ? ExitOk : ExitFailed;
}

int Cat(const char* hostArchive, const char* name) {
  ReadableArchive opened;
  if (!opened.Open(hostArchive)) return ExitFailed;
  // Found as the Archive finds entries: the first in table order whose name is equal but for
  // ASCII letter case, nameless entries passed over.
  ArchiveEntry* found = FindArchiveEntry(opened.entries.Get(), name, false);
  if (found == nullptr) {
    Report(name, "no such entry");
    return ExitFailed;
  }
  // Checked whole first, a block at a time, so that an entry that is damaged or yields other
  // than its frame records is not passed off in part; then read again onto the output.
  FrameStream contents;
  EngineCause cause;
  if (!contents.Open(opened.file, found, &opened.frames, &cause) || !contents.Check(&cause) ||
      !contents.Open(opened.file, found, &opened.frames, &cause)) {
    Report(name, cause.Text());
    return ExitFailed;
  }
  uint32_t size = contents.Length();
  MemoryBlock block(kCopyBlock);
  bool ok = block.Get() != nullptr;
  bool written = true;
  while (ok && written && size > 0) {
    uint32_t n = size < kCopyBlock ? size : kCopyBlock;
    ok = contents.ReadBytes(block.Get(), n) == n;
    written = ok && WriteStdout(block.Get(), n);
    size -= n;
  }
  if (!ok) {
    Report(name, contents.Damage() != nullptr ? contents.Damage() : "cannot be read");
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
  options.inflateInBlocks = true;
  ArchiveEntry* failed = nullptr;
  EngineCause cause;
  if (ExtractEntries(opened.file, opened.entries.Get(), &opened.frames, base.c_str(), prefix, options, &failed, &cause) == ResultOk) {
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
