#include "Commands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Console.h"
#include "Frames.h"
#include "archive/Archive.h"
#include "archive/ArchiveEntry.h"
#include "archive/EntryPath.h"
#include "collections/Iterator.h"
#include "core/Core.h"
#include "core/ElementRef.h"
#include "core/Memory.h"
#include "core/MemoryBlock.h"
#include "fs/FileFunc.h"
#include "fs/FileSystemIterator.h"
#include "fs/ListingOrder.h"
#include "platform/HostPath.h"
#include "platform/WinApi.h"
#include "stream/BinaryStream.h"
#include "stream/Stream.h"
#include "text/String.h"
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
class Progress {
 public:
  explicit Progress(std::size_t total) : m_total(total), m_terminal(StderrIsTerminal()) {}
  ~Progress() { EndProgress(); }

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

 private:
  using Clock = std::chrono::steady_clock;
  std::size_t m_total;
  bool m_terminal;
  bool m_shown = false;
  Clock::time_point m_start = Clock::now();
  Clock::time_point m_last;
};

// Lends an archive's entries in table order and takes the iterator back at scope end.
class EntryWalk {
 public:
  EntryWalk() = default;
  ~EntryWalk() {
    if (m_iterator != nullptr) m_archive->ReleaseEntryIterator(&m_iterator);
  }
  bool Start(Archive* archive) {
    m_archive = archive;
    m_iterator = archive->GetEntryIterator(Archive::IteratorReadArray);
    return m_iterator != nullptr;
  }
  EntryWalk(const EntryWalk&) = delete;
  EntryWalk& operator=(const EntryWalk&) = delete;

  uint32_t Count() const { return m_iterator->GetCount(); }

  // Calls visit(entry, index) for each entry until it returns false.
  template <class Visit>
  void ForEach(Visit visit) {
    uint32_t index = 0;
    for (m_iterator->First(); !m_iterator->IsAtEnd(); m_iterator->Next(), ++index) {
      Element* element = EntryElement(m_iterator->GetCurrent());
      if (element == nullptr || element->GetType() != TypeArchiveEntry) continue;
      if (!visit(static_cast<ArchiveEntry*>(element), index)) return;
    }
  }

 private:
  Archive* m_archive = nullptr;
  Iterator* m_iterator = nullptr;
};

// How an entry is named in messages: an entry without a name by its place in the table.
std::string Subject(ArchiveEntry* entry, uint32_t index) {
  const char* name = entry->GetName();
  if (name != nullptr && name[0] != '\0') return name;
  return "entry " + std::to_string(index + 1) + " (no name)";
}

// An archive opened for reading, its frames and a walk over its entries.
struct ReadableArchive {
  ElementRef<Archive> archive;
  FrameReader frames;
  EntryWalk walk;

  // Reports why the archive cannot be read.
  bool Open(const char* hostPath);
};

bool ReadableArchive::Open(const char* hostPath) {
  std::string path;
  if (!ToWindowsPath(hostPath, path)) {
    Report(hostPath, "not a usable path");
    return false;
  }
  ElementRef<FileFunc> files = MakeElement<FileFunc>();
  archive = MakeElement<Archive>();
  if (!files || !archive || archive->SetMode(Archive::ModeRead) != ResultOk) {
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
  Result opened = archive->Open(path.c_str());
  if (opened != ResultOk) {
    Report(hostPath, opened == ResultCannotOpen ? "cannot be opened" : "not an archive");
    return false;
  }
  if (!frames.Open(path.c_str())) {
    Report(hostPath, frames.Cause());
    return false;
  }
  // Reading the table stops where the file ends: a table cut short must not pass for a smaller
  // archive.
  uint32_t declared = 0;
  if (!frames.ReadDeclaredCount(&declared)) {
    Report(hostPath, frames.Cause());
    return false;
  }
  Iterator* entries = archive->GetEntryIterator(Archive::IteratorReadArray);
  uint32_t found = entries != nullptr ? entries->GetCount() : 0;
  if (entries != nullptr) archive->ReleaseEntryIterator(&entries);
  if (found < declared) {
    std::string cause = "table ends after " + std::to_string(found) + " of its " + std::to_string(declared) + " entries";
    Report(hostPath, cause.c_str());
    return false;
  }
  if (!walk.Start(archive.Get())) {
    Report(hostPath, "out of memory");
    return false;
  }
  return true;
}


// Copies count bytes between two streams; false when a read or a write falls short.
bool CopyBytes(Stream* from, Stream* to, uint32_t count, uint64_t* copied) {
  MemoryBlock block(kCopyBlock);
  if (block.Get() == nullptr) return false;
  while (count > 0) {
    uint32_t n = count < kCopyBlock ? count : kCopyBlock;
    if (from->ReadBytes(block.Get(), n) != n || to->WriteBytes(block.Get(), n) != n) return false;
    count -= n;
    *copied += n;
  }
  return true;
}

// The relative paths of every non-hidden file below folder, in NTFS listing order.
bool ListFiles(const char* hostFolder, const std::string& folder, std::vector<std::string>& names) {
  ElementRef<FileSystemIterator> lister = MakeElement<FileSystemIterator>();
  if (!lister || lister->SetFolder(folder.c_str()) != ResultOk) {
    Report(hostFolder, "out of memory");
    return false;
  }
  lister->SetIncludeFolders(0);
  lister->SetIncludeFiles(1);
  lister->SetHidden(0);
  lister->SetCollect(1);
  Result listed = lister->Run(0);
  Iterator* results = lister->GetResults(nullptr);
  if (listed != ResultOk || results == nullptr) {
    if (results != nullptr) lister->ReleaseResults(results);
    Report(hostFolder, "cannot be listed completely");
    return false;
  }
  for (results->First(); !results->IsAtEnd(); results->Next()) {
    Element* element = EntryElement(results->GetCurrent());
    const char* text = element != nullptr && element->GetType() == TypeString
                           ? static_cast<String*>(element)->GetText()
                           : nullptr;
    if (text != nullptr) names.push_back(text);
  }
  lister->ReleaseResults(results);
  // The listing's order is NTFS's; Wine and other file systems list in their own, so the names
  // are put in NTFS order here and the archive comes out the same on every machine.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return ListingOrderBefore(a.c_str(), b.c_str()); });
  return true;
}

// Adds one file under its relative name; reports and gives false when it cannot.
bool AddOne(Archive* archive, const std::string& folder, const std::string& name, uint64_t* bytes) {
  std::string path = folder + name;
  ElementRef<BinaryStream> source = MakeElement<BinaryStream>();
  if (!source || source->SetFileName(path.c_str()) != ResultOk) {
    Report(name.c_str(), "out of memory");
    return false;
  }
  Stream* in = QueryInterfaceOf<Stream>(source.Get());
  uint32_t size = 0;
  if (in == nullptr || in->SetMode(Stream::ModeRead) != ResultOk || in->Open() != ResultOk ||
      in->GetSize(&size) != ResultOk) {
    Report(ToHostPath(path).c_str(), "cannot be read");
    return false;
  }
  Stream* out = archive->BeginEntry(name.c_str());
  if (out == nullptr) {
    Report(name.c_str(), "cannot be added to the archive");
    return false;
  }
  if (!CopyBytes(in, out, size, bytes) || in->GetStatus() != 0) {
    archive->EndEntry();
    Report(ToHostPath(path).c_str(), "cannot be read whole");
    return false;
  }
  if (archive->EndEntry() != ResultOk) {
    Report(name.c_str(), "cannot be added to the archive (too large, or out of memory)");
    return false;
  }
  in->Close();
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
    uint64_t bytes = 0;
    std::size_t done = 0;
    for (const std::string& name : names) {
      if (!AddOne(archive.Get(), folder, name, &bytes)) break;
      progress.Update(++done, bytes);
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
  FrameReader& frames = opened.frames;
  std::string firstDamaged;
  std::string cause;
  bool written = true;
  opened.walk.ForEach([&](ArchiveEntry* entry, uint32_t index) {
    uint32_t length = 0;
    bool known = frames.ReadLength(entry, &length);
    if (!known && firstDamaged.empty()) {
      firstDamaged = Subject(entry, index);
      cause = frames.Cause();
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
  FrameReader& frames = opened.frames;
  uint32_t damaged = 0;
  opened.walk.ForEach([&](ArchiveEntry* entry, uint32_t index) {
    if (frames.OpenContents(entry) == nullptr) {
      Report(Subject(entry, index).c_str(), frames.Cause());
      ++damaged;
    }
    frames.CloseContents();
    return true;
  });
  return damaged == 0 ? ExitOk : ExitFailed;
}

int Cat(const char* hostArchive, const char* name) {
  ReadableArchive opened;
  if (!opened.Open(hostArchive)) return ExitFailed;
  FrameReader& frames = opened.frames;
  ElementRef<StringUtil> util = MakeElement<StringUtil>();
  if (!util) {
    Report(hostArchive, "out of memory");
    return ExitFailed;
  }
  // Found as the Archive finds entries: the first in table order whose name is equal but for
  // ASCII letter case, nameless entries passed over. The contents are read through the checked
  // frame reader, so an entry that yields less than its frame records is not passed off whole.
  ArchiveEntry* found = nullptr;
  opened.walk.ForEach([&](ArchiveEntry* entry, uint32_t) {
    const char* stored = entry->GetName();
    if (stored != nullptr && util->CompareNoCase(stored, name) == 0) found = entry;
    return found == nullptr;
  });
  if (found == nullptr) {
    Report(name, "no such entry");
    return ExitFailed;
  }
  Stream* contents = frames.OpenContents(found);
  uint32_t size = 0;
  if (contents == nullptr || contents->GetSize(&size) != ResultOk) {
    Report(name, frames.Cause());
    return ExitFailed;
  }
  MemoryBlock block(kCopyBlock);
  bool ok = block.Get() != nullptr;
  bool written = true;
  while (ok && written && size > 0) {
    uint32_t n = size < kCopyBlock ? size : kCopyBlock;
    ok = contents->ReadBytes(block.Get(), n) == n;
    written = ok && WriteStdout(block.Get(), n);
    size -= n;
  }
  frames.CloseContents();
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
  FrameReader& frames = opened.frames;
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

  // The entries below the prefix, with the rest of their names.
  struct Chosen {
    ArchiveEntry* entry;
    uint32_t index;
    const char* relative;
  };
  std::vector<Chosen> chosen;
  opened.walk.ForEach([&](ArchiveEntry* entry, uint32_t index) {
    const char* relative = entry->GetName();
    if (relative != nullptr && (prefix == nullptr || util->SkipPrefix(&relative, prefix) == 0)) {
      chosen.push_back({entry, index, relative});
    }
    return true;
  });

  Progress progress(chosen.size());
  uint64_t bytes = 0;
  std::size_t done = 0;
  for (const Chosen& item : chosen) {
    std::string subject = Subject(item.entry, item.index);
    if (!IsSafeEntryPath(item.relative)) {
      Report(subject.c_str(), "name leads outside the destination, not extracted");
      return ExitFailed;
    }
    std::string target = base;
    if (item.relative[0] != '\\') target += '\\';
    target += item.relative;
    // The contents first: a damaged entry leaves no empty file behind.
    Stream* contents = frames.OpenContents(item.entry);
    uint32_t size = 0;
    if (contents == nullptr || contents->GetSize(&size) != ResultOk) {
      Report(subject.c_str(), frames.Cause());
      return ExitFailed;
    }
    std::string hostTarget = ToHostPath(target);
    if (files->CreateFolder(target.c_str()) != ResultOk) {
      Report(hostTarget.c_str(), "its folder cannot be created");
      return ExitFailed;
    }
    ElementRef<BinaryStream> file = MakeElement<BinaryStream>();
    Stream* out = file ? QueryInterfaceOf<Stream>(file.Get()) : nullptr;
    if (out == nullptr || file->SetFileName(target.c_str()) != ResultOk ||
        out->SetMode(Stream::ModeReadWrite) != ResultOk || out->Open() != ResultOk) {
      Report(hostTarget.c_str(), "cannot be opened for writing");
      return ExitFailed;
    }
    // At least one write, so that closing cuts off what a longer old file held.
    bool copied = out->WriteBytes("", 0) == 0 && CopyBytes(contents, out, size, &bytes) && out->GetStatus() == 0;
    frames.CloseContents();
    if (out->Close() != ResultOk || !copied) {
      Report(hostTarget.c_str(), "cannot be written");
      return ExitFailed;
    }
    progress.Update(++done, bytes);
  }
  return ExitOk;
}

}  // namespace OrvPack
