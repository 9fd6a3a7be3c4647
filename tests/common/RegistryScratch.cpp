#include "RegistryScratch.h"

#include <cstdio>

#include "TempFolder.h"
#include "platform/RegistryTestHook.h"


namespace ORV2Test {

LONG DeleteKeyTree(HKEY root, const std::string& path) {
  HKEY key = nullptr;
  LONG status = RegOpenKeyExA(root, path.c_str(), 0, KEY_READ | DELETE, &key);
  if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) return status;
  // Children first; always index 0, since each deletion moves the rest up.
  for (;;) {
    char name[256];
    DWORD length = sizeof name;
    if (RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    status = DeleteKeyTree(key, name);
    if (status != ERROR_SUCCESS) break;
  }
  RegCloseKey(key);
  return RegDeleteKeyA(root, path.c_str());
}

ScratchKey::ScratchKey(HKEY root) : m_root(root) {
  static unsigned s_counter = 0;
  char name[64];
  std::snprintf(name, sizeof name, "%lu-%u", ThisProcessId(), ++s_counter);
  m_path = std::string("Software\\ORV2 Tests\\") + name;
  ORV2::Platform::SetRegistryDenial(m_root, m_path.c_str(), ORV2::Platform::RegistryDenial::None);
  DeleteKeyTree(m_root, m_path);  // left by an earlier program of the same id
  if (RegCreateKeyExA(m_root, m_path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &m_key,
                      nullptr) != ERROR_SUCCESS) {
    m_key = nullptr;
  }
}

ScratchKey::~ScratchKey() {
  if (m_key != nullptr) RegCloseKey(m_key);
  // Refusals that a test left below the key would keep it (where the test hook exists).
  ORV2::Platform::SetRegistryDenial(m_root, m_path.c_str(), ORV2::Platform::RegistryDenial::None);
  DeleteKeyTree(m_root, m_path);
  // The parent goes too once no other program uses it (refused while it has children).
  RegDeleteKeyA(m_root, "Software\\ORV2 Tests");
}

}  // namespace ORV2Test
