// The registry's API on Linux: Windows' calls over the keys and values of RegistryKeys.h, kept in
// the store of RegistryStore.h (each header says what it keeps of Windows' behaviour).
#include <cstring>

#include "platform/IoFailure.h"
#include "platform/WinApi.h"
#include "platform/linux/RegistryKeys.h"

using namespace ORV2::LinuxPlatform::RegistryKeys;
using ORV2::LinuxPlatform::RegistryStore::Statement;
using ORV2::LinuxPlatform::RegistryStore::Transaction;
using ORV2::LinuxPlatform::RemoveHandle;
using ORV2::LinuxPlatform::HandleKind;

namespace {

// The I/O failure hook's error when it fails this call (counted as one registry call), else 0.
LONG RegistryFailure() {
  // FailureDue fills `error` only when it reports this call as failing, so the hook's own code
  // becomes the call's result, and 0 (ERROR_SUCCESS) lets the caller carry on.
  uint32_t error = 0;
  return ORV2::IoHooks::FailureDue(ORV2::IoHooks::CallRegistry, &error) ? static_cast<LONG>(error) : ERROR_SUCCESS;
}

}  // namespace

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
  // Each registry call below, except RegCloseKey, asks the hook first; a hooked failure returns
  // before any handle is resolved or anything is written.
  if (LONG error = RegistryFailure()) return error;
  return Locked([&] { return OpenOrCreate(key, subKey, access, false, result, nullptr); });
}

LONG RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
  if (LONG error = RegistryFailure()) return error;
  // Checked before the empty-subkey branch, because that branch writes *result directly.
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  if (subKey == nullptr || subKey[0] == '\0') {
    // The same handle back, as Windows gives it.
    OpenKey base{};
    LONG status = Locked([&] { return Resolve(key, base); });
    if (status != ERROR_SUCCESS) return status;
    *result = key;
    return ERROR_SUCCESS;
  }
  // This form takes no access mask, so it asks for MAXIMUM_ALLOWED.
  return Locked([&] { return OpenOrCreate(key, subKey, MAXIMUM_ALLOWED, false, result, nullptr); });
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access, LPSECURITY_ATTRIBUTES,
                     PHKEY result, LPDWORD disposition) {
  if (LONG error = RegistryFailure()) return error;
  return Locked([&] { return OpenOrCreate(key, subKey, access, true, result, disposition); });
}

LONG RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
  if (LONG error = RegistryFailure()) return error;
  return Locked([&] { return OpenOrCreate(key, subKey, MAXIMUM_ALLOWED, true, result, nullptr); });
}

LONG RegCloseKey(HKEY key) {
  // RegCloseKey skips the failure hook, so a close never fails by injection; predefined keys are
  // never removed, and any handle that is not an open registry key gives ERROR_INVALID_HANDLE.
  return Locked([&]() -> LONG {
    if (IsPredefined(key)) return ERROR_SUCCESS;
    return RemoveHandle(reinterpret_cast<HANDLE>(key), HandleKind::RegistryKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  });
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  if (LONG error = RegistryFailure()) return error;
  if (subKey == nullptr) return ERROR_INVALID_PARAMETER;
  return Locked([&]() -> LONG {
    OpenKey base{};
    LONG status = Resolve(key, base);
    if (status != ERROR_SUCCESS) return status;
    // The transaction opens before the walk, so every check and delete below runs inside it; any
    // early return leaves Commit uncalled and nothing is committed.
    Transaction transaction;
    if (!transaction.Ok()) return ERROR_CANTWRITE;
    KeyId id = 0;
    bool created = false;
    status = Walk(base.id, subKey, false, false, id, created);
    if (status != ERROR_SUCCESS) return status;
    // The predefined keys themselves stay.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS, HKEY_CLASSES_ROOT}) {
      if (PredefinedKey(root) == id) return ERROR_ACCESS_DENIED;
    }
    if (DenialOf(id) != 0) return ERROR_ACCESS_DENIED;
    Statement children("SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
    children.Bind(1, id);
    // One matching row is enough, so the query stops at LIMIT 1.
    if (children.Step() == SQLITE_ROW) return ERROR_ACCESS_DENIED;  // as Windows refuses a key with subkeys
    Statement parent("SELECT parent FROM keys WHERE id = ?1");
    parent.Bind(1, id);
    // When the key's row is missing, parentId stays 0 and Touch is given 0.
    KeyId parentId = parent.Step() == SQLITE_ROW ? parent.Int(0) : 0;
    Statement values("DELETE FROM vals WHERE key = ?1");
    values.Bind(1, id);
    Statement self("DELETE FROM keys WHERE id = ?1");
    self.Bind(1, id);
    // Values go before the key row, then the parent is touched; the && chain stops at the first
    // failure, so Commit runs only when all three steps succeeded.
    if (!values.Run() || !self.Run() || !Touch(parentId) || !transaction.Commit()) return ERROR_CANTWRITE;
    return ERROR_SUCCESS;
  });
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  if (LONG error = RegistryFailure()) return error;
  // A null data pointer with a size only asks for the size; data with no size to bound it is
  // refused.
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  return OnKey(key, KEY_QUERY_VALUE, [&](const OpenKey& open) -> LONG {
    Statement value("SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
    // A null name is the empty name, the key's default value; the lookup uses the folded name, the
    // same column RegSetValueExA fills.
    value.Bind(1, open.id).Bind(2, Fold(valueName != nullptr ? valueName : ""));
    if (value.Step() != SQLITE_ROW) return ERROR_FILE_NOT_FOUND;
    DWORD storedType = static_cast<DWORD>(value.Int(0));
    // The type is reported even when CopyData then fails, for example because the buffer is too
    // small.
    if (type != nullptr) *type = storedType;
    return CopyData(value.Blob(1), storedType, data, dataSize);
  });
}

LONG RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR data, PLONG dataSize) {
  if (LONG error = RegistryFailure()) return error;
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  HKEY sub = key;
  if (subKey != nullptr && subKey[0] != '\0') {
    LONG status = RegOpenKeyExA(key, subKey, 0, KEY_QUERY_VALUE, &sub);
    if (status != ERROR_SUCCESS) return status;
  }
  // This API passes a PLONG while RegQueryValueExA takes an LPDWORD, so the size goes through a
  // local DWORD and is written back at the end.
  DWORD size = dataSize != nullptr ? static_cast<DWORD>(*dataSize) : 0;
  LONG status = RegQueryValueExA(sub, nullptr, nullptr, nullptr, reinterpret_cast<LPBYTE>(data), dataSize != nullptr ? &size : nullptr);
  // The temporary key is closed on success and on failure, before the status is looked at.
  if (sub != key) RegCloseKey(sub);
  if (status == ERROR_FILE_NOT_FOUND) {
    // A key without a default value reads as the empty text, as on Windows.
    if (data != nullptr && size > 0) data[0] = '\0';
    // One byte: the zero of the empty text. For example, with *dataSize 10 and no default value,
    // data[0] becomes 0 and *dataSize becomes 1.
    size = 1;
    status = ERROR_SUCCESS;
  }
  if (dataSize != nullptr) *dataSize = static_cast<LONG>(size);
  return status;
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  if (LONG error = RegistryFailure()) return error;
  // A null pointer with size 0 stores an empty value; a null pointer with a size is refused.
  if (data == nullptr && dataSize != 0) return ERROR_NOACCESS;
  return OnKey(key, KEY_SET_VALUE, [&](const OpenKey& open) -> LONG {
    std::string name(valueName != nullptr ? valueName : "");
    Transaction transaction;
    if (!transaction.Ok()) return ERROR_CANTWRITE;
    Statement set(
        "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    // On a clash of (key, fold), only type and data change: setting "NAME" over an existing "name"
    // keeps the stored spelling "name".
    set.Bind(1, open.id).Bind(2, name).Bind(3, Fold(name)).Bind(4, type).BindBlob(5, data, dataSize);
    if (!set.Run() || !Touch(open.id) || !transaction.Commit()) return ERROR_CANTWRITE;
    return ERROR_SUCCESS;
  });
}

LONG RegSetValueA(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD) {
  if (LONG error = RegistryFailure()) return error;
  // Only REG_SZ with real text is accepted.
  if (type != REG_SZ || data == nullptr) return ERROR_INVALID_PARAMETER;
  HKEY sub = key;
  if (subKey != nullptr && subKey[0] != '\0') {
    // A missing subkey is created first, opened only with KEY_SET_VALUE.
    LONG status = RegCreateKeyExA(key, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &sub, nullptr);
    if (status != ERROR_SUCCESS) return status;
  }
  // The size given is ignored: the text and its zero are stored, as on Windows.
  LONG status = RegSetValueExA(sub, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(data), static_cast<DWORD>(std::strlen(data) + 1));
  if (sub != key) RegCloseKey(sub);
  return status;
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName) {
  if (LONG error = RegistryFailure()) return error;
  return OnKey(key, KEY_SET_VALUE, [&](const OpenKey& open) -> LONG {
    Transaction transaction;
    if (!transaction.Ok()) return ERROR_CANTWRITE;
    Statement remove("DELETE FROM vals WHERE key = ?1 AND fold = ?2");
    remove.Bind(1, open.id).Bind(2, Fold(valueName != nullptr ? valueName : ""));
    if (!remove.Run()) return ERROR_CANTWRITE;
    // sqlite3_changes counts rows changed by the last statement on the connection; 0 means no
    // value had that folded name, so the call returns without committing or touching the key.
    if (sqlite3_changes(ORV2::LinuxPlatform::RegistryStore::Connection()) == 0) return ERROR_FILE_NOT_FOUND;
    return Touch(open.id) && transaction.Commit() ? ERROR_SUCCESS : ERROR_CANTWRITE;
  });
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameLength, LPDWORD, LPDWORD type,
                   LPBYTE data, LPDWORD dataSize) {
  if (LONG error = RegistryFailure()) return error;
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  // The index is the OFFSET into values ordered by row id; index 2 gives the third value.
  return EnumerateAt(key, KEY_QUERY_VALUE, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2",
                     index, valueName, valueNameLength, [&](const Statement& value) -> LONG {
                       DWORD storedType = static_cast<DWORD>(value.Int(1));
                       if (type != nullptr) *type = storedType;
                       return CopyData(value.Blob(2), storedType, data, dataSize);
                     });
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD, LPSTR keyClass,
                   LPDWORD classLength, PFILETIME lastWriteTime) {
  if (LONG error = RegistryFailure()) return error;
  // Subkeys are ordered by folded name, so the order ignores letter case.
  return EnumerateAt(key, KEY_ENUMERATE_SUB_KEYS, "SELECT name, written FROM keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2",
                     index, name, nameLength, [&](const Statement& child) -> LONG {
                       // Key classes are not stored: a non-empty buffer gets the empty text, and
                       // its length is reported as 0.
                       if (keyClass != nullptr && classLength != nullptr && *classLength > 0) keyClass[0] = '\0';
                       if (classLength != nullptr) *classLength = 0;
                       // The key's `written` column is turned into the caller's FILETIME.
                       if (lastWriteTime != nullptr) ToFileTime(child.Int(1), lastWriteTime);
                       return ERROR_SUCCESS;
                     });
}

LONG RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classLength, LPDWORD, LPDWORD subKeys,
                      LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                      LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptorLength,
                      PFILETIME lastWriteTime) {
  if (LONG error = RegistryFailure()) return error;
  return OnKey(key, KEY_QUERY_VALUE, [&](const OpenKey& open) -> LONG {
    // CAST to BLOB makes length count bytes, not characters; coalesce gives 0 for a key with no
    // subkeys.
    Statement keys("SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0) FROM keys WHERE parent = ?1");
    keys.Bind(1, open.id);
    // Windows keeps texts in UTF-16 and tells their stored size: two bytes a character.
    Statement vals(
        "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0), "
        "coalesce(max(CASE WHEN type IN (1, 2, 7) THEN 2 * length(data) ELSE length(data) END), 0) "
        "FROM vals WHERE key = ?1");
    vals.Bind(1, open.id);
    Statement self("SELECT written FROM keys WHERE id = ?1");
    self.Bind(1, open.id);
    // The count queries always return a row, so ERROR_CANTREAD in practice means the key's own row
    // is gone.
    if (keys.Step() != SQLITE_ROW || vals.Step() != SQLITE_ROW || self.Step() != SQLITE_ROW) return ERROR_CANTREAD;
    if (keyClass != nullptr && classLength != nullptr && *classLength > 0) keyClass[0] = '\0';
    if (classLength != nullptr) *classLength = 0;
    if (subKeys != nullptr) *subKeys = static_cast<DWORD>(keys.Int(0));
    if (maxSubKeyLength != nullptr) *maxSubKeyLength = static_cast<DWORD>(keys.Int(1));
    if (maxClassLength != nullptr) *maxClassLength = 0;
    if (values != nullptr) *values = static_cast<DWORD>(vals.Int(0));
    if (maxValueNameLength != nullptr) *maxValueNameLength = static_cast<DWORD>(vals.Int(1));
    if (maxValueLength != nullptr) *maxValueLength = static_cast<DWORD>(vals.Int(2));
    // No security descriptors are kept, so their length is 0.
    if (securityDescriptorLength != nullptr) *securityDescriptorLength = 0;
    if (lastWriteTime != nullptr) ToFileTime(self.Int(0), lastWriteTime);
    return ERROR_SUCCESS;
  });
}
