#include "ArchiveFuzzTarget.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/Archive.h"
#include "archive/ArchiveEntry.h"
#include "collections/Iterator.h"
#include "common/TempFolder.h"
#include "core/Core.h"
#include "core/ElementRef.h"
#include "core/Memory.h"
#include "kinds/Kinds.h"
#include "orvpack/Frames.h"
#include "platform/WinApi.h"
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

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

// Each level holds the next level and nothing else; the temporary folder holds the input, the
// single extracted file and the first level.
void CheckNothingEscaped(const std::string& temp) {
  std::string folder = temp;
  std::vector<std::string> allowed = {kInputName, kSingleName, kLevels[0]};
  for (std::size_t level = 0;; ++level) {
    for (const std::string& name : ListFolder(folder)) {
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

// Every entry through orvpack's frame reader: a length it accepts must be what the contents give.
void ReadFrames(Archive* archive, const std::string& input) {
  OrvPack::FrameReader frames;
  uint32_t declared = 0;
  if (!frames.Open(input.c_str()) || !frames.ReadDeclaredCount(&declared)) return;
  Iterator* iterator = archive->GetEntryIterator(Archive::IteratorReadArray);
  if (iterator == nullptr) return;
  for (iterator->First(); !iterator->IsAtEnd(); iterator->Next()) {
    auto* entry = static_cast<ArchiveEntry*>(ORV2::EntryElement(iterator->GetCurrent()));
    uint32_t length = 0;
    bool known = frames.ReadLength(entry, &length);
    Stream* contents = frames.OpenContents(entry);
    uint32_t size = 0;
    if (contents != nullptr && (!known || contents->GetSize(&size) != ORV2::ResultOk || size != length)) {
      Finding("the frame reader passed contents other than the frame records",
              entry->GetName() != nullptr ? entry->GetName() : "");
    }
    frames.CloseContents();
  }
  archive->ReleaseEntryIterator(&iterator);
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
    archive->ExtractFolder(out.c_str(), nullptr);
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
    if (!ORV2Test::RemoveTree(temp.Path())) Finding("the temporary folder could not be removed", temp.Path());
  }
  int64_t liveAfter = ORV2::AllocationHooks::LiveBlocks();
  if (liveAfter != liveBefore) {
    Finding("framework blocks left behind", std::to_string(liveAfter - liveBefore));
  }
}

}  // namespace ORV2Fuzz
