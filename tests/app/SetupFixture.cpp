#include "SetupFixture.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/HostPaths.h"
#include "core/Ascii.h"
#include "platform/RestartRemovals.h"

namespace ORV2Test {

std::string FixtureFolder() {
  std::string beside = ProgramBesideTests("fixtures");
  std::string folder = beside.empty() ? std::string() : WindowsPath(beside);
  if (folder.empty()) return std::string();
  // ProgramBesideTests adds ".exe" on Windows.
  if (folder.size() > 4 && folder.compare(folder.size() - 4, 4, ".exe") == 0) folder.resize(folder.size() - 4);
  return folder + "\\";
}

std::string FileBytes(const std::string& path) {
  std::string bytes;
  return ReadWholeFile(path, bytes) ? bytes : std::string("<missing>");
}

// Whether a file holds what another holds; says which and how they differ when not.
testing::AssertionResult SameFile(const std::string& path, const std::string& expected) {
  std::string bytes;
  std::string wanted;
  if (!ReadWholeFile(path, bytes)) return testing::AssertionFailure() << path << " cannot be read";
  if (!ReadWholeFile(expected, wanted)) return testing::AssertionFailure() << expected << " cannot be read";
  if (bytes != wanted) {
    return testing::AssertionFailure() << path << " (" << bytes.size() << " bytes) differs from " << expected << " ("
                                       << wanted.size() << " bytes)";
  }
  return testing::AssertionSuccess();
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Waits, up to two minutes, until a box held with HeldAnswer shows (its gate file is made); true
// once it does.
bool WaitForHeldBox(const std::string& gate) {
  for (int waited = 0; waited < 120 * 50; ++waited) {
    if (Exists(gate)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Every file below folder, as names relative to it; with folders, the folders too (with a trailing
// backslash).
void ListFiles(const std::string& folder, const std::string& relative, std::vector<std::string>& names,
               bool folders) {
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((folder + relative + "*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = entry.cFileName;
    if (name == "." || name == "..") continue;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if (folders) names.push_back(relative + name + "\\");
      ListFiles(folder, relative + name + "\\", names, folders);
    } else {
      names.push_back(relative + name);
    }
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  std::sort(names.begin(), names.end());
}

std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> names;
  ListFiles(folder, "", names);
  return names;
}

// A registry text value, or empty; view: KEY_WOW64_32KEY or KEY_WOW64_64KEY (Windows), else 0.
std::string RegistryText(HKEY root, const std::string& key, const char* name, REGSAM view) {
  HKEY open = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | view, &open) != ERROR_SUCCESS) return std::string();
  char data[1024] = {};
  DWORD size = sizeof data - 1;
  DWORD type = 0;
  LONG read = RegQueryValueExA(open, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(open);
  return read == ERROR_SUCCESS && type == REG_SZ ? std::string(data) : std::string();
}

bool SetRegistryText(HKEY root, const std::string& key, const char* name, const std::string& text) {
  HKEY open = nullptr;
  if (RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &open, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  LONG set = RegSetValueExA(open, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>(text.size() + 1));
  RegCloseKey(open);
  return set == ERROR_SUCCESS;
}

void DeleteRegistryValue(HKEY root, const std::string& key, const char* name) {
  HKEY open = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_WRITE, &open) != ERROR_SUCCESS) return;
  RegDeleteValueA(open, name);
  RegCloseKey(open);
}

// Puts a registry text back as it was (empty: no value).
void RestoreRegistryText(HKEY root, const std::string& key, const char* name, const std::string& text) {
  if (text.empty()) {
    DeleteRegistryValue(root, key, name);
  } else {
    SetRegistryText(root, key, name, text);
  }
}

// The fixture control's registration: gone before a run, read after it.
void ForgetControl() {
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kClassKey) + "\\InprocServer32").c_str());
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kClassKey);
}

// The control registers in the registry view of the installer's bitness, this build's: a 32-bit
// installer on 64-bit Windows in the 32-bit view (HKLM\Software\Wow6432Node\Classes), a 64-bit one
// in the 64-bit view. Read from that view; the other never holds it.
std::string RegisteredControl() {
  std::string key = std::string(kClassKey) + "\\InprocServer32";
#ifdef _WIN32
  const bool bits32 = sizeof(void*) == 4;
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, key, nullptr, bits32 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY), "")
      << "registered in the " << (bits32 ? "64" : "32") << "-bit registry view";
  return RegistryText(HKEY_LOCAL_MACHINE, key, nullptr, bits32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY);
#else
  return RegistryText(HKEY_LOCAL_MACHINE, key, nullptr);
#endif
}

bool CopyWholeFile(const std::string& source, const std::string& target) {
  std::string bytes;
  return ReadWholeFile(source, bytes) && WriteWholeFile(target, bytes);
}

void ExpectBoxes(const SetupOutcome& outcome, const std::vector<SeenBox>& expected) {
  ASSERT_EQ(outcome.boxes.size(), expected.size()) << "boxes shown";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const SeenBox& shown = outcome.boxes[i];
    EXPECT_EQ(shown.caption, expected[i].caption) << "box " << i;
    EXPECT_EQ(shown.text, expected[i].text) << "box " << i;
    EXPECT_EQ(shown.buttons, expected[i].buttons) << "box " << i;
    EXPECT_EQ(shown.icon, expected[i].icon) << "box " << i;
  }
}

std::vector<std::string> TextsOf(const std::vector<SeenBox>& boxes) {
  std::vector<std::string> texts;
  for (const SeenBox& box : boxes) texts.push_back(box.text);
  return texts;
}

// The list of moves a restart carries out, one text per entry.
std::vector<std::string> PendingAtRestart() {
  std::vector<std::string> texts;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ORV2::Platform::kPendingKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return texts;
  }
  std::vector<char> data(64 * 1024, '\0');
  DWORD size = static_cast<DWORD>(data.size() - 2);
  DWORD type = 0;
  if (RegQueryValueExA(key, ORV2::Platform::kPendingValue, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                       &size) == ERROR_SUCCESS) {
    for (std::size_t at = 0; at < size && data[at] != '\0';) {
      std::string text(data.data() + at);
      texts.push_back(text);
      at += text.size() + 1;
      // A removal's empty second half.
      if (at < size && data[at] == '\0') ++at;
    }
  }
  RegCloseKey(key);
  return texts;
}

void ForgetPendingAtRestart() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ORV2::Platform::kPendingKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, ORV2::Platform::kPendingValue);
  RegCloseKey(key);
}

bool PendingHas(const std::vector<std::string>& pending, const std::string& path) {
  for (const std::string& text : pending) {
    std::string bare = text.compare(0, 4, "\\??\\") == 0 ? text.substr(4) : text;
    if (ORV2::AsciiEqualNoCase(bare.c_str(), path.c_str())) return true;
  }
  return false;
}

// The next start of the machine: Windows' own processing of the list under Wine, the platform
// layer's natively.
void Restart() {
#ifdef _WIN32
  char system[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryA(system, sizeof system), 0u);
  Process wineboot;
  ProgramStart start;
  start.program = std::string(system) + "\\wineboot.exe";
  start.arguments = {"--restart"};
  ASSERT_TRUE(wineboot.Start(start)) << start.program;
  EXPECT_TRUE(wineboot.Wait(120000).ended);
#else
  ORV2::Platform::RunRestartRemovals();
#endif
}

bool KeyExists(HKEY root, const std::string& key) {
  HKEY open = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &open) != ERROR_SUCCESS) return false;
  RegCloseKey(open);
  return true;
}

DWORD RegistryNumber(HKEY root, const std::string& key, const char* name) {
  HKEY open = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &open) != ERROR_SUCCESS) return 0xFFFFFFFFu;
  DWORD number = 0xFFFFFFFFu;
  DWORD size = sizeof number;
  DWORD type = 0;
  if (RegQueryValueExA(open, name, nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) != ERROR_SUCCESS ||
      type != REG_DWORD) {
    number = 0xFFFFFFFFu;
  }
  RegCloseKey(open);
  return number;
}

// Every file and folder below folder, each name after label.
void ListTree(const std::string& folder, const std::string& label, std::vector<std::string>& names) {
  std::vector<std::string> below;
  ListFiles(folder, "", below, true);
  for (const std::string& name : below) names.push_back(label + name);
}

testing::AssertionResult LogHas(const std::string& log, const std::string& text) {
  if (log.find(text) != std::string::npos) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the log lacks \"" << text << "\":\n" << log;
}

}  // namespace ORV2Test
