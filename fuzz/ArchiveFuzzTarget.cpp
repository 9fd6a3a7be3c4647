#include "ArchiveFuzzTarget.h"

#ifndef _WIN32
#include <unistd.h>

#include "platform/HostPath.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "archive/Archive.h"
#include "archive/EngineCause.h"
#include "archive/EntryLookup.h"
#include "archive/ArchiveEntry.h"
#include "archive/FrameReading.h"
#include "archive/FrameStream.h"
#include "collections/ElementContainer.h"
#include "collections/Iterator.h"
#include "common/TempFolder.h"
#include "core/Ascii.h"
#include "core/Core.h"
#include "core/ElementRef.h"
#include "core/Memory.h"
#include "kinds/Kinds.h"
#include "platform/WinApi.h"
#include "stream/BinaryStream.h"
#include "stream/CompressStream.h"
#include "stream/OpenFileStream.h"
#include "stream/Stream.h"

namespace ORV2Fuzz {

namespace {

using ORV2::Archive;
using ORV2::ArchiveEntry;
using ORV2::Element;
using ORV2::ElementRef;
using ORV2::Iterator;
using ORV2::Stream;

[[noreturn]] void Finding(const char* what, const std::string& detail) {
  std::fprintf(stderr, "archive fuzz: %s: %s\n", what, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

// The extraction folder lies this deep below the temporary folder, and every level may hold only
// the next one: a name that climbs out with ".." lands in a level (or beside the input file) where
// nothing else may be. Climbing out of the temporary folder altogether takes more ".." components
// than any shorter escape the fuzzer finds first.
const char* const kLevels[] = {"l1", "l2", "l3", "l4"};
constexpr const char* kInputName = "in.dat";
constexpr const char* kSingleName = "one.bin";
constexpr const char* kBuiltName = "built.dat";
// The hostile world: a folder and two files beside the levels, which links (and a hard link) in the
// extraction folder lead to. Nothing may change in them.
constexpr const char* kTrapFolder = "trap";
constexpr const char* kTrapFile = "trap.txt";
constexpr const char* kHardFile = "hard.txt";
const char kTrapContents[] = "must stay";

// Each level holds the next level and nothing else; the temporary folder holds the input, the
// single extracted file and the first level.
void CheckNothingEscaped(const std::string& temp) {
  std::string folder = temp;
  std::vector<std::string> allowed = {kInputName, kSingleName, kBuiltName, kLevels[0], kTrapFolder, kTrapFile, kHardFile};
  for (std::size_t level = 0;; ++level) {
    for (const std::string& name : ORV2Test::NamesIn(folder)) {
      bool ok = false;
      for (const std::string& a : allowed) ok = ok || a == name;
      if (!ok) Finding("a file was written outside the extraction folder", folder + name);
    }
    if (level == sizeof kLevels / sizeof kLevels[0]) break;
    folder += kLevels[level];
    folder += '\\';
    allowed = {level + 1 < sizeof kLevels / sizeof kLevels[0] ? kLevels[level + 1] : "out"};
  }
}

// The names of the entries, in table order, through a read-only iterator.
std::vector<std::string> EntryNames(Archive* archive) {
  std::vector<std::string> names;
  Iterator* iterator = archive->GetEntryIterator(Archive::IteratorReadArray);
  if (iterator == nullptr) return names;
  for (iterator->First(); !iterator->IsAtEnd(); iterator->Next()) {
    Element* element = ORV2::EntryElement(iterator->GetCurrent());
    if (element == nullptr || element->GetType() != ORV2::TypeArchiveEntry) {
      Finding("the entry container holds something other than an entry", "");
    }
    auto* entry = static_cast<ArchiveEntry*>(element);
    entry->GetOffset();
    entry->GetSize();
    const char* name = entry->GetName();
    if (name != nullptr) names.emplace_back(name);
  }
  archive->ReleaseEntryIterator(&iterator);
  if (iterator != nullptr) Finding("ReleaseEntryIterator left the pointer set", "");
  return names;
}

// Opens an entry, reads it to the end and checks that it gives exactly its size.
void ReadEntry(Archive* archive, const std::string& name) {
  if (archive->FindEntry(name.c_str()) != ORV2::ResultOk) Finding("FindEntry misses a listed entry", name);
  Stream* contents = archive->OpenEntry(name.c_str());
  if (contents == nullptr) return;  // unreadable data is a clean failure
  if (archive->OpenEntry(name.c_str()) != nullptr) Finding("a second entry stream opened", name);
  uint32_t size = 0;
  if (contents->GetSize(&size) == ORV2::ResultOk) {
    uint8_t block[1024];
    uint64_t total = 0;
    for (;;) {
      uint32_t got = contents->ReadBytes(block, sizeof block);
      if (got == 0) break;
      if (got > sizeof block) Finding("a read gave more bytes than asked for", name);
      total += got;
      if (total > size) break;
    }
    if (total != size) Finding("an entry reads other than its size", name);
  }
  if (archive->CloseEntry() != ORV2::ResultOk) Finding("CloseEntry failed after OpenEntry", name);
}

// The block reader (orvpack's verify, cat and extract) must give the whole-entry reader's verdict
// and bytes.
void CompareBlockReader(Stream* file, ArchiveEntry* entry, Stream* whole) {
  const char* name = entry->GetName() != nullptr ? entry->GetName() : "";
  ORV2::FrameStream blocks;
  ORV2::EngineCause cause;
  std::string got;
  bool sound = blocks.Open(file, entry, nullptr, &cause);
  char block[4093];
  for (uint32_t n; sound && (n = blocks.ReadBytes(block, sizeof block)) > 0;) got.append(block, n);
  sound = sound && blocks.Damage() == nullptr && got.size() == blocks.Length();
  uint32_t size = 0;
  if (whole == nullptr || whole->GetSize(&size) != ORV2::ResultOk) {
    if (sound) Finding("the block reader passed an entry the whole-entry reader refuses", name);
    return;
  }
  if (!sound) {
    Finding("the block reader refused an entry the whole-entry reader passes", name);
    return;
  }
  std::string expected(size, '\0');
  if (whole->SetPosition(0) != ORV2::ResultOk || whole->ReadBytes(&expected[0], size) != size || expected != got) {
    Finding("the block reader gave other bytes than the whole-entry reader", name);
  }
}

// Every entry through the engine's frame reader on a handle of its own, as orvpack reads them: a
// length it accepts must be what the contents give.
void ReadFrames(Archive* archive, const std::string& input) {
  ElementRef<ORV2::BinaryStream> holder;
  Stream* file = ORV2::OpenFileStream(holder, input.c_str(), Stream::ModeRead);
  if (file == nullptr) return;
  Iterator* iterator = archive->GetEntryIterator(Archive::IteratorReadArray);
  if (iterator == nullptr) return;
  for (iterator->First(); !iterator->IsAtEnd(); iterator->Next()) {
    ArchiveEntry* entry = ORV2::EntryAt(iterator);
    if (entry == nullptr) continue;
    uint32_t length = 0;
    ORV2::EngineCause cause;
    bool known = ORV2::ReadFrameLength(file, entry, &length, &cause);
    ElementRef<ORV2::CompressStream> contents(ORV2::OpenEntryContents(file, entry, nullptr, &cause));
    Stream* stream = ORV2::QueryInterfaceOf<Stream>(contents.Get());
    uint32_t size = 0;
    if (contents && (stream == nullptr || !known || stream->GetSize(&size) != ORV2::ResultOk || size != length)) {
      Finding("the frame reader passed contents other than the frame records",
              entry->GetName() != nullptr ? entry->GetName() : "");
    }
    CompareBlockReader(file, entry, stream);
  }
  archive->ReleaseEntryIterator(&iterator);
}

// An entry's whole contents through OpenEntry; false when it does not open.
bool EntryBytes(Archive* archive, const std::string& name, std::string& bytes) {
  Stream* contents = archive->OpenEntry(name.c_str());
  if (contents == nullptr) return false;
  uint32_t size = 0;
  bool ok = contents->GetSize(&size) == ORV2::ResultOk;
  bytes.assign(ok ? size : 0, '\0');
  ok = ok && (size == 0 || contents->ReadBytes(&bytes[0], size) == size);
  archive->CloseEntry();
  return ok;
}

// The file a name lands in below a folder, as Windows (and our layer) resolves it: separators
// either way and repeated, trailing dots and spaces dropped, ASCII letters in any case.
std::string LandingKey(const std::string& name) {
  std::string key;
  std::string component;
  auto flush = [&]() {
    while (!component.empty() && (component.back() == '.' || component.back() == ' ')) component.pop_back();
    if (!component.empty()) key += component + "\\";
    component.clear();
  };
  for (char c : name) {
    if (c == '\\' || c == '/') {
      flush();
    } else {
      component += ORV2::AsciiUpper(c);
    }
  }
  flush();
  return key;
}

// What ExtractFolder wrote must be what OpenEntry reads, for every name that only one entry lands
// on (of several, the last one written stays, while OpenEntry takes the first).
void CompareExtracted(Archive* archive, const std::vector<std::string>& names, const std::string& out) {
  std::map<std::string, int> landings;
  for (const std::string& name : names) ++landings[LandingKey(name)];
  for (const std::string& name : names) {
    if (landings[LandingKey(name)] != 1) continue;
    std::string expected;
    if (!EntryBytes(archive, name, expected)) Finding("an extracted entry does not open", name);
    std::string written;
    if (!ORV2Test::ReadWholeFile(out + name, written)) Finding("an extracted entry left no file", name);
    if (written != expected) Finding("ExtractFolder wrote other contents than OpenEntry reads", name);
  }
}

// Builds an archive of every entry that opens, under the same names, and reads it back: the same
// names in the same order, each with the same contents.
void RebuildAndCompare(Archive* archive, const std::vector<std::string>& names, const std::string& path) {
  std::vector<std::pair<std::string, std::string>> kept;
  std::map<std::string, bool> seen;
  for (const std::string& name : names) {
    std::string bytes;
    // Of entries with one name only the first can be read by name.
    std::string upper = name;
    for (char& c : upper) c = ORV2::AsciiUpper(c);
    if (seen[upper]) continue;
    seen[upper] = true;
    if (EntryBytes(archive, name, bytes)) kept.emplace_back(name, bytes);
  }
  if (kept.empty()) return;
  {
    ElementRef<Archive> built = ORV2::MakeElement<Archive>();
    if (!built || built->SetMode(Archive::ModeWrite) != ORV2::ResultOk || built->Open(path.c_str()) != ORV2::ResultOk) {
      Finding("an archive could not be started", path);
    }
    built->SetVersion(archive->GetVersion());
    for (const auto& item : kept) {
      Stream* contents = built->BeginEntry(item.first.c_str());
      if (contents == nullptr) Finding("BeginEntry failed", item.first);
      uint32_t size = static_cast<uint32_t>(item.second.size());
      if (size > 0 && contents->WriteBytes(item.second.data(), size) != size) Finding("an entry took fewer bytes", item.first);
      if (built->EndEntry() != ORV2::ResultOk) Finding("EndEntry failed", item.first);
    }
    if (built->Close() != ORV2::ResultOk) Finding("a built archive was not written", path);
  }
  ElementRef<Archive> back = ORV2::MakeElement<Archive>();
  if (!back || back->Open(path.c_str()) != ORV2::ResultOk) Finding("a built archive does not open", path);
  if (back->GetVersion() != archive->GetVersion()) Finding("a built archive has another version", path);
  std::vector<std::string> again = EntryNames(back.Get());
  if (again.size() != kept.size()) Finding("a built archive has another number of entries", path);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (again[i] != kept[i].first) Finding("a built archive names an entry otherwise", kept[i].first);
    std::string bytes;
    if (!EntryBytes(back.Get(), kept[i].first, bytes) || bytes != kept[i].second) {
      Finding("a built archive gives other contents", kept[i].first);
    }
  }
}

// Links in the extraction folder to the trap: "lnk" to the folder, "flnk" to a file (where this
// system can make them), and "hard", a second name of another file.
void MakeHostileLayout(const std::string& temp, const std::string& out) {
  if (!CreateDirectoryA((temp + kTrapFolder).c_str(), nullptr) ||
      !ORV2Test::WriteWholeFile(temp + kTrapFile, kTrapContents) ||
      !ORV2Test::WriteWholeFile(temp + kHardFile, kTrapContents)) {
    Finding("the trap could not be laid", temp);
  }
#ifdef _WIN32
  if (!CreateHardLinkA((out + "hard").c_str(), (temp + kHardFile).c_str(), nullptr)) {
    Finding("the hard link could not be made", out);
  }
#else
  char host[4096];
  auto hostOf = [&](const std::string& windows) {
    if (!ORV2::Platform::WindowsToHostPath(windows.c_str(), host, sizeof host)) Finding("no host path", windows);
    return std::string(host);
  };
  if (symlink(hostOf(temp + kTrapFolder).c_str(), hostOf(out + "lnk").c_str()) != 0 ||
      symlink(hostOf(temp + kTrapFile).c_str(), hostOf(out + "flnk").c_str()) != 0 ||
      link(hostOf(temp + kHardFile).c_str(), hostOf(out + "hard").c_str()) != 0) {
    Finding("the links could not be made", out);
  }
#endif
}

// What the links lead to is as it was.
void CheckTrap(const std::string& temp) {
  std::string contents;
  for (const char* name : {kTrapFile, kHardFile}) {
    if (!ORV2Test::ReadWholeFile(temp + name, contents) || contents != kTrapContents) {
      Finding("a file was written through a link in the extraction folder", temp + name);
    }
  }
  if (!ORV2Test::NamesIn(temp + kTrapFolder + "\\").empty()) {
    Finding("a file was written through a link in the extraction folder", temp + kTrapFolder);
  }
}

void Exercise(const std::string& temp, const uint8_t* data, std::size_t size) {
  std::string input = temp + kInputName;
  if (!ORV2Test::WriteWholeFile(input, std::string(reinterpret_cast<const char*>(data), size))) {
    Finding("the input could not be written", input);
  }
  std::string out = temp;
  for (const char* level : kLevels) {
    out += level;
    out += '\\';
    if (!CreateDirectoryA(out.c_str(), nullptr)) Finding("a level folder could not be made", out);
  }
  out += "out\\";
  if (!CreateDirectoryA(out.c_str(), nullptr)) Finding("the extraction folder could not be made", out);
  MakeHostileLayout(temp, out);

  ElementRef<Archive> archive = ORV2::MakeElement<Archive>();
  if (!archive) Finding("no Archive", "");
  archive->SetMode(Archive::ModeRead);
  if (archive->Open(input.c_str()) == ORV2::ResultOk) {
    archive->GetVersion();
    archive->GetRevision();
    std::vector<std::string> names = EntryNames(archive.Get());
    for (const std::string& name : names) ReadEntry(archive.Get(), name);
    ReadFrames(archive.Get(), input);
    if (!names.empty()) archive->ExtractFile((temp + kSingleName).c_str(), names.front().c_str());
    if (archive->ExtractFolder(out.c_str(), nullptr) == ORV2::ResultOk) CompareExtracted(archive.Get(), names, out);
    RebuildAndCompare(archive.Get(), names, temp + kBuiltName);
  }
  archive->Close();
}

}  // namespace

void RunArchiveInput(const uint8_t* data, std::size_t size) {
  int64_t liveBefore = ORV2::AllocationHooks::LiveBlocks();
  if (ORV2::StartCore() == nullptr) Finding("the Core did not start", "");
  {
    ORV2Test::TempFolder temp;
    if (!temp.Ok()) Finding("no temporary folder", "");
    Exercise(temp.Path(), data, size);
    ORV2::StopCore();
    CheckNothingEscaped(temp.Path());
    CheckTrap(temp.Path());
    if (!ORV2Test::RemoveTree(temp.Path())) Finding("the temporary folder could not be removed", temp.Path());
  }
  int64_t liveAfter = ORV2::AllocationHooks::LiveBlocks();
  if (liveAfter != liveBefore) {
    Finding("framework blocks left behind", std::to_string(liveAfter - liveBefore));
  }
}

}  // namespace ORV2Fuzz
