#pragma once
#include <cstddef>
#include <cstdint>

namespace ORV2 {

class Core;
class Element;

// One row of the table of element kinds that a Core builds from. The table itself lies above
// every layer (kinds/Kinds.h), since it names every implementation; the Core only reads it.
struct KindRow {
  uint32_t typeId;
  const char* name;  // what GetTypeName reports; null for none
  bool service;      // at most one registered instance per Core (IsServiceType)
  // Constructs the implementation with new (std::nothrow), or yields null when out of memory.
  // Null for a kind that Create does not build.
  Element* (*make)(Core* core);
};

struct KindTable {
  const KindRow* rows;
  std::size_t count;
};

}  // namespace ORV2
