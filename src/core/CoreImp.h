#pragma once
#include "core/Core.h"
#include "core/ElementBase.h"

namespace ORV2 {

class CoreImp : public ElementBase<Core> {
 public:
  CoreImp();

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
  Element* Construct(uint32_t typeId);

  char* m_label = nullptr;
  Element* m_services[TypeLast + 1] = {};
};

}  // namespace ORV2
