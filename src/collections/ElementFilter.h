#pragma once
#include <cstdint>

#include "collections/Entry.h"
#include "core/Element.h"

namespace ORV2 {

// An element that picks entries for a filtered view of an ElementContainer. Kinds of filters
// are the callers' own; the container reaches them only through this interface.
class ElementFilter : public Element {
 public:
  // 0 keeps the entry. It may be asked more than once about the same entry.
  virtual int32_t Check(Entry entry) = 0;
};

}  // namespace ORV2
