#pragma once
#include <cstdint>

#include "core/Element.h"

namespace ORV2 {

// A Stream over one file, without buffering of its own (type id 16).
class BinaryStream : public Element {
 public:
  static constexpr uint32_t TypeId = TypeBinaryStream;

  // The file name's text, or null when none is set.
  virtual const char* GetFileName() = 0;
  // 0, or 1 when no String can be made for the name. Null forgets the name. Used by the next Open.
  virtual Result SetFileName(const char* name) = 0;
};

}  // namespace ORV2
