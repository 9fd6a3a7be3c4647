// /uninstall: takes off the machine what the installer put there, and nothing else. A file that a
// running viewer or browser holds goes at the next restart; the run says so at its end.
#include <cstdio>
#include <cstring>

#include "app/Installer.h"
#include "app/Modes.h"
#include "app/SetupSupport.h"
#include "core/Ascii.h"
#include "core/ElementRef.h"
#include "fs/PathSafety.h"
#include "platform/WinApi.h"
#include "text/String.h"

namespace ORV2 {

namespace {

constexpr int kPathSize = MAX_PATH * 2;

const char* const kDriverFiles[] = {"Kernel01.dll", "SoundW32.dll", "ControlW32.dll", "RenderD3D.dll",
                                     "RenderGL.dll", "Kernel01.old", "SoundW32.old", "ControlW32.old",
                                     "RenderD3D.old", "RenderGL.old"};
constexpr const char* kDriverFolder = "Engine01\\";
constexpr const char* kProfilesFolder = "Mozilla\\Firefox\\Profiles\\";

// No link from the trusted folder down to path, its last name included: a folder removed through
// a link may take the link's target with it.
bool NoLinkOnTheWay(const char* trusted, const char* path) {
  return CheckNoLinkBelow(trusted, path, LastName::Checked, nullptr) == ResultOk;
}
constexpr const char* kPluginFolder = "extensions\\orvello@orvello.com";
constexpr const char* kProductKey = "Software\\Orvello";
constexpr const char* kHeldText =
    "Some files of the Orvello Viewer are in use. They will be removed when Windows restarts.";

struct Removal {
  int held = 0;    // files and folders left for the restart
  int failed = 0;  // what could be neither removed nor left for the restart
};

bool Join(char* out, const char* a, const char* b, const char* c = "") {
  return std::snprintf(out, kPathSize, "%s%s%s", a, b, c) < kPathSize;
}

bool Present(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// Removes one file; a held one goes at the restart.
void RemoveFile(const char* path, Removal& removal) {
  if (!Present(path)) return;
  if (DeleteFileA(path)) {
    LogLine("removed %s", path);
    return;
  }
  if (RemoveAtRestart(path)) {
    ++removal.held;
  } else {
    ++removal.failed;
  }
}

// Removes a folder that is empty; one that still holds files left for the restart goes after them.
void RemoveFolderIfEmpty(const char* folder, bool holdsHeldFiles) {
  if (!Present(folder)) return;
  if (RemoveDirectoryA(folder)) {
    LogLine("removed the folder %s", folder);
  } else if (holdsHeldFiles) {
    RemoveAtRestart(folder);
  } else {
    LogLine("the folder %s is kept: it holds files the installer did not put there", folder);
  }
}

// Removes a folder and everything below it, never following a link: a link or junction inside is
// left where it is (with the folders that hold it).
bool RemoveTree(const char* folder, Removal& removal) {
  char pattern[kPathSize];
  if (!Join(pattern, folder, "\\*")) return false;
  int heldBefore = removal.held;
  bool kept = false;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern, &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (std::strcmp(entry.cFileName, ".") == 0 || std::strcmp(entry.cFileName, "..") == 0) continue;
      char path[kPathSize];
      if (!Join(path, folder, "\\", entry.cFileName)) {
        kept = true;
        continue;
      }
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        LogLine("%s is a link: left in place", path);
        kept = true;
      } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        kept = !RemoveTree(path, removal) || kept;
      } else {
        RemoveFile(path, removal);
      }
    } while (FindNextFileA(search, &entry));
    FindClose(search);
  }
  if (kept) return false;
  if (RemoveDirectoryA(folder)) return true;
  if (removal.held > heldBefore) return RemoveAtRestart(folder);
  return false;
}

// The plug-in folder of every Firefox profile of the user. The profiles lie in a folder the user
// controls: a link anywhere below the application-data folder stops the removal there.
void RemovePlugins(Removal& removal) {
  char appData[MAX_PATH + 1] = {};
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData))) return;
  std::size_t length = std::strlen(appData);
  if (length == 0) return;
  if (appData[length - 1] != '\\') std::strcat(appData, "\\");
  char profiles[kPathSize];
  char pattern[kPathSize];
  if (!Join(profiles, appData, kProfilesFolder) || !Join(pattern, profiles, "*")) return;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern, &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    // The folders the install step took for profiles: visible ones, directly inside.
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (entry.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0 || std::strcmp(entry.cFileName, ".") == 0 ||
        std::strcmp(entry.cFileName, "..") == 0) {
      continue;
    }
    char profile[kPathSize];
    char extensions[kPathSize];
    char plugin[kPathSize];
    if (!Join(profile, profiles, entry.cFileName, "\\") || !Join(extensions, profile, "extensions") ||
        !Join(plugin, profile, kPluginFolder) || !Present(plugin)) {
      continue;
    }
    if (!NoLinkOnTheWay(appData, plugin)) {
      LogLine("profile %s skipped: a link lies on the way to its plug-in", entry.cFileName);
      continue;
    }
    if (RemoveTree(plugin, removal)) {
      LogLine("profile %s: plug-in removed", entry.cFileName);
    } else {
      LogLine("profile %s: the plug-in folder is not wholly removed", entry.cFileName);
    }
    // The install made it when it was missing; Firefox makes it again when it needs it.
    if (RemoveDirectoryA(extensions)) LogLine("removed the folder %s", extensions);
  } while (FindNextFileA(search, &entry));
  FindClose(search);
}

// Removes the product key where it is empty: reading the install root creates it, and an
// administrator's setting (MainPath) stays.
void RemoveEmptyProductKey(HKEY root, const char* rootName) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, kProductKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  DWORD subKeys = 0;
  DWORD values = 0;
  LONG queried = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                                  nullptr, nullptr, nullptr);
  RegCloseKey(key);
  if (queried != ERROR_SUCCESS || subKeys != 0 || values != 0) return;
  if (RegDeleteKeyA(root, kProductKey) == ERROR_SUCCESS) LogLine("removed the empty key %s\\%s", rootName, kProductKey);
}

}  // namespace

Result UninstallFromMachine() {
  // The same root the install takes, from the machine's record alone, and the same trust: the
  // folder the system names above it, not the viewer folder, which could itself be a link.
  Result located = UseMachineInstallRoot();
  if (located != ResultOk) return located;
  const char* viewer = GetInstallFolder();
  if (GetSystemApp() == nullptr || viewer == nullptr) return ResultFailed;
  ElementRef<String> trustedFolder = MakeElement<String>();
  if (!trustedFolder) return ResultOutOfMemory;
  Result trust = GetInstallTrust(viewer, trustedFolder.Get());
  if (trust != ResultOk) return trust;
  const char* trusted = trustedFolder->GetText();
  LogLine("uninstall from %s", viewer);
  Removal removal;
  char path[kPathSize];

  // The controls: each takes back its registration before its file goes.
  for (int n = 1; n <= 8; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "ORVCtrl%d.dll", n);
    if (!Join(path, viewer, name) || !Present(path)) continue;
    if (!NoLinkOnTheWay(trusted, path)) {
      LogLine("%s is a link: left in place", path);
      continue;
    }
    // Loaded the same guarded way as for registering.
    CallControlServer(path, "DllUnregisterServer", "unregistered");
    RemoveFile(path, removal);
  }

  // The drivers and what was moved aside of them.
  char engine[kPathSize];
  if (Join(engine, viewer, kDriverFolder) && NoLinkOnTheWay(trusted, engine)) {
    int heldBefore = removal.held;
    for (const char* name : kDriverFiles) {
      if (Join(path, engine, name) && NoLinkOnTheWay(trusted, path)) RemoveFile(path, removal);
    }
    engine[std::strlen(engine) - 1] = '\0';
    RemoveFolderIfEmpty(engine, removal.held > heldBefore);
  }

  RemovePlugins(removal);

  // The entry in the list of installed programs, and the copy of the installer it ran: the copy
  // that runs now cannot go before the restart.
  LONG deleted = RegDeleteKeyA(HKEY_LOCAL_MACHINE, kUninstallKey);
  if (deleted == ERROR_SUCCESS) LogLine("removed the entry HKLM\\%s", kUninstallKey);
  if (Join(path, viewer, kProgramCopyName) && Present(path) && NoLinkOnTheWay(trusted, path)) {
    char self[kPathSize] = {};
    DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    if (length > 0 && length < sizeof self && AsciiEqualNoCase(self, path)) {
      if (RemoveAtRestart(path)) {
        ++removal.held;
      } else {
        ++removal.failed;
      }
    } else {
      RemoveFile(path, removal);
    }
  }
  std::snprintf(path, sizeof path, "%s", viewer);
  path[std::strlen(path) - 1] = '\0';
  if (NoLinkOnTheWay(trusted, path)) RemoveFolderIfEmpty(path, removal.held > 0);

  RemoveEmptyProductKey(HKEY_LOCAL_MACHINE, "HKLM");
  RemoveEmptyProductKey(HKEY_CURRENT_USER, "HKCU");

  if (removal.held > 0) {
    LogLine("%d held file(s) and folder(s) go at the next restart", removal.held);
    if (ShowsBoxes()) MessageBoxA(nullptr, kHeldText, SetupText::Caption, MB_OK | MB_ICONINFORMATION);
  }
  if (removal.failed > 0) {
    LogLine("%d file(s) could be neither removed nor left for the restart", removal.failed);
    return ResultFailed;
  }
  return ResultOk;
}

}  // namespace ORV2
