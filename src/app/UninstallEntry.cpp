// The product's entry in Windows' list of installed programs, with a copy of the installer in the
// viewer folder to remove it by: the payload's download may be long gone when someone wants the
// viewer off the machine.
#include <cstdio>
#include <cstring>

#include "app/Installer.h"
#include "app/Modes.h"
#include "app/SetupSupport.h"
#include "core/Ascii.h"
#include "core/ElementRef.h"
#include "fs/FileFunc.h"
#include "fs/PathSafety.h"
#include "platform/WinApi.h"
#include "text/String.h"

namespace ORV2 {

namespace {

// What the installer puts in the viewer folder, for the size the list shows.
const char* const kInstalledFiles[] = {
    "Engine01\\Kernel01.dll", "Engine01\\SoundW32.dll", "Engine01\\ControlW32.dll", "Engine01\\RenderD3D.dll",
    "Engine01\\RenderGL.dll", "ORVCtrl1.dll",           "ORVCtrl2.dll",             "ORVCtrl3.dll",
    "ORVCtrl4.dll",           "ORVCtrl5.dll",           "ORVCtrl6.dll",             "ORVCtrl7.dll",
    "ORVCtrl8.dll",           kProgramCopyName,
};

// The version of the running program, as its version resource gives it ("1.0.0.0").
void ProgramVersion(char* text, std::size_t size) {
  std::snprintf(text, size, "%s", ORV2_PRODUCT_VERSION);
#ifdef _WIN32
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(VS_VERSION_INFO), MAKEINTRESOURCEA(16));
  HGLOBAL loaded = found != nullptr ? LoadResource(nullptr, found) : nullptr;
  const BYTE* bytes = loaded != nullptr ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
  DWORD length = found != nullptr ? SizeofResource(nullptr, found) : 0;
  // The fixed part begins with its signature, on a four-byte boundary.
  for (DWORD at = 0; bytes != nullptr && at + 16 <= length; at += 4) {
    DWORD word[4];
    std::memcpy(word, bytes + at, sizeof word);
    if (word[0] != 0xFEEF04BDu) continue;
    std::snprintf(text, size, "%lu.%lu.%lu.%lu", static_cast<unsigned long>(word[2] >> 16),
                  static_cast<unsigned long>(word[2] & 0xFFFF), static_cast<unsigned long>(word[3] >> 16),
                  static_cast<unsigned long>(word[3] & 0xFFFF));
    break;
  }
#endif
}

// The size of what the installer put in the viewer folder, in KiB as the list counts it.
DWORD InstalledKilobytes(const char* viewer) {
  unsigned long long bytes = 0;
  char path[MAX_PATH * 2];
  for (const char* name : kInstalledFiles) {
    std::snprintf(path, sizeof path, "%s%s", viewer, name);
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(path, &entry);
    if (search == INVALID_HANDLE_VALUE) continue;
    bytes += (static_cast<unsigned long long>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
    FindClose(search);
  }
  return static_cast<DWORD>((bytes + 1023) / 1024);
}

bool SetText(HKEY key, const char* name, const char* text) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>(std::strlen(text) + 1)) == ERROR_SUCCESS;
}

bool SetNumber(HKEY key, const char* name, DWORD number) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number) ==
         ERROR_SUCCESS;
}

// Copies the running program into the viewer folder; true when the copy is there.
bool CopyProgram(const char* trusted, const char* copy) {
  char self[MAX_PATH * 2] = {};
  DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  if (length == 0 || length >= sizeof self) return false;
  // Running from the copy already (a second install started from it).
  if (AsciiEqualNoCase(self, copy)) return true;
  if (CheckNoLinkBelow(trusted, copy, LastName::Checked, nullptr) != ResultOk) {
    LogLine("%s is a link: the installer is not copied there", copy);
    return false;
  }
  ElementRef<FileFunc> files = MakeElement<FileFunc>();
  if (!files) return false;
  return files->CopyFile(self, copy) == ResultOk;
}

}  // namespace

void RegisterUninstall() {
  const char* viewer = GetInstallFolder();
  if (viewer == nullptr) return;
  char copy[MAX_PATH * 2];
  if (std::snprintf(copy, sizeof copy, "%s%s", viewer, kProgramCopyName) >= static_cast<int>(sizeof copy)) {
    return;
  }
  ElementRef<String> trusted = MakeElement<String>();
  if (!trusted || GetInstallTrust(viewer, trusted.Get()) != ResultOk || !CopyProgram(trusted->GetText(), copy)) {
    LogLine("the installer could not be copied to %s: no entry in the list of installed programs", copy);
    return;
  }
  HKEY key = nullptr;
  LONG opened = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
  if (opened != ERROR_SUCCESS) {
    LogLine("the list of installed programs cannot be written (error %ld)", static_cast<long>(opened));
    return;
  }
  char version[64];
  ProgramVersion(version, sizeof version);
  char command[MAX_PATH * 2 + 32];
  bool written = SetText(key, "DisplayName", "Orvello Viewer") && SetText(key, "DisplayVersion", version) &&
                 SetText(key, "Publisher", "Orvello") && SetText(key, "InstallLocation", viewer);
  std::snprintf(command, sizeof command, "\"%s\" /uninstall", copy);
  written = written && SetText(key, "UninstallString", command);
  std::snprintf(command, sizeof command, "\"%s\" /uninstall /S", copy);
  written = written && SetText(key, "QuietUninstallString", command) &&
            SetNumber(key, "EstimatedSize", InstalledKilobytes(viewer)) && SetNumber(key, "NoModify", 1) &&
            SetNumber(key, "NoRepair", 1);
  RegCloseKey(key);
  if (written) {
    LogLine("entered in the list of installed programs (HKLM\\%s), version %s, uninstaller %s", kUninstallKey,
            version, copy);
  } else {
    LogLine("the entry in the list of installed programs is incomplete");
  }
}

}  // namespace ORV2
