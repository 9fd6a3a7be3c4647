#pragma once
#include <utility>

#include "core/Core.h"

namespace ORV2 {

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
    if (m_element != nullptr) {
      Core* core = GetCore();
      if (core != nullptr) {
        ReleaseAndClear(core, m_element);
      } else {
        // No Core on this thread any more (it went first): release directly.
        m_element->Release();
        m_element = nullptr;
      }
    }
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

}  // namespace ORV2
