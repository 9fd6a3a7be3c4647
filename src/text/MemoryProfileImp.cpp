/*
 * Resets a profile in Destroy and reaches its name through the String held in m_name.
 */
#include "text/MemoryProfileImp.h"

#include "core/Core.h"
#include "text/String.h"

namespace ORV2 {

Result MemoryProfileImp::Destroy() {
  m_name.Clear();
  m_value = 0;
  m_index = -1;
  return ElementBase<MemoryProfile>::Destroy();
}

// With no String held there is no name.
const char* MemoryProfileImp::GetProfileName() { return m_name ? m_name->GetText() : nullptr; }

Result MemoryProfileImp::SetProfileName(const char* text) { return SetStringField(GetCore(), m_name, text); }

}  // namespace ORV2
