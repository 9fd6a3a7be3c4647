#pragma once
#include <cstdint>

#include "collections/ElementFilter.h"
#include "collections/Iterator.h"
#include "core/Element.h"

namespace ORV2 {

// An ordered collection walked and changed through iterators that it hands out and takes back
// (type id 3). Offers Crunch and IO; the creation parameter, when nonzero, makes serialized
// values 2 bytes wide.
class ElementContainer : public Element {
 public:
  static constexpr uint32_t TypeId = TypeElementContainer;

  // Kinds of GetIterator.
  static constexpr uint32_t ReadArray = 1;
  static constexpr uint32_t EditList = 2;
  static constexpr uint32_t WriteArray = 3;
  static constexpr uint32_t ClearContent = 5;

  // With a filter, kind ReadArray takes over one reference to it and gives it up before
  // returning; the other kinds do not look at the filter.
  virtual Iterator* GetIterator(uint32_t kind, ElementFilter* filter) = 0;
  // The only way the container learns of changes made through an iterator.
  virtual Result ReleaseIterator(Iterator** iterator) = 0;
  virtual Result SetEntryMode(int32_t mode) = 0;
  virtual int32_t GetEntryMode() = 0;
};

}  // namespace ORV2
