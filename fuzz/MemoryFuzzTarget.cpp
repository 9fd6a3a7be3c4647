/*
 * Runs one fuzz input through two pairs of archive readers and aborts on any disagreement between
 * them. RunMemoryInput starts the Core and hands the bytes to Exercise, which wraps them in a
 * memory stream and parses the table twice: once into an element container, once into a flat
 * EntryTable. Only when both parses succeed does it build a frame map from the flat table. It then
 * walks the element entries, checks each record against the flat record at the same index, and
 * gives each entry to CompareReaders. The memory stream is rewound between readers because they
 * share it. Framework blocks still live after StopCore count as a finding.
 */
#include "MemoryFuzzTarget.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/EngineCause.h"
#include "archive/EntryLookup.h"
#include "archive/ArchiveEntry.h"
#include "archive/EntryTable.h"
#include "archive/FrameMap.h"
#include "archive/FrameReading.h"
#include "archive/FrameStream.h"
#include "archive/TableReading.h"
#include "collections/ElementContainer.h"
#include "collections/Iterator.h"
#include "core/Core.h"
#include "core/ElementRef.h"
#include "core/Memory.h"
#include "kinds/Kinds.h"
#include "stream/CompressStream.h"
#include "stream/MemoryStream.h"
#include "stream/Stream.h"

namespace ORV2Fuzz {

namespace {

using ORV2::ArchiveEntry;
using ORV2::ElementRef;
using ORV2::Stream;

// Aborting, rather than returning, makes libFuzzer keep the input as a crash, and the stderr line
// names which check failed.
[[noreturn]] void Finding(const char* what, const std::string& detail) {
  std::fprintf(stderr, "archive memory fuzz: %s: %s\n", what, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

// One entry through both readers: the same verdict, the same cause, the same bytes.
void CompareReaders(Stream* file, ArchiveEntry* entry, const ORV2::FrameMap* frames) {
  // A null name becomes empty, so it can still be printed in a finding.
  std::string name = entry->GetName() != nullptr ? entry->GetName() : "";
  ORV2::EngineCause wholeCause;
  ElementRef<ORV2::CompressStream> whole(ORV2::OpenEntryContents(file, entry, frames, &wholeCause));
  ORV2::EngineCause blockCause;
  ORV2::FrameStream blocks;
  std::string got;
  bool sound = blocks.Open(file, entry, frames, &blockCause);
  char block[4093];
  for (uint32_t n; sound && (n = blocks.ReadBytes(block, sizeof block)) > 0;) got.append(block, n);
  // Damage found only while reading is recorded in blockCause, and the verdict becomes what Fail
  // returns, so it is compared like a refusal at Open.
  if (sound && blocks.Damage() != nullptr) sound = blockCause.Fail(blocks.Damage());
  // An entry that reads short without any damage reported is a finding before the two readers are
  // even compared.
  if (sound && got.size() != blocks.Length()) Finding("the block reader came up short without a cause", name);
  if (sound != static_cast<bool>(whole)) {
    Finding(sound ? "the block reader passed an entry the whole-entry reader refuses"
                  : "the block reader refused an entry the whole-entry reader passes",
            name + ": " + (sound ? wholeCause.Text() : blockCause.Text()));
  }
  // When both readers refuse, only their cause texts must match; there are no bytes to compare.
  if (!sound) {
    if (std::strcmp(wholeCause.Text(), blockCause.Text()) != 0) {
      Finding("the readers give different causes", name + ": " + wholeCause.Text() + " / " + blockCause.Text());
    }
    return;
  }
  Stream* contents = ORV2::QueryInterfaceOf<Stream>(whole.Get());
  uint32_t size = 0;
  if (contents == nullptr || contents->GetSize(&size) != ORV2::ResultOk || size != got.size()) {
    Finding("the readers give different lengths", name);
  }
  std::string expected(size, '\0');
  // The whole-entry stream is rewound before it is read back; a zero-length entry skips the read,
  // and the two empty strings are then equal.
  if (size > 0 && (contents->SetPosition(0) != ORV2::ResultOk || contents->ReadBytes(&expected[0], size) != size)) {
    Finding("the whole-entry reader cannot give back its contents", name);
  }
  if (expected != got) Finding("the readers give different bytes", name);
}

void Exercise(const uint8_t* data, std::size_t size) {
  ElementRef<ORV2::MemoryStream> memory = ORV2::MakeElement<ORV2::MemoryStream>();
  if (!memory) Finding("no memory stream", "");
  if (memory->SetData(data, static_cast<uint32_t>(size)) == nullptr) Finding("the input does not fit in memory", "");
  Stream* file = ORV2::QueryInterfaceOf<Stream>(memory.Get());
  if (file == nullptr || file->SetPosition(0) != ORV2::ResultOk) Finding("the memory stream cannot be read", "");

  ElementRef<ORV2::ElementContainer> entries = ORV2::MakeElement<ORV2::ElementContainer>();
  if (!entries) Finding("no container", "");
  ORV2::ArchiveTable table;
  ORV2::EngineCause cause;
  ORV2::Result read = ORV2::ReadArchiveTable(file, entries.Get(), &table, &cause);
  // ReadArchiveTable leaves the position moved, so the flat reader must start from 0 again.
  if (file->SetPosition(0) != ORV2::ResultOk) Finding("the memory stream cannot be read again", "");
  ORV2::EntryTable flat;
  ORV2::ArchiveTable flatTable;
  ORV2::EngineCause flatCause;
  ORV2::Result flatRead = flat.Read(file, &flatTable, &flatCause);
  // Both parsers must give the same Result. Their counts and records are compared only when both
  // succeed.
  if (read != flatRead) Finding("the element table and the flat table disagree on the table", cause.Text());
  if (read != ORV2::ResultOk) return;
  if (table.declared != flatTable.declared || table.read != flatTable.read || table.read != flat.Count()) {
    Finding("the element table and the flat table count differently", "");
  }
  ORV2::FrameMap frames;
  // The frame map is built from the flat table's places and the file size, and is shared by both
  // readers for every entry.
  if (!frames.Build(flat.Places(), flat.Count(), static_cast<uint32_t>(size))) Finding("no frame map", "");

  ORV2::Iterator* walk = entries->GetIterator(1, nullptr);
  if (walk == nullptr) Finding("no iterator over the entries", "");
  uint32_t i = 0;
  // i steps with the iterator, so the n-th element entry is checked against flat record n.
  for (walk->First(); !walk->IsAtEnd(); walk->Next(), ++i) {
    ArchiveEntry* entry = ORV2::EntryAt(walk);
    if (entry == nullptr) Finding("the table holds something other than an entry", "");
    std::string name = entry->GetName() != nullptr ? entry->GetName() : "";
    if (name != flat.Name(i) || entry->GetOffset() != flat.Offset(i) || entry->GetSize() != flat.Size(i)) {
      Finding("the element table and the flat table hold different records", name);
    }
    CompareReaders(file, entry, &frames);
  }
  entries->ReleaseIterator(&walk);
}

}  // namespace

void RunMemoryInput(const uint8_t* data, std::size_t size) {
  // Positions are 32-bit, and the fuzzer's inputs are far smaller.
  if (size > 0x7FFFFFFF) return;
  // Counts are taken before StartCore and after StopCore; for example, 120 before and 121 after
  // reports "framework blocks left behind: 1".
  int64_t liveBefore = ORV2::AllocationHooks::LiveBlocks();
  if (ORV2::StartCore() == nullptr) Finding("the Core did not start", "");
  Exercise(data, size);
  ORV2::StopCore();
  int64_t liveAfter = ORV2::AllocationHooks::LiveBlocks();
  if (liveAfter != liveBefore) Finding("framework blocks left behind", std::to_string(liveAfter - liveBefore));
}

}  // namespace ORV2Fuzz
