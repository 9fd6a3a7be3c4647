// /uninstall: takes off the machine what the install recorded it put there, and nothing else. It
// works where the install went (the entry's InstallLocation), whatever MainPath says now. A file
// that a running viewer or browser holds in the viewer folder goes at the next restart (only
// administrators can write there); one in a user's profile is left, and the log says so: the
// restart would remove through whatever the user put at its path by then.
#include <cstring>

#include "app/InstallRecord.h"
#include "app/Installer.h"
#include "app/Modes.h"
#include "app/Product.h"
#include "app/SetupSupport.h"
#include "core/Ascii.h"
#include "core/ElementRef.h"
#include "fs/FileCause.h"
#include "fs/HeldFolders.h"
#include "platform/WinApi.h"
#include "text/String.h"

namespace ORV2 {

namespace {

constexpr const char* kProductKey = "Software\\Orvello";
constexpr const char* kHeldText =
    "Some files of the Orvello Viewer are in use. They will be removed when Windows restarts.";

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether path begins with folder (which ends with a backslash), ASCII letter case aside.
bool LiesBelow(const char* path, const char* folder) {
  std::size_t length = std::strlen(folder);
  if (length == 0 || std::strlen(path) <= length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (Upper(path[i]) != Upper(folder[i])) return false;
  }
  return true;
}

// The same, or path is folder itself.
bool InFolder(const char* path, const char* folder) { return LiesBelow(path, folder) || AsciiEqualNoCase(path, folder); }

bool Present(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

bool IsFolderLine(const char* line) {
  std::size_t length = std::strlen(line);
  return length > 0 && line[length - 1] == '\\';
}

// Where the uninstall works and what it trusts.
struct Place {
  ElementRef<String> viewer;    // where the install went, ending with a backslash
  ElementRef<String> root;      // the install root that holds it
  ElementRef<String> trusted;   // the folder the system names above it
  ElementRef<String> appData;   // this user's application-data folder with its backslash; empty: none
  ElementRef<String> profiles;  // its Firefox profiles folder; empty: none
};

// What the run did not finish.
struct Removal {
  ElementRef<String> scheduled;  // paths left for the restart, a line each
  int held = 0;                  // files and folders left for the restart
  int left = 0;                  // files and folders in a profile left in place
  int failed = 0;                // what could be neither removed nor left for the restart
};

// Whether path may be removed: no link from trusted down to it, the last name included. A link is
// logged with the folder where it was found.
bool MayRemove(const char* trusted, const char* path, Removal& removal, bool inProfile) {
  if (NoLinkOnTheWay(trusted, path)) return true;
  ElementRef<String> at = MakeElement<String>();
  const char* where = at && FindLinkOnTheWay(trusted, path, at.Get()) == ResultOk ? at->GetText() : path;
  LogLine("%s left in place: %s is a link or junction, or could not be looked at", path, where);
  // Left, wherever it lies: the entry keeps naming it.
  (void)inProfile;
  ++removal.left;
  return false;
}

// The control at path takes back its registration before its file goes.
void UnregisterIfControl(const char* path) {
  const char* name = std::strrchr(path, '\\');
  name = name != nullptr ? name + 1 : path;
  for (int n = 1; n <= kControlNames; ++n) {
    char control[kControlNameSize];
    ControlFileName(n, control);
    if (AsciiEqualNoCase(name, control)) {
      // Loaded the same guarded way as for registering.
      CallControlServer(path, "DllUnregisterServer", "unregistered");
      return;
    }
  }
}

// Removes a file in the viewer's folders; one that is held goes at the restart.
void RemoveViewerFile(const char* trusted, const char* path, Removal& removal) {
  if (!Present(path) || !MayRemove(trusted, path, removal, false)) return;
  UnregisterIfControl(path);
  char self[MAX_PATH * 2] = {};
  DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  // The copy that runs now cannot go before the restart.
  bool running = length > 0 && length < sizeof self && AsciiEqualNoCase(self, path);
  if (!running && DeleteFileA(path)) {
    LogLine("removed %s", path);
    return;
  }
  if (!running) {
    DWORD error = GetLastError();
    LogLine("%s not removed now (%s)", path, WindowsErrorText(error).text);
  }
  if (RemoveAtRestart(path)) {
    ++removal.held;
    if (removal.scheduled && (removal.scheduled->AppendText(path) != ResultOk ||
                              removal.scheduled->AppendText("\n") != ResultOk)) {
      removal.scheduled.Reset();
    }
  } else {
    ++removal.failed;
  }
}

// Removes a file in a user's profile, never through a link; one that cannot go is left. The
// folders on the way are held while it goes, so that none can become a link meanwhile.
void RemoveProfileFile(const char* appData, const char* path, Removal& removal) {
  if (!Present(path) || !MayRemove(appData, path, removal, true)) return;
  const char* name = std::strrchr(path, '\\');
  ElementRef<String> folder = MakeElement<String>();
  HeldFolders held;
  FileCause cause;
  Result removed = name != nullptr && folder && folder->SetText(path) == ResultOk ? ResultOk : ResultOutOfMemory;
  if (removed == ResultOk) {
    folder->Truncate(static_cast<int32_t>(name + 1 - path));
    removed = held.Hold(appData, folder->GetText(), false, &cause);
  }
  if (removed == ResultOk) removed = held.RemoveFile(name + 1, &cause);
  if (removed == ResultOk) {
    LogLine("removed %s", path);
    return;
  }
  DWORD error = GetLastError();
  LogLine("%s left in place (%s; %s): it lies in a folder the user can change, so it is not left for the restart",
          path, WindowsErrorText(error).text, cause.text != nullptr ? cause.text : "out of memory");
  ++removal.left;
}

// Whether the folder (named without its backslash) holds nothing.
bool IsEmptyFolder(const char* folder) {
  ElementRef<String> pattern = MakeElement<String>();
  // Out of storage: tried all the same; the held removal refuses a folder that is not empty.
  if (!pattern || pattern->SetText(folder) != ResultOk || pattern->AppendText("\\*") != ResultOk) return true;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern->GetText(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool empty = true;
  do {
    empty = std::strcmp(entry.cFileName, ".") == 0 || std::strcmp(entry.cFileName, "..") == 0;
  } while (empty && FindNextFileA(search, &entry));
  FindClose(search);
  return empty;
}

// Removes an empty folder of a user's profile through its held parent: still a folder, no link.
bool RemoveProfileFolder(const char* appData, String* folder, Removal& removal) {
  HeldFolders held;
  FileCause cause;
  Result removed = held.Hold(appData, folder->GetText(), false, &cause);
  if (removed == ResultOk) removed = held.RemoveInnermost(&cause);
  if (removed == ResultOk) return true;
  DWORD error = GetLastError();
  LogLine("the folder %s is kept (%s; %s)", folder->GetText(), WindowsErrorText(error).text,
          cause.text != nullptr ? cause.text : "it cannot be held");
  ++removal.left;
  return false;
}

// Whether a path left for the restart lies below folder.
bool HoldsScheduled(const Removal& removal, const char* folder) {
  if (!removal.scheduled) return removal.held > 0;
  ElementRef<String> line = MakeElement<String>();
  if (!line) return removal.held > 0;
  const char* at = removal.scheduled->GetText();
  while (NextLine(&at, line.Get()) == ResultOk) {
    if (LiesBelow(line->GetText(), folder)) return true;
  }
  return false;
}

// Removes a folder the install made once it is empty. In the viewer's folders one that still holds
// files left for the restart goes after them; a profile's is left.
void RemoveFolder(const char* trusted, String* folder, Removal& removal, bool inProfile) {
  // Named without its backslash: a link at its name is the link, not what it points to.
  char* text = folder->GetText();
  std::size_t length = std::strlen(text);
  text[length - 1] = '\0';
  bool removable = Present(text) && MayRemove(trusted, text, removal, inProfile);
  if (removable && inProfile) {
    if (!IsEmptyFolder(text)) {
      // Not the install's to take: a user's file, or one left and named already.
      LogLine("the folder %s is kept: it is not empty", text);
    } else {
      text[length - 1] = '\\';
      if (RemoveProfileFolder(trusted, folder, removal)) {
        text[length - 1] = '\0';
        LogLine("removed the folder %s", text);
      }
    }
  } else if (removable && RemoveDirectoryA(text)) {
    LogLine("removed the folder %s", text);
  } else if (removable) {
    DWORD error = GetLastError();
    text[length - 1] = '\\';
    bool holdsHeld = !inProfile && HoldsScheduled(removal, text);
    text[length - 1] = '\0';
    if (holdsHeld) {
      if (RemoveAtRestart(text)) ++removal.held;
    } else if (error == ERROR_DIR_NOT_EMPTY) {
      // Not the install's to take: a user's file, or one left and named already.
      LogLine("the folder %s is kept: it is not empty", text);
    } else {
      LogLine("the folder %s is kept (%s)", text, WindowsErrorText(error).text);
      ++removal.left;
    }
  }
  text[length - 1] = '\\';
}

// ---- Where the install went

// The entry's InstallLocation, else (an install entered before it was kept, or none) the machine's
// install root as the install takes it.
Result LocateInstall(Place& place) {
  place.viewer = MakeElement<String>();
  place.root = MakeElement<String>();
  place.trusted = MakeElement<String>();
  place.appData = MakeElement<String>();
  place.profiles = MakeElement<String>();
  if (!place.viewer || !place.root || !place.trusted || !place.appData || !place.profiles ||
      place.appData->SetText("") != ResultOk || place.profiles->SetText("") != ResultOk) {
    return ResultOutOfMemory;
  }
  bool located = false;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    char location[MAX_PATH + 1] = {};
    DWORD size = sizeof location - 1;
    DWORD type = 0;
    LONG read = RegQueryValueExA(key, "InstallLocation", nullptr, &type, reinterpret_cast<BYTE*>(location), &size);
    RegCloseKey(key);
    if (read == ERROR_SUCCESS && type == REG_SZ && size < sizeof location) {
      location[size] = '\0';
      if (IsLocalDrivePath(location) && location[std::strlen(location) - 1] == '\\') {
        if (place.viewer->SetText(location) != ResultOk) return ResultOutOfMemory;
        located = true;
      } else {
        LogLine("the entry's install location \"%s\" is no local folder: the machine's install root is taken",
                location);
      }
    }
  }
  if (!located) {
    Result root = UseMachineInstallRoot();
    if (root != ResultOk) {
      LogLine("no install location: the entry names none, and the machine's install root is refused");
      return root;
    }
    const char* viewer = GetInstallFolder();
    if (viewer == nullptr) return ResultFailed;
    if (place.viewer->SetText(viewer) != ResultOk) return ResultOutOfMemory;
  }
  Result trust = GetInstallTrust(place.viewer->GetText(), place.trusted.Get());
  if (trust != ResultOk) return trust;
  // The root is the viewer folder's parent ("Orvello\" of "Orvello\Viewer\"), and no higher than the
  // trusted folder.
  if (place.root->SetText(place.viewer->GetText()) != ResultOk) return ResultOutOfMemory;
  int32_t end = place.root->GetLength() - 1;
  while (end > 0 && place.root->GetText()[end - 1] != '\\') --end;
  place.root->Truncate(end);
  if (!LiesBelow(place.root->GetText(), place.trusted->GetText()) &&
      place.root->SetText(place.viewer->GetText()) != ResultOk) {
    return ResultOutOfMemory;
  }

  char appData[MAX_PATH + 1] = {};
  if (SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData)) &&
      appData[0] != '\0') {
    std::size_t length = std::strlen(appData);
    if (place.appData->SetText(appData) != ResultOk ||
        (appData[length - 1] != '\\' && place.appData->AppendText("\\") != ResultOk) ||
        place.profiles->SetText(place.appData->GetText()) != ResultOk ||
        place.profiles->AppendText(kProfilesFolder) != ResultOk) {
      return ResultOutOfMemory;
    }
  }
  return ResultOk;
}

// ---- Removing

// Removes the files named in lines, then the folders, the deepest first.
Result RemoveNamed(const Place& place, const char* lines, Removal& removal) {
  ElementRef<String> line = MakeElement<String>();
  if (!line) return ResultOutOfMemory;
  const char* profiles = place.profiles->GetText();
  const char* trusted = place.trusted->GetText();
  const char* root = place.root->GetText();
  const char* at = lines;
  Result next = ResultOk;
  while ((next = NextLine(&at, line.Get())) == ResultOk) {
    const char* path = line->GetText();
    if (IsFolderLine(path)) continue;
    if (profiles[0] != '\0' && LiesBelow(path, profiles)) {
      RemoveProfileFile(place.appData->GetText(), path, removal);
    } else if (InFolder(path, root)) {
      RemoveViewerFile(trusted, path, removal);
    } else {
      LogLine("%s left in place: neither in the install's folders nor in this user's profiles", path);
      ++removal.left;
    }
  }
  if (next != ResultNotFound) return next;

  // Folders: each pass takes the longest not yet taken, so that a folder comes after those it holds.
  ElementRef<String> done = MakeElement<String>();
  ElementRef<String> longest = MakeElement<String>();
  if (!done || !longest) return ResultOutOfMemory;
  for (;;) {
    if (longest->SetText("") != ResultOk) return ResultOutOfMemory;
    at = lines;
    while ((next = NextLine(&at, line.Get())) == ResultOk) {
      if (IsFolderLine(line->GetText()) && line->GetLength() > longest->GetLength() &&
          !HasLine(done->GetText(), line->GetText()) && longest->SetText(line->GetText()) != ResultOk) {
        return ResultOutOfMemory;
      }
    }
    if (next != ResultNotFound) return next;
    if (longest->GetLength() == 0) return ResultOk;
    if (done->AppendText(longest->GetText()) != ResultOk || done->AppendText("\n") != ResultOk) {
      return ResultOutOfMemory;
    }
    const char* folder = longest->GetText();
    if (profiles[0] != '\0' && LiesBelow(folder, profiles)) {
      RemoveFolder(place.appData->GetText(), longest.Get(), removal, true);
    } else if (InFolder(folder, root)) {
      RemoveFolder(trusted, longest.Get(), removal, false);
    } else {
      LogLine("the folder %s is kept: neither in the install's folders nor in this user's profiles", folder);
      ++removal.left;
    }
  }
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
  if (GetSystemApp() == nullptr) return ResultFailed;
  Place place;
  Result located = LocateInstall(place);
  if (located != ResultOk) return located;
  LogLine("uninstall from %s", place.viewer->GetText());

  ElementRef<String> lines = MakeElement<String>();
  if (!lines) return ResultOutOfMemory;
  bool recorded = false;
  Result read = ReadInstallRecord(lines.Get(), &recorded);
  if (read != ResultOk) return read;
  if (!recorded) {
    LogLine("the entry keeps no record of what was installed: the installer's usual names are removed");
    Result named = AddUsualNames(place.viewer->GetText(), lines.Get());
    if (named != ResultOk) return named;
  }

  Removal removal;
  removal.scheduled = MakeElement<String>();
  if (!removal.scheduled) return ResultOutOfMemory;
  Result removed = RemoveNamed(place, lines->GetText(), removal);
  if (removed != ResultOk) return removed;

  if (removal.left > 0 || removal.failed > 0) {
    // What had to be left stays named, so that the uninstall can be run again to finish.
    if (KeepRecordOfWhatIsLeft(lines->GetText()) == ResultOk) {
      LogLine("the entry HKLM\\%s stays, naming what is left: run the uninstall again to finish", kUninstallKey);
    }
  } else {
    // The entry in the list of installed programs: with everything gone nothing is left to follow.
    LONG deleted = RegDeleteKeyA(HKEY_LOCAL_MACHINE, kUninstallKey);
    if (deleted == ERROR_SUCCESS) LogLine("removed the entry HKLM\\%s", kUninstallKey);
  }
  RemoveEmptyProductKey(HKEY_LOCAL_MACHINE, "HKLM");
  RemoveEmptyProductKey(HKEY_CURRENT_USER, "HKCU");

  if (removal.held > 0) {
    LogLine("%d held file(s) and folder(s) go at the next restart", removal.held);
    if (ShowsBoxes()) MessageBoxA(nullptr, kHeldText, SetupText::Caption, MB_OK | MB_ICONINFORMATION);
  }
  if (removal.left > 0) LogLine("%d file(s) and folder(s) are left in place", removal.left);
  if (removal.failed > 0) {
    LogLine("%d file(s) could be neither removed nor left for the restart", removal.failed);
    return ResultFailed;
  }
  return ResultOk;
}

}  // namespace ORV2
