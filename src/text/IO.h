#pragma once
#include <cstdint>

#include "core/Element.h"

namespace ORV2 {

class Stream;

// Reading and writing one self-delimiting record at a stream's position (interface id 13).
class IO {
 public:
  static constexpr uint32_t InterfaceId = InterfaceIO;

  // A record whose count claims more bytes than the stream still holds is damaged: the element
  // stays as it was and no storage is asked for (String and Buffer say 1 and leave the stream at
  // its end; a container reads it as no record).
  virtual Result ReadFrom(Stream* stream, int32_t reserved) = 0;
  // Returns the stream's GetStatus after the writes.
  virtual int32_t WriteTo(Stream* stream, int32_t reserved) = 0;

 protected:
  virtual ~IO() = default;
};

}  // namespace ORV2
