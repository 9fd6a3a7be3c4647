#include "system/Registry.h"

#include <cstring>

#include "core/Core.h"
#include "core/ElementRef.h"
#include "core/Memory.h"
#include "core/MemoryBlock.h"
#include "platform/WinApi.h"
#include "text/StringUtil.h"

namespace ORV2 {

namespace {

HKEY ToKey(RegistryHandle handle) { return static_cast<HKEY>(handle); }
RegistryHandle FromKey(HKEY key) { return reinterpret_cast<RegistryHandle>(key); }

// RegistryFailed, noting the system's error in *refusal.
int32_t Refused(LONG status, long* refusal) {
  *refusal = status;
  return RegistryFailed;
}

// A new zero-terminated copy of count bytes of data, or null. The text ends at the data's first
// zero, if it has one: registry data need not end in one (a REG_SZ stored without it, binary
// data), so the zero is always added here.
char* CopyText(const uint8_t* data, std::size_t count) {
  char* text = static_cast<char*>(Allocate(count + 1));
  if (text == nullptr) return nullptr;
  if (count > 0) std::memcpy(text, data, count);
  text[count] = '\0';
  return text;
}

// A block that only grows, from the framework's allocator; a failed growth keeps the old block.
struct GrowingBlock {
  uint8_t* data = nullptr;
  DWORD capacity = 0;
  GrowingBlock() = default;
  GrowingBlock(const GrowingBlock&) = delete;
  GrowingBlock& operator=(const GrowingBlock&) = delete;
  ~GrowingBlock() { Free(data); }
  bool Reserve(uint64_t size) {
    if (size <= capacity) return true;
    if (size > UINT32_MAX) return false;
    uint8_t* grown = static_cast<uint8_t*>(Allocate(static_cast<std::size_t>(size)));
    if (grown == nullptr) return false;
    Free(data);
    data = grown;
    capacity = static_cast<DWORD>(size);
    return true;
  }
};

// How often a value that grew between the size query and the read is tried again.
constexpr int GrowRetries = 3;

}  // namespace

// The predefined keys are the handles 0x80000000 (HKEY_CLASSES_ROOT) to 0x80000006 (HKEY_DYN_DATA),
// sign-extended where pointers are 64 bits.
RegistryHandle RegistryRoot(int32_t number) {
  if (number < 0 || number > 6) number = RegistryCurrentUser;
  int32_t value = static_cast<int32_t>(0x80000000u + static_cast<uint32_t>(number));
  return reinterpret_cast<RegistryHandle>(static_cast<intptr_t>(value));
}

RegistryKey::RegistryKey(Core*) : m_root(FromKey(HKEY_LOCAL_MACHINE)) {}

RegistryKey::~RegistryKey() { Close(); }

bool RegistryKey::SetRoot(RegistryHandle root) {
  if (IsOpen()) return false;
  m_root = root;
  return true;
}

int32_t RegistryKey::Open(const char* path) {
  HKEY key = nullptr;
  LONG status = RegOpenKeyA(ToKey(m_root), path, &key);
  if (status == ERROR_SUCCESS) {
    // An open key is closed first, so that reopening never loses a handle.
    Close();
    m_handle = FromKey(key);
    return 0;
  }
  if (status == static_cast<LONG>(ERROR_FILE_NOT_FOUND)) return 1;
  SetLastError(static_cast<DWORD>(status));
  return -1;
}

int32_t RegistryKey::Close() {
  if (m_handle == nullptr) return 0;
  HKEY key = ToKey(m_handle);
  m_handle = nullptr;
  return RegCloseKey(key) == ERROR_SUCCESS ? 0 : -1;
}

int32_t RegistryKey::CreateKey(const char* path) {
  HKEY created = nullptr;
  if (RegCreateKeyA(ToKey(IsOpen() ? m_handle : m_root), path, &created) != ERROR_SUCCESS) return -1;
  RegCloseKey(created);
  return 0;
}

int32_t RegistryKey::ReadValue(const char* name, char** text) {
  long refusal = ERROR_SUCCESS;
  int32_t result = ReadText(name, text, &refusal);
  // Left for GetLastError once nothing else can overwrite it.
  if (result == RegistryFailed) SetLastError(static_cast<DWORD>(refusal));
  return result;
}

int32_t RegistryKey::ReadText(const char* name, char** text, long* refusal) {
  if (name == nullptr || text == nullptr || !IsOpen()) return -1;
  if (name[0] == '^') return ReadNamedValue(name + 1, text, refusal);

  LONG size = 0;
  LONG asked = RegQueryValueA(ToKey(m_handle), name, nullptr, &size);
  if (asked != ERROR_SUCCESS) return asked == static_cast<LONG>(ERROR_FILE_NOT_FOUND) ? -1 : Refused(asked, refusal);
  if (size <= 1) return -1;
  MemoryBlock data(static_cast<uint64_t>(size));
  if (!data) return RegistryOutOfMemory;
  LONG read = size;
  LONG got = RegQueryValueA(ToKey(m_handle), name, reinterpret_cast<LPSTR>(data.Get()), &read);
  if (got != ERROR_SUCCESS) return Refused(got, refusal);
  if (read < 0 || read > size) return -1;
  char* copy = CopyText(data.Get(), static_cast<std::size_t>(read));
  if (copy == nullptr) return RegistryOutOfMemory;
  *text = copy;
  return 0;
}

// Walks the key's values, as many as it reports, for the first whose name matches loosely. The
// buffers are sized from the key's longest name and data, so names and texts of any length are
// found; a value that grew since then is measured again.
int32_t RegistryKey::ReadNamedValue(const char* wanted, char** text, long* refusal) {
  ElementRef<StringUtil> util = MakeElement<StringUtil>();
  if (!util) return RegistryOutOfMemory;

  DWORD count = 0;
  GrowingBlock name;
  GrowingBlock data;
  auto measure = [&]() -> int32_t {
    DWORD longestName = 0;
    DWORD longestData = 0;
    LONG asked = RegQueryInfoKeyA(ToKey(m_handle), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                                  &longestName, &longestData, nullptr, nullptr);
    if (asked != ERROR_SUCCESS) return Refused(asked, refusal);
    // Room for the name's zero; the data's is added when it is copied out.
    bool reserved =
        name.Reserve(static_cast<uint64_t>(longestName) + 1) && data.Reserve(longestData == 0 ? 1 : longestData);
    return reserved ? 0 : RegistryOutOfMemory;
  };
  int32_t measured = measure();
  if (measured != 0) return measured;

  int retries = GrowRetries;
  for (DWORD index = 0; index < count;) {
    DWORD nameLength = name.capacity;
    DWORD dataLength = data.capacity;
    DWORD type = 0;
    LONG status = RegEnumValueA(ToKey(m_handle), index, reinterpret_cast<LPSTR>(name.data), &nameLength, nullptr,
                                &type, data.data, &dataLength);
    if (status == static_cast<LONG>(ERROR_NO_MORE_ITEMS)) return -1;
    if (status == static_cast<LONG>(ERROR_MORE_DATA) && retries > 0) {
      --retries;
      measured = measure();
      if (measured != 0) return measured;
      continue;
    }
    retries = GrowRetries;
    ++index;
    // A value that keeps growing is passed over; any other refusal may hide the one wanted.
    if (status == static_cast<LONG>(ERROR_MORE_DATA)) continue;
    if (status != ERROR_SUCCESS) return Refused(status, refusal);
    if (util->EqualLoose(wanted, reinterpret_cast<const char*>(name.data)) != ResultOk) continue;
    if (dataLength > data.capacity) return -1;
    char* copy = CopyText(data.data, dataLength);
    if (copy == nullptr) return RegistryOutOfMemory;
    *text = copy;
    return 0;
  }
  return -1;
}

int32_t RegistryKey::WriteValue(const char* name, const char* text) {
  if (name == nullptr || !IsOpen()) return -1;
  HKEY key = ToKey(m_handle);
  LONG status;
  if (text != nullptr && std::strlen(text) >= UINT32_MAX) return -1;
  DWORD size = text == nullptr ? 0 : static_cast<DWORD>(std::strlen(text) + 1);
  if (name[0] == '^') {
    if (text == nullptr) {
      status = RegDeleteValueA(key, name + 1);
    } else {
      status = RegSetValueExA(key, name + 1, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), size);
    }
  } else if (text != nullptr) {
    status = RegSetValueA(key, name, REG_SZ, text, size);
  } else {
    status = RegDeleteKeyA(key, name);
  }
  return status == ERROR_SUCCESS ? 0 : -1;
}

RegistryValue::~RegistryValue() { Free(m_text); }

int32_t RegistryValue::Read(RegistryKey& key) {
  char* text = nullptr;
  int32_t result = key.ReadValue(m_name, &text);
  if (result != 0) {
    // The old text stays allocated until the next success or the end, but is not reported.
    m_valid = false;
    return result;
  }
  Free(m_text);
  m_text = text;
  m_valid = true;
  return 0;
}

int32_t RegistryValue::Write(RegistryKey& key) {
  if (!m_valid) return 0;
  return key.WriteValue(m_name, m_text);
}

const char* RegistryValue::SetText(const char* text) {
  char* copy = nullptr;
  if (text != nullptr) {
    copy = CopyText(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
    if (copy == nullptr) return nullptr;
  }
  Free(m_text);
  m_text = copy;
  m_valid = true;
  return m_text;
}

}  // namespace ORV2
