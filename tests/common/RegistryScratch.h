#pragma once
// Registry keys that a test makes and removes again, so that runs under Wine (the real registry of
// the test prefix) and natively (the store under the build tree) leave nothing behind.
#include <string>

#include "platform/WinApi.h"

namespace ORV2Test {

// Deletes `root`\`path` with every key below it. ERROR_SUCCESS, also when it did not exist.
LONG DeleteKeyTree(HKEY root, const std::string& path);

// A fresh key "Software\ORV2 Tests\<process>-<n>" under a root (HKEY_CURRENT_USER by default),
// created open, deleted with everything below it when the scratch key goes.
class ScratchKey {
 public:
  explicit ScratchKey(HKEY root = HKEY_CURRENT_USER);
  ~ScratchKey();
  ScratchKey(const ScratchKey&) = delete;
  ScratchKey& operator=(const ScratchKey&) = delete;

  bool Ok() const { return m_key != nullptr; }
  HKEY Root() const { return m_root; }
  HKEY Key() const { return m_key; }                  // opened with KEY_ALL_ACCESS
  const std::string& Path() const { return m_path; }  // below Root(), without a trailing '\'
  std::string operator/(const std::string& name) const { return m_path + "\\" + name; }

 private:
  HKEY m_root;
  HKEY m_key = nullptr;
  std::string m_path;
};

}  // namespace ORV2Test
