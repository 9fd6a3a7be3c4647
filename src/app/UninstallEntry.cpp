// The product's entry in Windows' list of installed programs, with a copy of the installer in the
// viewer folder to remove it by: the payload's download may be long gone when someone wants the
// viewer off the machine.
#include <cstdio>
#include <cstring>

#include "app/Installer.h"
#include "app/InstallRecord.h"
#include "app/Modes.h"
#include "app/SetupSupport.h"
#include "core/Ascii.h"
#include "core/ElementRef.h"
#include "fs/PathSafety.h"
#include "platform/WinApi.h"
#include "text/String.h"

namespace ORV2 {

namespace {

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

bool SetText(HKEY key, const char* name, const char* text) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>(std::strlen(text) + 1)) == ERROR_SUCCESS;
}

bool SetNumber(HKEY key, const char* name, DWORD number) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number) ==
         ERROR_SUCCESS;
}

// The running program's own file, held from the start of the run until its end so that nobody
// can rename it or put another file at its name meanwhile: the copy is made from this handle.
HANDLE g_self = INVALID_HANDLE_VALUE;
DWORD g_selfError = ERROR_SUCCESS;
char g_selfPath[MAX_PATH * 2] = {};

// Copies what the held program file holds into a new file at side; true when it is whole.
bool CopyHeldProgram(const char* side) {
  if (SetFilePointer(g_self, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
  // CREATE_NEW never writes through whatever may lie at the name.
  HANDLE out = CreateFileA(side, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  bool whole = true;
  char chunk[16 * 1024];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(g_self, chunk, sizeof chunk, &read, nullptr)) {
      whole = false;
      break;
    }
    if (read == 0) break;
    DWORD written = 0;
    if (!WriteFile(out, chunk, read, &written, nullptr) || written != read) {
      whole = false;
      break;
    }
  }
  whole = FlushFileBuffers(out) && whole;
  CloseHandle(out);
  return whole;
}

// Copies the running program into the viewer folder from the file held since the start; true
// when the copy is there. It is written beside its place and moved over it in one step, so a link
// at the name is replaced, never written through, and an old copy stays whole until then.
bool CopyProgram(const char* trusted, const char* copy) {
  // Running from the copy already (a second install started from it).
  if (g_selfPath[0] != '\0' && AsciiEqualNoCase(g_selfPath, copy)) return true;
  if (g_self == INVALID_HANDLE_VALUE) {
    LogLine("the installer's own file %s could not be held (%s): it is not copied", g_selfPath,
            WindowsErrorText(static_cast<unsigned long>(g_selfError)).text);
    return false;
  }
  if (CheckNoLinkBelow(trusted, copy, LastName::Checked, nullptr) != ResultOk) {
    LogLine("%s is a link: the installer is not copied there", copy);
    return false;
  }
  char side[MAX_PATH * 2 + 16];
  if (std::snprintf(side, sizeof side, "%s.orv-new", copy) >= static_cast<int>(sizeof side)) return false;
  // A leftover of an interrupted run.
  DeleteFileA(side);
  if (!CopyHeldProgram(side) || !MoveFileExA(side, copy, MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileA(side);
    return false;
  }
  return true;
}

}  // namespace

OwnProgramHold::OwnProgramHold() {
  if (g_self != INVALID_HANDLE_VALUE) return;
  DWORD length = GetModuleFileNameA(nullptr, g_selfPath, sizeof g_selfPath);
  if (length == 0 || length >= sizeof g_selfPath) {
    g_selfPath[0] = '\0';
    g_selfError = length == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW;
    return;
  }
  // Read by all, written, renamed or deleted by nobody while the run lasts.
  g_self = CreateFileA(g_selfPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  g_selfError = g_self == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  m_holds = g_self != INVALID_HANDLE_VALUE;
}

OwnProgramHold::~OwnProgramHold() {
  if (!m_holds) return;
  CloseHandle(g_self);
  g_self = INVALID_HANDLE_VALUE;
}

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
  if (RecordPath(copy) != ResultOk) {
    LogLine("out of memory: no entry in the list of installed programs");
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
            SaveInstallRecord() == ResultOk && SetNumber(key, "EstimatedSize", RecordedKilobytes()) &&
            SetNumber(key, "NoModify", 1) &&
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
