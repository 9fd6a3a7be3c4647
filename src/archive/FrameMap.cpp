/*
 * Notes each frame lying within the file as a span, sorts the spans by start and then end, and
 * marks each span that overlaps another. Overlaps then answers by binary search whether an exact
 * offset and size match a marked span. Each Build frees the spans of the last one, and a failed
 * Build leaves none, so every place then reads as not overlapping.
 */
#include "archive/FrameMap.h"

#include <algorithm>

#include "archive/ArchiveEntry.h"
#include "archive/ArchiveFormat.h"
#include "archive/EntryLookup.h"
#include "archive/IteratorLease.h"
#include "collections/Iterator.h"
#include "core/Memory.h"

namespace ORV2 {

FrameMap::~FrameMap() { Free(m_spans); }

bool FrameMap::Build(ElementContainer* entries, uint32_t fileSize) {
  Free(m_spans);
  m_spans = nullptr;
  m_count = 0;
  IteratorLease walk(entries, kIteratorReadArray);
  if (!walk) return false;
  uint32_t count = walk->GetCount();
  // At least one element is asked for, so an empty table still gets a block and Build returns
  // true.
  m_spans = static_cast<Span*>(AllocateArray(count == 0 ? 1 : count, sizeof(Span)));
  if (m_spans == nullptr) return false;
  // The m_count < count test keeps writes inside the array if the walk yields more entries than
  // GetCount reported.
  for (walk->First(); !walk->IsAtEnd() && m_count < count; walk->Next()) {
    ArchiveEntry* entry = EntryAt(walk.Get());
    if (entry == nullptr) continue;
    uint32_t offset = entry->GetOffset();
    uint32_t size = entry->GetSize();
    // Records that place no frame in the file fail on their own.
    if (CheckFramePlace(offset, size, fileSize) == nullptr) m_spans[m_count++] = {offset, offset + size, 0};
  }
  MarkOverlaps();
  return true;
}

bool FrameMap::Build(const uint32_t* places, uint32_t count, uint32_t fileSize) {
  Free(m_spans);
  m_spans = nullptr;
  m_count = 0;
  m_spans = static_cast<Span*>(AllocateArray(count == 0 ? 1 : count, sizeof(Span)));
  if (m_spans == nullptr) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset = places[2 * i];
    uint32_t size = places[2 * i + 1];
    // offset + size cannot wrap here, because CheckFramePlace has kept the frame within fileSize.
    if (CheckFramePlace(offset, size, fileSize) == nullptr) m_spans[m_count++] = {offset, offset + size, 0};
  }
  MarkOverlaps();
  return true;
}

bool FrameMap::Overlaps(uint32_t offset, uint32_t size) const {
  Span wanted = {offset, offset + size, 0};
  auto before = [](const Span& a, const Span& b) { return a.offset != b.offset ? a.offset < b.offset : a.end < b.end; };
  const Span* found = std::lower_bound(m_spans, m_spans + m_count, wanted, before);
  // Only an exact match of offset and end counts. A place never noted, such as one outside the
  // file, reports no overlap.
  return found != m_spans + m_count && found->offset == wanted.offset && found->end == wanted.end && found->overlaps;
}

void FrameMap::MarkOverlaps() {
  auto before = [](const Span& a, const Span& b) { return a.offset != b.offset ? a.offset < b.offset : a.end < b.end; };
  std::sort(m_spans, m_spans + m_count, before);
  // In start order, a frame overlaps an earlier one exactly when it starts before the furthest end
  // so far; the frame that reaches that end overlaps it too.
  uint32_t furthest = 0;
  for (uint32_t i = 1; i < m_count; ++i) {
    // For example, with spans [0,10), [5,8) and [12,20), [5,8) starts before 10, so it and [0,10)
    // are marked. [12,20) starts after 10 and stays clear.
    if (m_spans[i].offset < m_spans[furthest].end) {
      m_spans[i].overlaps = 1;
      m_spans[furthest].overlaps = 1;
    }
    if (m_spans[i].end > m_spans[furthest].end) furthest = i;
  }
}

bool FrameMap::Overlaps(ArchiveEntry* entry) const { return Overlaps(entry->GetOffset(), entry->GetSize()); }

}  // namespace ORV2
