#pragma once
#include <cstdint>

#include "core/Result.h"
#include "core/TypeIds.h"

namespace ORV2 {

// The root of every framework object. The ten operations keep this order: callers number them.
class Element {
 public:
  virtual Result Initialise() = 0;
  virtual Result Destroy() = 0;
  virtual int32_t GetRefCount() = 0;
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
  virtual uint32_t GetType() = 0;
  virtual int32_t GetParameter() = 0;
  virtual Result SetParameter(int32_t value) = 0;
  virtual void* QueryInterface(uint32_t interfaceId) = 0;

 protected:
  // Reached only through Destroy.
  virtual ~Element() = default;
};

// The count of an element that nobody has claimed yet.
constexpr int32_t FloatingMarker = static_cast<int32_t>(0x80001234u);

// Borrowed secondary interface of an element, or null when it offers none (or there is no
// element). Interface classes name their InterfaceId.
template <class Interface>
Interface* QueryInterfaceOf(Element* element) {
  return element == nullptr ? nullptr
                            : static_cast<Interface*>(element->QueryInterface(Interface::InterfaceId));
}

}  // namespace ORV2
