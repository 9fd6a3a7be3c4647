/*
 * Saves registry keys and values before a test and writes them back afterwards, with small helpers
 * that write, read, test for and remove keys through the Win32 registry calls. SavedValue keeps
 * one value's type and bytes, or only its name when the value is missing, and its destructor
 * writes the value back or deletes it. SavedKey copies a whole key into a tree of Node records
 * through Save, which walks values and then subkeys depth first. Its destructor removes the live
 * key and rebuilds the copy through Restore.
 */
#include "SavedKey.h"

#include "common/RegistryScratch.h"

namespace ORV2Test {

namespace {

// Opens root\key with all access (or only to read); null when it is missing.
HKEY OpenKey(HKEY root, const std::string& key, REGSAM access = KEY_ALL_ACCESS) {
  HKEY opened = nullptr;
  // Any failure gives null, not only a missing key, so callers cannot tell refused access from
  // absence.
  if (RegOpenKeyExA(root, key.c_str(), 0, access, &opened) != ERROR_SUCCESS) return nullptr;
  return opened;
}

}  // namespace

bool SetRawValue(HKEY root, const std::string& key, const std::string& name, DWORD type, const std::string& data) {
  HKEY opened = nullptr;
  // Creates the key and any missing parents when absent, so writing a value never needs the key to
  // exist first.
  if (RegCreateKeyExA(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &opened,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // The bytes are written exactly as given: SetText appends the terminator itself, and SetNumber
  // passes the DWORD's bytes in machine order.
  LONG status = RegSetValueExA(opened, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                               static_cast<DWORD>(data.size()));
  RegCloseKey(opened);
  return status == ERROR_SUCCESS;
}

bool SetNumber(HKEY root, const std::string& key, const std::string& name, DWORD number) {
  // Copies the DWORD's own 4 bytes, so REG_DWORD gets its in-memory layout.
  std::string data(reinterpret_cast<const char*>(&number), sizeof number);
  return SetRawValue(root, key, name, REG_DWORD, data);
}

bool GetRawValue(HKEY root, const std::string& key, const std::string& name, RawValue& out) {
  HKEY opened = OpenKey(root, key, KEY_READ);
  if (opened == nullptr) return false;
  DWORD type = 0;
  DWORD size = 0;
  // A first query without a buffer only reports the type and byte size; a missing value fails here
  // and leaves out untouched.
  bool ok = RegQueryValueExA(opened, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
  if (ok) {
    std::string data(size, '\0');
    ok = RegQueryValueExA(opened, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size) ==
         ERROR_SUCCESS;
    // Trims to the size the second query reported, which may be smaller than the first.
    data.resize(size);
    out.name = name;
    out.type = type;
    out.data = data;
  }
  RegCloseKey(opened);
  return ok;
}

bool KeyExists(HKEY root, const std::string& key) {
  HKEY opened = OpenKey(root, key, KEY_READ);
  if (opened == nullptr) return false;
  RegCloseKey(opened);
  return true;
}

bool RemoveKeyTree(HKEY root, const std::string& key) { return DeleteKeyTree(root, key) == ERROR_SUCCESS; }

SavedValue::SavedValue(HKEY root, const std::string& key, const std::string& name)
    : m_root(root), m_key(key), m_existed(GetRawValue(root, key, name, m_value)) {
  // GetRawValue sets the name only on success; the destructor needs it to delete a value that was
  // missing.
  m_value.name = name;
}

SavedValue::~SavedValue() {
  if (m_existed) {
    // A value that existed gets its old type and bytes back, and the key is recreated if the test
    // removed it.
    SetRawValue(m_root, m_key, m_value.name, m_value.type, m_value.data);
    return;
  }
  HKEY opened = OpenKey(m_root, m_key);
  // A missing key cannot hold the value, so there is nothing to delete.
  if (opened == nullptr) return;
  RegDeleteValueA(opened, m_value.name.c_str());
  RegCloseKey(opened);
}

SavedKey::SavedKey(HKEY root, const std::string& key, bool remove) : m_root(root), m_key(key) {
  HKEY opened = OpenKey(root, key);
  // A missing key counts as success with nothing saved.
  m_existed = opened != nullptr;
  m_ok = true;
  if (opened != nullptr) {
    m_ok = Save(opened, m_saved);
    RegCloseKey(opened);
  }
  // The key is removed only after a complete save, so a failed save never loses the original.
  if (m_ok && remove) m_ok = RemoveKeyTree(root, key);
}

SavedKey::~SavedKey() {
  // After a failed save the registry stays as the test left it, since the copy may be partial.
  if (!m_ok) return;
  // Whatever the test made goes first, so afterwards only saved content is there; a key that was
  // missing stays missing.
  RemoveKeyTree(m_root, m_key);
  if (!m_existed) return;
  HKEY created = nullptr;
  if (RegCreateKeyExA(m_root, m_key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &created,
                      nullptr) != ERROR_SUCCESS) {
    return;
  }
  // Failures while writing values or children back are ignored.
  for (const RawValue& value : m_saved.values) {
    RegSetValueExA(created, value.name.c_str(), 0, value.type, reinterpret_cast<const BYTE*>(value.data.data()),
                   static_cast<DWORD>(value.data.size()));
  }
  for (const Node& child : m_saved.children) Restore(created, child);
  RegCloseKey(created);
}

bool SavedKey::Save(HKEY key, Node& node) {
  for (DWORD index = 0;; ++index) {
    char name[16384];
    // The size in characters; each call overwrites it with the name's length.
    DWORD nameLength = sizeof name;
    DWORD type = 0;
    DWORD size = 0;
    // With null data this pass only learns the name, type and byte size.
    LONG status = RegEnumValueA(key, index, name, &nameLength, nullptr, &type, nullptr, &size);
    if (status == static_cast<LONG>(ERROR_NO_MORE_ITEMS)) break;
    if (status != ERROR_SUCCESS) return false;
    RawValue value;
    value.name.assign(name, nameLength);
    value.type = type;
    value.data.assign(size, '\0');
    // Reset because the first call left the name's length here; the second call would otherwise
    // see a buffer too short for the name and fail.
    nameLength = sizeof name;
    status = RegEnumValueA(key, index, name, &nameLength, nullptr, &type,
                           reinterpret_cast<BYTE*>(&value.data[0]), &size);
    if (status != ERROR_SUCCESS) return false;
    value.data.resize(size);
    node.values.push_back(value);
  }
  for (DWORD index = 0;; ++index) {
    char name[1024];
    DWORD length = sizeof name;
    // Subkeys come after values; each is opened and saved recursively before the next index is
    // read.
    LONG status = RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == static_cast<LONG>(ERROR_NO_MORE_ITEMS)) break;
    if (status != ERROR_SUCCESS) return false;
    Node child;
    child.name.assign(name, length);
    HKEY opened = OpenKey(key, child.name);
    if (opened == nullptr) return false;
    bool ok = Save(opened, child);
    RegCloseKey(opened);
    if (!ok) return false;
    // A child is added only once its whole subtree was saved.
    node.children.push_back(child);
  }
  return true;
}

bool SavedKey::Restore(HKEY parent, const Node& node) {
  HKEY created = nullptr;
  if (RegCreateKeyExA(parent, node.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &created, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  for (const RawValue& value : node.values) {
    RegSetValueExA(created, value.name.c_str(), 0, value.type, reinterpret_cast<const BYTE*>(value.data.data()),
                   static_cast<DWORD>(value.data.size()));
  }
  bool ok = true;
  // The recursive call comes first, so every child is attempted even after a sibling failed; the
  // result is false if any failed.
  for (const Node& child : node.children) ok = Restore(created, child) && ok;
  RegCloseKey(created);
  return ok;
}

}  // namespace ORV2Test
