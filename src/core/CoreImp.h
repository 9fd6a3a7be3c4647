/*
 * Declares the Core implementation: two arrays indexed by type id 0 to TypeLast hold the kind
 * rows, which point into the caller's table, and the registered services, which SetService stores
 * without taking a reference, plus the label the Core owns.
 */
#pragma once
#include "core/Core.h"
#include "core/ElementBase.h"

namespace ORV2 {

class CoreImp : public ElementBase<Core> {
 public:
  explicit CoreImp(const KindTable& kinds);

  // Element
  Result Destroy() override;
  uint32_t GetType() override { return TypeCore; }
  int32_t GetParameter() override;
  Result SetParameter(int32_t value) override;

  // Core
  Element* Create(uint32_t typeId, int32_t parameter) override;
  void ReleaseAndClear(Element** variable) override;
  Element* GetService(uint32_t typeId) override;
  void SetService(uint32_t typeId, Element* element) override;
  void SetLabel(const char* text) override;
  const char* GetLabel() override;
  const char* GetTypeName(uint32_t typeId) override;
  bool IsServiceType(uint32_t typeId) override;

 private:
  ~CoreImp() override = default;
  // Out-of-range ids yield null.
  const KindRow* KindOf(uint32_t typeId) const { return typeId <= TypeLast ? m_kinds[typeId] : nullptr; }

  char* m_label = nullptr;
  Element* m_services[TypeLast + 1] = {};
  // The kind table's rows by type id: Create is one look-up.
  const KindRow* m_kinds[TypeLast + 1] = {};
};

}  // namespace ORV2
