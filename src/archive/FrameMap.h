#pragma once
// Where the frames of a table lie, so that a frame that overlaps another is known for damage.
#include <cstdint>

namespace ORV2 {

class ArchiveEntry;
class ElementContainer;

// The writer never makes overlapping frames, and entries that share one could claim far more
// than the file holds.
class FrameMap {
 public:
  FrameMap() = default;
  ~FrameMap();
  FrameMap(const FrameMap&) = delete;
  FrameMap& operator=(const FrameMap&) = delete;

  // Notes the frame of every entry whose record places it within a file of fileSize bytes; false
  // when out of memory.
  bool Build(ElementContainer* entries, uint32_t fileSize);
  // Whether the entry's frame overlaps another entry's.
  bool Overlaps(ArchiveEntry* entry) const;

  // The same for a table kept as count (offset, size) pairs, two words each, by callers that
  // hold it in a form of their own (orvpack's list and verify).
  bool Build(const uint32_t* places, uint32_t count, uint32_t fileSize);
  bool Overlaps(uint32_t offset, uint32_t size) const;

 private:
  void MarkOverlaps();

  struct Span {
    uint32_t offset;
    uint32_t end;
    uint32_t overlaps;
  };
  Span* m_spans = nullptr;
  uint32_t m_count = 0;
};

}  // namespace ORV2
