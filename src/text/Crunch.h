#pragma once
#include <cstdint>

#include "core/Element.h"

namespace ORV2 {

// Serialization index, kind check and comparison of contents (interface id 6).
class Crunch {
 public:
  static constexpr uint32_t InterfaceId = InterfaceCrunch;

  virtual Result CheckKind(int32_t unused, int32_t kind) = 0;
  virtual Result Reserved(int32_t first, int32_t second) = 0;
  virtual int32_t GetSerialIndex() = 0;
  virtual void SetSerialIndex(int32_t index) = 0;
  virtual Result CompareContent(Element* other) = 0;

 protected:
  virtual ~Crunch() = default;
};

}  // namespace ORV2
