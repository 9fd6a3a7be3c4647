#pragma once
#include <cstdint>

#include "core/Element.h"

namespace ORV2 {

// One entry of an archive: its name and where its frame lies in the archive file (type id 18).
// Reads and writes its table record through IO (interface id 13).
class ArchiveEntry : public Element {
 public:
  static constexpr uint32_t TypeId = TypeArchiveEntry;

  // The name's text, or null when the entry has no name.
  virtual const char* GetName() = 0;
  // Always 0; when no String can be made for the name the entry stays without one.
  virtual Result SetName(const char* text) = 0;
  virtual uint32_t GetOffset() = 0;
  virtual Result SetOffset(uint32_t offset) = 0;
  // The frame's whole length: 8 + the payload's.
  virtual uint32_t GetSize() = 0;
  virtual Result SetSize(uint32_t size) = 0;
};

}  // namespace ORV2
