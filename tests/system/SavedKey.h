#pragma once
// Registry keys that the system tests must use where they are ("Software\Orvello", the system's
// CurrentVersion keys): each is saved when a test begins and put back exactly as it was when the
// test ends, so runs under Wine (the test prefix's registry) and natively (the store under the
// build tree) leave nothing behind.
#include <string>
#include <vector>

#include "platform/RegistryTestHook.h"
#include "platform/WinApi.h"

namespace ORV2Test {

struct RawValue {
  std::string name;
  DWORD type = REG_NONE;
  std::string data;
};

// Writes one value (creating the key); false on failure.
bool SetRawValue(HKEY root, const std::string& key, const std::string& name, DWORD type, const std::string& data);
inline bool SetText(HKEY root, const std::string& key, const std::string& name, const std::string& text) {
  return SetRawValue(root, key, name, REG_SZ, text + std::string(1, '\0'));
}
bool SetNumber(HKEY root, const std::string& key, const std::string& name, DWORD number);
// Reads one value; false when the key or value is missing.
bool GetRawValue(HKEY root, const std::string& key, const std::string& name, RawValue& out);
bool KeyExists(HKEY root, const std::string& key);
// Removes the key and everything below it; true also when it was not there.
bool RemoveKeyTree(HKEY root, const std::string& key);

// Saves one value and writes it back (or removes it, when it was missing) when the object goes.
class SavedValue {
 public:
  SavedValue(HKEY root, const std::string& key, const std::string& name);
  ~SavedValue();
  SavedValue(const SavedValue&) = delete;
  SavedValue& operator=(const SavedValue&) = delete;

 private:
  HKEY m_root;
  std::string m_key;
  RawValue m_value;
  bool m_existed;
};

// Saves a key tree (values and subkeys) and, unless told to keep it, removes it; when the object
// goes, whatever is there is removed and the saved tree is written back.
class SavedKey {
 public:
  SavedKey(HKEY root, const std::string& key, bool remove = true);
  ~SavedKey();
  SavedKey(const SavedKey&) = delete;
  SavedKey& operator=(const SavedKey&) = delete;

  bool Ok() const { return m_ok; }

 private:
  struct Node {
    std::string name;
    std::vector<RawValue> values;
    std::vector<Node> children;
  };
  static bool Save(HKEY key, Node& node);
  static bool Restore(HKEY parent, const Node& node);

  HKEY m_root;
  std::string m_key;
  bool m_existed = false;
  bool m_ok = false;
  Node m_saved;
};

// A key refusing access for the length of a scope (natively; Windows and Wine offer no such mark).
class ScopedDenial {
 public:
  ScopedDenial(HKEY root, const std::string& key, ORV2::Platform::RegistryDenial denial)
      : m_root(root), m_key(key), m_ok(ORV2::Platform::SetRegistryDenial(root, key.c_str(), denial)) {}
  ~ScopedDenial() {
    if (m_ok) ORV2::Platform::SetRegistryDenial(m_root, m_key.c_str(), ORV2::Platform::RegistryDenial::None);
  }
  bool Ok() const { return m_ok; }

 private:
  HKEY m_root;
  std::string m_key;
  bool m_ok;
};

}  // namespace ORV2Test
