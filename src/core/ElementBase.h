#pragma once
#include <cstddef>
#include <new>

#include "core/Element.h"
#include "core/Memory.h"

namespace ORV2 {

// The Element protocol's shared part: reference counting with the floating marker, the default
// operations, and storage from the framework's allocator. Every implementation class derives
// from ElementBase<ItsInterface> and overrides what its kind does differently.
template <class Interface>
class ElementBase : public Interface {
 public:
  Result Initialise() override { return ResultOk; }

  // Kinds with clean-up of their own do it first, then call this.
  Result Destroy() override {
    delete this;
    return ResultOk;
  }

  int32_t GetRefCount() override { return m_refCount == FloatingMarker ? 0 : m_refCount; }

  int32_t AddRef() override {
    m_refCount = (m_refCount == FloatingMarker) ? 1 : m_refCount + 1;
    return m_refCount;
  }

  int32_t Release() override {
    if (m_refCount == 1 || m_refCount == FloatingMarker) {
      m_refCount = 0;  // teardown sees count 0
      return this->Destroy();
    }
    return --m_refCount;
  }

  int32_t GetParameter() override { return 0; }
  Result SetParameter(int32_t) override { return ResultFailed; }
  void* QueryInterface(uint32_t) override { return nullptr; }

  // Elements are only ever made with new (std::nothrow): the plain form is not declared.
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
  static void operator delete(void* block) noexcept { Free(block); }
  static void operator delete(void* block, const std::nothrow_t&) noexcept { Free(block); }

 protected:
  ElementBase() = default;
  ~ElementBase() override = default;
  ElementBase(const ElementBase&) = delete;
  ElementBase& operator=(const ElementBase&) = delete;

  int32_t m_refCount = FloatingMarker;
};

}  // namespace ORV2
