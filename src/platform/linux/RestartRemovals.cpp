// Moves and removals put off until the next restart (MoveFileExA with MOVEFILE_DELAY_UNTIL_REBOOT).
// The list is kept where Windows keeps it, in the registry, as pairs of texts: the file ("\??\"
// and its full path), then the new name ("\??\" and a path; '!' before it to replace what is
// there) or an empty text for a removal. Our registry keeps the texts in the ANSI code page, where
// Windows keeps them wide.
#include <cstring>
#include <string>
#include <vector>

#include "platform/RestartRemovals.h"
#include "platform/WinApi.h"
#include "platform/linux/Internal.h"

using namespace ORV2::LinuxPlatform;

namespace {

constexpr const char* kNtPrefix = "\\??\\";

// The list as stored (its texts without the final empty one); false when it cannot be read.
bool ReadList(HKEY key, std::vector<std::string>& texts) {
  DWORD type = 0;
  DWORD size = 0;
  LONG queried = RegQueryValueExA(key, ORV2::Platform::kPendingValue, nullptr, &type, nullptr, &size);
  if (queried == ERROR_FILE_NOT_FOUND) return true;
  if (queried != ERROR_SUCCESS || type != REG_MULTI_SZ) return queried == ERROR_SUCCESS;
  std::vector<char> data(size + 2, '\0');
  if (RegQueryValueExA(key, ORV2::Platform::kPendingValue, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                       &size) != ERROR_SUCCESS) {
    return false;
  }
  // Pairs: an empty text is a pair's second half, so the list ends only at the end of the data.
  for (std::size_t at = 0; at < size;) {
    std::string text(data.data() + at);
    at += text.size() + 1;
    if (at >= size && text.empty()) break;
    texts.push_back(text);
  }
  if (texts.size() % 2 != 0) texts.push_back(std::string());
  return true;
}

std::string Unprefixed(const std::string& text) {
  return text.compare(0, std::strlen(kNtPrefix), kNtPrefix) == 0 ? text.substr(std::strlen(kNtPrefix)) : text;
}

}  // namespace

namespace ORV2 {
namespace LinuxPlatform {

BOOL ScheduleAtRestart(LPCSTR existing, LPCSTR replacement, DWORD flags) {
  if (existing == nullptr || existing[0] == '\0') return Fail(ERROR_INVALID_PARAMETER);
  HKEY key = nullptr;
  LONG opened = RegCreateKeyExA(HKEY_LOCAL_MACHINE, ORV2::Platform::kPendingKey, 0, nullptr, 0,
                                KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
  if (opened != ERROR_SUCCESS) return Fail(static_cast<DWORD>(opened));
  std::vector<std::string> texts;
  if (!ReadList(key, texts)) {
    RegCloseKey(key);
    return Fail(ERROR_INVALID_DATA);
  }
  texts.push_back(kNtPrefix + std::string(existing));
  if (replacement == nullptr || replacement[0] == '\0') {
    texts.push_back(std::string());
  } else {
    texts.push_back(((flags & MOVEFILE_REPLACE_EXISTING) != 0 ? "!" : "") + std::string(kNtPrefix) + replacement);
  }
  std::string data;
  for (const std::string& text : texts) data += text + '\0';
  data += '\0';
  LONG written = RegSetValueExA(key, ORV2::Platform::kPendingValue, 0, REG_MULTI_SZ,
                                reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
  RegCloseKey(key);
  if (written != ERROR_SUCCESS) return Fail(static_cast<DWORD>(written));
  return TRUE;
}

}  // namespace LinuxPlatform

namespace Platform {

int RunRestartRemovals() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPendingKey, 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) return 0;
  std::vector<std::string> texts;
  int done = 0;
  if (ReadList(key, texts)) {
    for (std::size_t i = 0; i + 1 < texts.size(); i += 2) {
      std::string from = Unprefixed(texts[i]);
      const std::string& to = texts[i + 1];
      bool carried;
      if (to.empty()) {
        carried = DeleteFileA(from.c_str()) || RemoveDirectoryA(from.c_str());
      } else if (to[0] == '!') {
        carried = MoveFileExA(from.c_str(), Unprefixed(to.substr(1)).c_str(), MOVEFILE_REPLACE_EXISTING);
      } else {
        carried = MoveFileA(from.c_str(), Unprefixed(to).c_str());
      }
      if (carried) ++done;
    }
  }
  RegDeleteValueA(key, kPendingValue);
  RegCloseKey(key);
  return done;
}

}  // namespace Platform
}  // namespace ORV2
