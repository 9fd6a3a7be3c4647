// The registry test hook on Windows: not available, so the tests that need a refusing key skip.
#include "platform/RegistryTestHook.h"

namespace ORV2 {
namespace Platform {

bool SetRegistryDenial(HKEY, const char*, RegistryDenial) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}

}  // namespace Platform
}  // namespace ORV2
