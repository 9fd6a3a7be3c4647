#pragma once
#include <cstdint>

namespace ORV2 {

class Core;

// An open registry key or a root key (an HKEY), kept opaque so that this header needs no system
// header.
using RegistryHandle = void*;

// The root keys by number: 0 HKEY_CLASSES_ROOT, 1 HKEY_CURRENT_USER, 2 HKEY_LOCAL_MACHINE,
// 3 HKEY_USERS, 4 HKEY_PERFORMANCE_DATA, 5 HKEY_CURRENT_CONFIG, 6 HKEY_DYN_DATA; any other number
// HKEY_CURRENT_USER.
RegistryHandle RegistryRoot(int32_t number);
constexpr int32_t RegistryCurrentUser = 1;
constexpr int32_t RegistryLocalMachine = 2;

// ReadValue's result when storage for the text or the search ran out: unlike -1 it does not say
// that the value is missing.
constexpr int32_t RegistryOutOfMemory = 2;
// ReadValue's result when the system refused the read (a key that cannot be listed, a value that
// cannot be read, a listing that broke off): unlike -1 it does not say that the value is missing.
// GetLastError then gives the system's error, as after Open's -1.
constexpr int32_t RegistryFailed = 3;

// One registry key under a chosen root (HKEY_LOCAL_MACHINE until SetRoot), opened, created,
// read and written. A value name beginning with '^' addresses a named value of the key (the name
// without the '^', matched loosely on reading: blanks, double quotes and ASCII case do not
// count); any other name addresses the default value of the subkey of that name. Results: 0
// success, -1 failure, and 1 from Open for a key that does not exist.
class RegistryKey {
 public:
  explicit RegistryKey(Core* core);
  ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // False, changing nothing, while the key is open.
  bool SetRoot(RegistryHandle root);
  int32_t Open(const char* path);
  bool IsOpen() const { return m_handle != nullptr; }
  // The key is closed afterwards also when the system reports a failure (-1).
  int32_t Close();
  // Creates path under the open key, or under the root while closed; the key itself stays as it
  // was.
  int32_t CreateKey(const char* path);
  // On 0, *text is a new zero-terminated text from ORV2::Allocate that the caller frees with
  // ORV2::Free; on -1 (not found), RegistryOutOfMemory or RegistryFailed nothing is stored. Texts
  // of any length are read; a text ends at the stored data's first zero or at its end.
  int32_t ReadValue(const char* name, char** text);
  // A null text deletes: the named value for a '^' name, else the subkey of that name.
  int32_t WriteValue(const char* name, const char* text);

 private:
  // ReadValue's work; on RegistryFailed *refusal gets the system's error.
  int32_t ReadText(const char* name, char** text, long* refusal);
  int32_t ReadNamedValue(const char* name, char** text, long* refusal);

  RegistryHandle m_handle = nullptr;
  RegistryHandle m_root;
};

// One value's name and text, moved between itself and a RegistryKey. The name is the caller's
// and must outlive the value; the text is the value's own.
class RegistryValue {
 public:
  explicit RegistryValue(const char* name) : m_name(name) {}
  ~RegistryValue();
  RegistryValue(const RegistryValue&) = delete;
  RegistryValue& operator=(const RegistryValue&) = delete;

  // 0 and the value is valid with the text read; otherwise the failure code, and the value is not
  // valid (GetText null).
  int32_t Read(RegistryKey& key);
  // Writes the text when valid (a null text deletes, see RegistryKey::WriteValue); 0 without
  // writing when not valid.
  int32_t Write(RegistryKey& key);
  // The text when valid, else null.
  const char* GetText() const { return m_valid ? m_text : nullptr; }
  // Makes the value valid with a copy of text, or with no text for null; gives the new text.
  // When the copy cannot be had the value stays as it was and the result is null.
  const char* SetText(const char* text);

 private:
  const char* m_name;
  char* m_text = nullptr;
  bool m_valid = false;
};

}  // namespace ORV2
