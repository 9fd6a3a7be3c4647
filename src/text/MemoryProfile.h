#pragma once
#include <cstdint>

#include "core/Element.h"

namespace ORV2 {

// A small record (type id 132): a name and two signed values, none of them interpreted.
class MemoryProfile : public Element {
 public:
  static constexpr uint32_t TypeId = TypeMemoryProfile;

  virtual int32_t GetValue() = 0;
  virtual void SetValue(int32_t value) = 0;
  // The name's own text, or null when there is none.
  virtual const char* GetProfileName() = 0;
  // Null removes the name. 0, or 1 when no String could be had for it.
  virtual Result SetProfileName(const char* text) = 0;
  virtual int32_t GetIndex() = 0;
  virtual void SetIndex(int32_t index) = 0;
};

}  // namespace ORV2
