#pragma once
// The Linux registry's keys and values, as Windows has them, over the store (RegistryStore.h).
//
// Windows' behaviour kept: names are found whatever their ASCII letter case; sizes are in bytes and
// the terminating zero of a text counts only when it was stored; too small a buffer is
// ERROR_MORE_DATA with the needed size; a text stored without its zero gets one in the caller's
// buffer when there is room (not counted in the size); a key with subkeys cannot be deleted; a handle
// refuses what it was not opened for; a handle of a deleted key reports ERROR_KEY_DELETED.
//
// Where it differs: a text stored with a size that leaves out its zero is stored so (Windows also
// takes in a zero that follows the given bytes, reading past them); HKEY_CLASSES_ROOT is
// HKEY_LOCAL_MACHINE\Software\Classes alone (Windows merges the user's classes over it); volatile
// keys are kept like any other; access lists are not kept, only the refusal mark that the test hook
// sets (a mark on a key covers every key below it).
//
// Everything here runs with the store's lock held (Locked, OnKey).
#include <cstring>
#include <mutex>
#include <string>

#include "platform/linux/Internal.h"
#include "platform/linux/RegistryStore.h"

namespace ORV2 {
namespace LinuxPlatform {
namespace RegistryKeys {

using RegistryStore::KeyId;

// A key as a handle names it: its row and the rights it was opened with.
struct OpenKey {
  KeyId id;
  DWORD granted;
};

// The name as lookups compare it.
std::string Fold(const std::string& name);

// Walks `path` down from `start`, creating missing keys when `create` (refused under a key marked
// by the test hook unless `ignoreDenial`).
LONG Walk(KeyId start, const char* path, bool create, bool ignoreDenial, KeyId& found, bool& created);

// Marks a key as changed now.
bool Touch(KeyId key);

// The key a predefined handle stands for; 0 when `key` is not predefined.
KeyId PredefinedKey(HKEY key);
bool IsPredefined(HKEY key);

// The refusal that applies to a key: its own mark or the strongest of the keys above it.
int DenialOf(KeyId key);

// The key a handle names, with the rights it was opened with (opening the store first).
LONG Resolve(HKEY key, OpenKey& out);

// The checks of an operation on an open key: the rights of its handle and the test hook's mark.
LONG Check(const OpenKey& key, DWORD needed);

// RegOpenKeyExA and RegCreateKeyExA.
LONG OpenOrCreate(HKEY key, const char* subKey, REGSAM access, bool create, PHKEY result, LPDWORD disposition);

// Hands stored data to a caller's buffer with Windows' rules.
LONG CopyData(const std::string& stored, DWORD type, LPBYTE data, LPDWORD dataSize);

// A stored change time as Windows hands it out.
void ToFileTime(sqlite3_int64 written, PFILETIME out);

// Runs one registry call under the lock; a failed allocation is reported as Windows reports it.
template <typename Call>
LONG Locked(Call call) {
  return NoThrow<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> LONG {
    std::lock_guard<std::mutex> hold(RegistryStore::Lock());
    return call();
  });
}

// Runs `body(open)` under the lock on the key a handle names, once its handle has the rights
// `needed` and the test hook does not refuse them.
template <typename Body>
LONG OnKey(HKEY key, DWORD needed, Body body) {
  return Locked([&]() -> LONG {
    OpenKey open{};
    LONG status = Resolve(key, open);
    if (status == ERROR_SUCCESS) status = Check(open, needed);
    if (status != ERROR_SUCCESS) return status;
    return body(open);
  });
}

// Enumeration (of values and of subkeys): the row at `index` of `query` (?1 the key, ?2 the
// index), whose first column is a name handed to the caller as Windows hands it (with its zero, or
// ERROR_MORE_DATA without telling the length needed); `rest(row)` hands out the rest.
template <typename Rest>
LONG EnumerateAt(HKEY key, DWORD needed, const char* query, DWORD index, LPSTR name, LPDWORD nameLength, Rest rest) {
  if (name == nullptr || nameLength == nullptr) return ERROR_INVALID_PARAMETER;
  return OnKey(key, needed, [&](const OpenKey& open) -> LONG {
    RegistryStore::Statement row(query);
    row.Bind(1, open.id).Bind(2, static_cast<sqlite3_int64>(index));
    if (row.Step() != SQLITE_ROW) return ERROR_NO_MORE_ITEMS;
    std::string text = row.Text(0);
    if (text.size() + 1 > *nameLength) return ERROR_MORE_DATA;
    std::memcpy(name, text.c_str(), text.size() + 1);
    *nameLength = static_cast<DWORD>(text.size());
    return rest(row);
  });
}

}  // namespace RegistryKeys
}  // namespace LinuxPlatform
}  // namespace ORV2
