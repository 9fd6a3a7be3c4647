#include "system/SystemConfImp.h"

#include <cstring>

#include "core/Core.h"
#include "core/ElementRef.h"
#include "core/Memory.h"
#include "fs/FilePath.h"
#include "platform/WinApi.h"
#include "text/String.h"
#include "text/StringUtil.h"

namespace ORV2 {

namespace {

// The 'c:' is a dummy drive: with it the FilePath takes everything up to the last '\' as the
// folder (the key path) and the rest as the file name (the value name).
const char* const UserBranch = "c:Software\\Orvello\\";
const char* const MachineBranch = "c:SOFTWARE\\Orvello\\";

HKEY ToKey(RegistryHandle handle) { return static_cast<HKEY>(handle); }

Result MapRegistryError(LONG status) {
  if (status == ERROR_SUCCESS) return ResultOk;
  if (status == static_cast<LONG>(ERROR_FILE_NOT_FOUND)) return ResultNotFound;
  if (status == static_cast<LONG>(ERROR_ACCESS_DENIED)) return ResultAccessDenied;
  return ResultFailed;
}

// Splits branch + path; false when the FilePath could not take the text (it then keeps what it
// held, and reports nothing), so that a cut text never names another key or value.
bool SplitSetting(FilePath* splitter, const char* branch, const char* path) {
  if (path == nullptr) path = "";
  splitter->SetText(branch);
  splitter->AppendText(path);
  const char* text = splitter->GetText();
  std::size_t branchLength = std::strlen(branch);
  return text != nullptr && std::strncmp(text, branch, branchLength) == 0 && std::strcmp(text + branchLength, path) == 0;
}

// The value name of a split setting; the key's default value when the path ends in '\'.
const char* ValueName(FilePath* splitter) {
  const char* name = splitter->GetFileName();
  return name != nullptr ? name : "";
}

// A block from the framework's allocator for the length of a scope.
struct ScopedBlock {
  uint8_t* data = nullptr;
  ScopedBlock() = default;
  ScopedBlock(const ScopedBlock&) = delete;
  ScopedBlock& operator=(const ScopedBlock&) = delete;
  ~ScopedBlock() { Free(data); }
};

}  // namespace

Result SystemConfImp::Destroy() {
  CloseKey();
  SetKeyPath(nullptr);
  return ElementBase<SystemConf>::Destroy();
}

Result SystemConfImp::CloseKey() {
  if (m_key == nullptr) return ResultOk;
  HKEY key = ToKey(m_key);
  m_key = nullptr;
  return RegCloseKey(key) == ERROR_SUCCESS ? ResultOk : ResultFailed;
}

// A text that cannot be taken leaves no key path at all, so that the next open fails instead of
// opening the previous key.
Result SystemConfImp::SetKeyPath(const char* text) {
  if (text == nullptr) {
    m_keyPath.Clear();
    return ResultOk;
  }
  if (!m_keyPath) {
    m_keyPath.Set(Make<String>());
    if (!m_keyPath) return ResultFailed;
  }
  if (m_keyPath->SetText(text) != ResultOk) {
    SetKeyPath(nullptr);
    return ResultFailed;
  }
  return ResultOk;
}

// Splits branch + path and takes its folder as the key path. Running out of storage is reported
// rather than taken for a missing key, which would send a read or write to the other branch.
Result SystemConfImp::Aim(FilePath* splitter, const char* branch, const char* path) {
  if (!SplitSetting(splitter, branch, path)) return ResultOutOfMemory;
  const char* folder = splitter->GetFolder();
  if (folder == nullptr) return ResultOutOfMemory;
  return SetKeyPath(folder) == ResultOk ? ResultOk : ResultOutOfMemory;
}

Result SystemConfImp::OpenKey(int32_t root, bool read) {
  CloseKey();
  if (!m_keyPath || m_keyPath->GetText() == nullptr) return ResultFailed;
  HKEY key = nullptr;
  LONG status = RegOpenKeyExA(ToKey(RegistryRoot(root)), m_keyPath->GetText(), 0, read ? KEY_READ : KEY_WRITE, &key);
  if (status == ERROR_SUCCESS) m_key = key;
  return MapRegistryError(status);
}

Result SystemConfImp::CreateKey(int32_t root) {
  CloseKey();
  if (!m_keyPath || m_keyPath->GetText() == nullptr) return ResultFailed;
  HKEY key = nullptr;
  LONG status = RegCreateKeyExA(ToKey(RegistryRoot(root)), m_keyPath->GetText(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_WRITE, nullptr, &key, nullptr);
  if (status == ERROR_SUCCESS) m_key = key;
  return MapRegistryError(status);
}

Result SystemConfImp::GetString(const char* path, String** out) {
  if (out == nullptr) return ResultFailed;
  ElementRef<FilePath> splitter = MakeElement<FilePath>();
  if (!splitter) return ResultOutOfMemory;

  if (Aim(splitter.Get(), UserBranch, path) != ResultOk) return ResultOutOfMemory;
  if (OpenKey(RegistryCurrentUser, true) == ResultOk) {
    Result result = ReadStringValue(ValueName(splitter.Get()), out);
    CloseKey();
    if (result == ResultOk) return ResultOk;
  }

  if (Aim(splitter.Get(), MachineBranch, path) != ResultOk) return ResultOutOfMemory;
  Result result = OpenKey(RegistryLocalMachine, true);
  if (result != ResultOk) return result;
  result = ReadStringValue(ValueName(splitter.Get()), out);
  CloseKey();
  return result;
}

Result SystemConfImp::GetInt(const char* path, int32_t* out) {
  if (out == nullptr) return ResultFailed;
  ElementRef<FilePath> splitter = MakeElement<FilePath>();
  if (!splitter) return ResultOutOfMemory;

  if (Aim(splitter.Get(), UserBranch, path) != ResultOk) return ResultOutOfMemory;
  if (OpenKey(RegistryCurrentUser, true) == ResultOk) {
    Result result = ReadIntValue(ValueName(splitter.Get()), out);
    CloseKey();
    if (result == ResultOk) return ResultOk;
  }

  if (Aim(splitter.Get(), MachineBranch, path) != ResultOk) return ResultOutOfMemory;
  Result result = OpenKey(RegistryLocalMachine, true);
  // Reading a number reports a key it may not open as a plain failure.
  if (result == ResultAccessDenied) return ResultFailed;
  if (result != ResultOk) return result;
  result = ReadIntValue(ValueName(splitter.Get()), out);
  CloseKey();
  return result;
}

Result SystemConfImp::SetString(const char* path, String* value) {
  ElementRef<FilePath> splitter = MakeElement<FilePath>();
  if (!splitter) return ResultOutOfMemory;

  // The machine-wide branch first: settings are the product's, for every user of the machine.
  if (Aim(splitter.Get(), MachineBranch, path) != ResultOk) return ResultOutOfMemory;
  if (CreateKey(RegistryLocalMachine) != ResultOk) {
    if (Aim(splitter.Get(), UserBranch, path) != ResultOk) return ResultOutOfMemory;
    if (CreateKey(RegistryCurrentUser) != ResultOk) return ResultOk;
  }
  Result result = WriteStringValue(ValueName(splitter.Get()), value);
  CloseKey();
  return result;
}

Result SystemConfImp::WriteStringValue(const char* name, String* value) {
  if (value == nullptr || value->GetText() == nullptr || m_key == nullptr) return ResultFailed;
  const char* text = value->GetText();
  std::size_t length = std::strlen(text);
  if (length >= UINT32_MAX) return ResultFailed;
  LONG status = RegSetValueExA(ToKey(m_key), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                               static_cast<DWORD>(length + 1));
  return MapRegistryError(status);
}

Result SystemConfImp::FindLoose(const char* name, uint32_t type, uint8_t** data, uint32_t* size) {
  DWORD count = 0;
  DWORD longestName = 0;
  DWORD longestData = 0;
  LONG status = RegQueryInfoKeyA(ToKey(m_key), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                                 &longestName, &longestData, nullptr, nullptr);
  if (status == static_cast<LONG>(ERROR_ACCESS_DENIED)) return ResultAccessDenied;
  if (status != ERROR_SUCCESS || count == 0) return ResultFailed;

  ElementRef<StringUtil> util = MakeElement<StringUtil>();
  ScopedBlock nameBlock;
  ScopedBlock dataBlock;
  DWORD nameCapacity = longestName + 1;
  // One byte more than the longest data, for the zero that ends every text read here.
  DWORD dataCapacity = longestData + 1;
  if (nameCapacity == 0 || dataCapacity == 0) return ResultFailed;
  nameBlock.data = static_cast<uint8_t*>(Allocate(nameCapacity));
  dataBlock.data = static_cast<uint8_t*>(Allocate(dataCapacity));
  if (!util || nameBlock.data == nullptr || dataBlock.data == nullptr) return ResultFailed;

  // As many indexes as the key reported: a walk that only stopped at "no more items" would never
  // end on a key whose every call fails.
  for (DWORD index = 0; index < count; ++index) {
    DWORD nameLength = nameCapacity;
    DWORD dataLength = dataCapacity - 1;
    DWORD valueType = 0;
    status = RegEnumValueA(ToKey(m_key), index, reinterpret_cast<LPSTR>(nameBlock.data), &nameLength, nullptr,
                           &valueType, dataBlock.data, &dataLength);
    if (status == static_cast<LONG>(ERROR_NO_MORE_ITEMS)) break;
    if (status != ERROR_SUCCESS || valueType != type || dataLength >= dataCapacity) continue;
    if (util->EqualLoose(name + 1, reinterpret_cast<const char*>(nameBlock.data)) != ResultOk) continue;
    dataBlock.data[dataLength] = 0;
    *data = dataBlock.data;
    *size = dataLength;
    dataBlock.data = nullptr;
    return ResultOk;
  }
  return ResultFailed;
}

Result SystemConfImp::ReadStringValue(const char* name, String** out) {
  if (m_key == nullptr) return ResultFailed;
  if (*out == nullptr) {
    *out = Make<String>();
    if (*out == nullptr) return ResultFailed;
  }

  if (name[0] == '^') {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    Result found = FindLoose(name, REG_SZ, &data, &size);
    if (found == ResultAccessDenied) return ResultAccessDenied;
    if (found == ResultOk) {
      // An empty text reads as missing, as in the exact lookup.
      Result result = data[0] != 0 ? (*out)->SetText(reinterpret_cast<const char*>(data)) : ResultFailed;
      Free(data);
      if (result == ResultOk) return ResultOk;
    }
  }

  DWORD type = 0;
  DWORD size = 0;
  LONG status = RegQueryValueExA(ToKey(m_key), name, nullptr, &type, nullptr, &size);
  if (status == static_cast<LONG>(ERROR_ACCESS_DENIED)) return ResultAccessDenied;
  if (status != ERROR_SUCCESS || type != REG_SZ || size <= 1 || size == UINT32_MAX) return ResultFailed;
  ScopedBlock block;
  block.data = static_cast<uint8_t*>(Allocate(static_cast<std::size_t>(size) + 1));
  if (block.data == nullptr) return ResultFailed;
  DWORD read = size;
  status = RegQueryValueExA(ToKey(m_key), name, nullptr, &type, block.data, &read);
  if (status != ERROR_SUCCESS || type != REG_SZ || read > size) return ResultFailed;
  // Stored data need not end in a zero; the text ends at its first one or at the data's end.
  block.data[read] = 0;
  if (block.data[0] == 0) return ResultFailed;
  return (*out)->SetText(reinterpret_cast<const char*>(block.data)) == ResultOk ? ResultOk : ResultFailed;
}

Result SystemConfImp::ReadIntValue(const char* name, int32_t* out) {
  if (m_key == nullptr) return ResultFailed;
  if (name[0] == '^') {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (FindLoose(name, REG_DWORD, &data, &size) == ResultOk) {
      bool whole = size == 4;
      int32_t number = 0;
      if (whole) std::memcpy(&number, data, 4);
      Free(data);
      if (whole) {
        *out = number;
        return ResultOk;
      }
    }
  }

  DWORD type = 0;
  uint8_t number[4] = {};
  DWORD size = sizeof number;
  LONG status = RegQueryValueExA(ToKey(m_key), name, nullptr, &type, number, &size);
  if (status != ERROR_SUCCESS || type != REG_DWORD || size != 4) return ResultFailed;
  std::memcpy(out, number, 4);
  return ResultOk;
}

}  // namespace ORV2
