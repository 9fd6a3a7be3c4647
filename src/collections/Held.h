#pragma once
#include "core/Core.h"

namespace ORV2 {

// Lets go of the element a field holds: the field is emptied first, so teardown that looks at
// it sees it empty. Works also when the thread's Core has already gone.
template <class T>
void ReleaseField(T*& field) {
  if (field == nullptr) return;
  Element* element = field;
  field = nullptr;
  if (Core* core = GetCore()) {
    core->ReleaseAndClear(&element);
  } else {
    element->Release();
  }
}

// Creates an element of kind T through the thread's Core; null when there is none.
template <class T>
T* Make() {
  Core* core = GetCore();
  return core == nullptr ? nullptr : CreateElement<T>(core);
}

}  // namespace ORV2
