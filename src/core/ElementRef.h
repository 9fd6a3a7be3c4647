#pragma once
#include <utility>

#include "core/Core.h"

namespace ORV2 {

// Lets go of the element a variable or field holds, through the Core's ReleaseAndClear: the
// variable is emptied first, so teardown that looks at it sees it empty. Works also when the
// thread's Core has already gone (the element is released directly).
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

// Holds one reference to an element for the length of a scope and hands it back through the
// Core's ReleaseAndClear when the scope ends. Taking an element adds no reference: it takes
// over the claim its creator had, so it never changes what the element counts.
template <class T>
class ElementRef {
 public:
  ElementRef() = default;
  explicit ElementRef(T* element) : m_element(element) {}
  ~ElementRef() { Reset(); }

  ElementRef(const ElementRef&) = delete;
  ElementRef& operator=(const ElementRef&) = delete;
  ElementRef(ElementRef&& other) noexcept : m_element(other.Detach()) {}
  ElementRef& operator=(ElementRef&& other) noexcept {
    if (this != &other) {
      Reset();
      m_element = other.Detach();
    }
    return *this;
  }

  // Hands back what is held, then takes the new element.
  void Reset(T* element = nullptr) {
    ReleaseField(m_element);
    m_element = element;
  }

  // Gives up the element without releasing it.
  T* Detach() { return std::exchange(m_element, nullptr); }

  T* Get() const { return m_element; }
  T* operator->() const { return m_element; }
  explicit operator bool() const { return m_element != nullptr; }

 private:
  T* m_element = nullptr;
};

// Creates an element of kind T through the thread's Core and holds it.
template <class T>
ElementRef<T> MakeElement() {
  return ElementRef<T>(CreateElement<T>(GetCore()));
}

// An element kept in a field of another: Set claims it with AddRef, as a field's holder must, and
// Clear (in the owner's Destroy, or at the latest when the owner goes) releases that claim. That
// claim is all it counts: a fresh element from Create is then held by the field alone, and one
// that somebody else holds too is still theirs to hand back.
template <class T>
class ElementField {
 public:
  ElementField() = default;
  ~ElementField() { Clear(); }

  ElementField(const ElementField&) = delete;
  ElementField& operator=(const ElementField&) = delete;

  // Claims the new element before letting go of the old, so setting the same element again keeps it.
  void Set(T* element) {
    if (element != nullptr) element->AddRef();
    Clear();
    m_element = element;
  }

  void Clear() { ReleaseField(m_element); }

  T* Get() const { return m_element; }
  T* operator->() const { return m_element; }
  explicit operator bool() const { return m_element != nullptr; }

 private:
  T* m_element = nullptr;
};

}  // namespace ORV2
