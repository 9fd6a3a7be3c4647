/*
 * Stores a MemoryProfile's value, index and name. The value and index are plain fields that are
 * set and read inline, while the name is a String element held by an ElementField.
 */
#pragma once
#include "core/ElementBase.h"
#include "core/ElementRef.h"
#include "text/MemoryProfile.h"
#include "text/String.h"

namespace ORV2 {

class Core;

class MemoryProfileImp : public ElementBase<MemoryProfile> {
 public:
  explicit MemoryProfileImp(Core*) {}

  // Element
  Result Destroy() override;
  uint32_t GetType() override { return TypeMemoryProfile; }

  // MemoryProfile
  int32_t GetValue() override { return m_value; }
  void SetValue(int32_t value) override { m_value = value; }
  const char* GetProfileName() override;
  Result SetProfileName(const char* text) override;
  int32_t GetIndex() override { return m_index; }
  void SetIndex(int32_t index) override { m_index = index; }

 private:
  ~MemoryProfileImp() override = default;

  int32_t m_value = 0;
  ElementField<String> m_name;
  // Stays -1 until SetIndex is called, and Destroy sets it back to -1.
  int32_t m_index = -1;
};

}  // namespace ORV2
