#pragma once
// An iterator lent by a container for a scope: handed back when the scope ends.
#include <cstdint>

#include "collections/ElementContainer.h"
#include "collections/Iterator.h"

namespace ORV2 {

// The kinds of iterator the archive asks its entries' container for.
constexpr uint32_t kIteratorReadArray = 1;
constexpr uint32_t kIteratorEditList = 2;

// An iterator lent by a container, handed back at scope end.
class IteratorLease {
 public:
  IteratorLease(ElementContainer* container, uint32_t kind)
      : m_container(container), m_iterator(container != nullptr ? container->GetIterator(kind, nullptr) : nullptr) {}
  ~IteratorLease() {
    if (m_iterator != nullptr) m_container->ReleaseIterator(&m_iterator);
  }
  IteratorLease(const IteratorLease&) = delete;
  IteratorLease& operator=(const IteratorLease&) = delete;
  Iterator* operator->() const { return m_iterator; }
  Iterator* Get() const { return m_iterator; }
  explicit operator bool() const { return m_iterator != nullptr; }

 private:
  ElementContainer* m_container;
  Iterator* m_iterator;
};

}  // namespace ORV2
