#pragma once
// A test hook of the registry: marks a key so that access to it is refused, as an access list on
// Windows refuses it. Only tests call this. The Linux store keeps the mark beside the key; on Windows
// the hook is not available (Wine does not check access lists on keys).

#include "platform/WinApi.h"

namespace ORV2 {
namespace Platform {

enum class RegistryDenial {
  None,    // no refusal (removes an earlier mark)
  Writes,  // reading works; setting or deleting values, creating or deleting keys, and opening
           // with write access fail with ERROR_ACCESS_DENIED
  All,     // opening the key fails with ERROR_ACCESS_DENIED, whatever the access asked for
};

// Marks `root`\`subKey` (created when missing) and, as an inherited access list would, every key
// below it. True on success; false with GetLastError set otherwise (ERROR_NOT_SUPPORTED on Windows).
bool SetRegistryDenial(HKEY root, const char* subKey, RegistryDenial denial);

}  // namespace Platform
}  // namespace ORV2
