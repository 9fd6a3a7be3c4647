#include "text/MemoryProfileImp.h"

#include "core/Core.h"
#include "text/String.h"

namespace ORV2 {

Result MemoryProfileImp::Destroy() {
  SetProfileName(nullptr);
  m_value = 0;
  m_index = -1;
  return ElementBase<MemoryProfile>::Destroy();
}

const char* MemoryProfileImp::GetProfileName() { return m_name == nullptr ? nullptr : m_name->GetText(); }

Result MemoryProfileImp::SetProfileName(const char* text) { return SetStringField(GetCore(), &m_name, text); }

}  // namespace ORV2
