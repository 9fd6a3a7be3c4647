// /uninstall: takes off the machine what the install recorded it put there, and nothing else. It
// works where the install went (the entry's InstallLocation), whatever MainPath says now. A file
// that a running viewer or browser holds in the viewer folder goes at the next restart (only
// administrators can write there); one in a user's profile is left, and the log says so: the
// restart would remove through whatever the user put at its path by then.
#include <cstdint>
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

// Whether a Windows error says that nothing is at the path, rather than that it could not be reached.
bool IsAbsent(unsigned long error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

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
  ElementRef<String> copy;      // the copy of the installer that the entry runs to uninstall
  bool profilesUnknown = false; // the application-data folder could not be asked for
};

// What the run did not finish.
struct Removal {
  ElementRef<String> scheduled;  // paths left for the restart, a line each
  int held = 0;                  // files and folders left for the restart
  int left = 0;                  // left on purpose: a link on the way, or outside the folders the uninstall may touch
  int failed = 0;                // kept by a failure: neither removed nor left for the restart
  Result failure = ResultOk;     // the first failure's result
};

void Fail(Removal& removal, Result why) {
  ++removal.failed;
  if (removal.failure == ResultOk) removal.failure = why == ResultOutOfMemory ? ResultOutOfMemory : ResultFailed;
}

// Whether something is at path: ResultOk, ResultNotFound, or ResultFailed (logged) when the system
// cannot say.
Result LookAt(const char* path, Removal& removal) {
  if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return ResultOk;
  DWORD error = GetLastError();
  if (IsAbsent(error)) return ResultNotFound;
  LogLine("%s left in place: it cannot be looked at (%s)", path, WindowsErrorText(error).text);
  Fail(removal, ResultFailed);
  return ResultFailed;
}

// Whether path may be removed: no link from trusted down to it, the last name included. Behind a
// link it is left on purpose, logged with the folder where the link was found; a way down that
// could not be looked at is a failure.
bool MayRemove(const char* trusted, const char* path, Removal& removal) {
  FileCause cause;
  if (CheckNoLinkBelow(trusted, path, LastName::Checked, &cause) == ResultOk) return true;
  if (!cause.inTarget) {
    LogLine("%s left in place: out of memory while its way down was looked at", path);
    Fail(removal, ResultOutOfMemory);
    return false;
  }
  ElementRef<String> at = MakeElement<String>();
  const char* where = at && FindLinkOnTheWay(trusted, path, at.Get()) == ResultOk ? at->GetText() : path;
  DWORD attributes = GetFileAttributesA(where);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // Left, wherever it lies: the entry keeps naming it.
    LogLine("%s left in place: %s is a link or junction", path, where);
    ++removal.left;
    return false;
  }
  LogLine("%s left in place: its way down could not be looked at (%s)", path,
          cause.text != nullptr ? cause.text : "no cause known");
  Fail(removal, at ? ResultFailed : ResultOutOfMemory);
  return false;
}

// The control at path takes back its registration before its file goes. True when the file may
// go: no control, one that took it back, or one that does not load (so nothing can take it back:
// the run fails and says so, and the file goes). A control that loads and reports a failure
// stays, for the uninstall run again to take the registration back.
bool Unregistered(const char* path, Removal& removal) {
  const char* name = std::strrchr(path, '\\');
  name = name != nullptr ? name + 1 : path;
  for (int n = 1; n <= kControlNames; ++n) {
    char control[kControlNameSize];
    ControlFileName(n, control);
    if (!AsciiEqualNoCase(name, control)) continue;
    long returned = 0;
    // Loaded the same guarded way as for registering.
    if (CallControlServer(path, "DllUnregisterServer", "unregistered", &returned) != ResultOk) {
      LogLine("%s does not load: a registration it made stays", path);
      Fail(removal, ResultFailed);
      return true;
    }
    if (returned < 0) {
      LogLine("%s left in place: its registration could not be taken back (DllUnregisterServer returned 0x%08lX)",
              path, static_cast<unsigned long>(static_cast<uint32_t>(returned)));
      Fail(removal, ResultFailed);
      return false;
    }
    return true;
  }
  return true;
}

// Removes a file in the viewer's folders; one that is held goes at the restart.
void RemoveViewerFile(const char* trusted, const char* path, Removal& removal) {
  if (LookAt(path, removal) != ResultOk || !MayRemove(trusted, path, removal) || !Unregistered(path, removal)) {
    return;
  }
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
    if (IsAbsent(error)) return;
    LogLine("%s not removed now (%s)", path, WindowsErrorText(error).text);
  }
  if (RemoveAtRestart(path)) {
    ++removal.held;
    if (removal.scheduled && (removal.scheduled->AppendText(path) != ResultOk ||
                              removal.scheduled->AppendText("\n") != ResultOk)) {
      removal.scheduled.Reset();
    }
  } else {
    Fail(removal, ResultFailed);
  }
}

// Removes a file in a user's profile, never through a link; one that cannot go is left. The
// folders on the way are held while it goes, so that none can become a link meanwhile.
void RemoveProfileFile(const char* appData, const char* path, Removal& removal) {
  if (LookAt(path, removal) != ResultOk || !MayRemove(appData, path, removal)) return;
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
  if (removed == ResultOutOfMemory) {
    LogLine("%s left in place: out of memory", path);
  } else {
    LogLine("%s left in place (%s; %s): it lies in a folder the user can change, so it is not left for the restart",
            path, WindowsErrorText(error).text, cause.text != nullptr ? cause.text : "no cause known");
  }
  Fail(removal, removed);
}

// Whether the folder (named without its backslash) holds nothing: ResultOk with *empty, else the
// failure (a listing the system refused is logged).
Result LookInside(const char* folder, bool* empty) {
  *empty = false;
  ElementRef<String> pattern = MakeElement<String>();
  if (!pattern || pattern->SetText(folder) != ResultOk || pattern->AppendText("\\*") != ResultOk) {
    return ResultOutOfMemory;
  }
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern->GetText(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // Nothing at all matches: not even "." is listed.
    *empty = IsAbsent(error) || error == ERROR_NO_MORE_FILES;
    if (*empty) return ResultOk;
    LogLine("the folder %s is kept: it cannot be listed (%s)", folder, WindowsErrorText(error).text);
    return ResultFailed;
  }
  bool found = false;
  DWORD error = ERROR_NO_MORE_FILES;
  for (;;) {
    if (std::strcmp(entry.cFileName, ".") != 0 && std::strcmp(entry.cFileName, "..") != 0) {
      found = true;
      break;
    }
    if (!FindNextFileA(search, &entry)) {
      error = GetLastError();
      break;
    }
  }
  FindClose(search);
  if (!found && error != ERROR_NO_MORE_FILES) {
    LogLine("the folder %s is kept: its listing broke off (%s)", folder, WindowsErrorText(error).text);
    return ResultFailed;
  }
  *empty = !found;
  return ResultOk;
}

// Removes an empty folder of a user's profile through its held parent: still a folder, no link.
bool RemoveProfileFolder(const char* appData, String* folder, Removal& removal) {
  HeldFolders held;
  FileCause cause;
  Result removed = held.Hold(appData, folder->GetText(), false, &cause);
  if (removed == ResultOk) removed = held.RemoveInnermost(&cause);
  if (removed == ResultOk) return true;
  DWORD error = GetLastError();
  if (error == ERROR_DIR_NOT_EMPTY) {
    // Something came into it meanwhile: not the install's to take.
    LogLine("the folder %s is kept: it is not empty", folder->GetText());
    return false;
  }
  LogLine("the folder %s is kept (%s; %s)", folder->GetText(), WindowsErrorText(error).text,
          cause.text != nullptr ? cause.text : "it cannot be held");
  Fail(removal, ResultFailed);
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
// files left for the restart goes after them; a profile's is left. One that holds what is not the
// install's (a user's file, or one left and named already) is kept, and is no failure.
void RemoveFolder(const char* trusted, String* folder, Removal& removal, bool inProfile) {
  // Named without its backslash: a link at its name is the link, not what it points to.
  char* text = folder->GetText();
  std::size_t length = std::strlen(text);
  text[length - 1] = '\0';
  bool removable = LookAt(text, removal) == ResultOk && MayRemove(trusted, text, removal);
  if (removable && inProfile) {
    bool empty = false;
    Result looked = LookInside(text, &empty);
    if (looked != ResultOk) {
      if (looked == ResultOutOfMemory) LogLine("the folder %s is kept: out of memory", text);
      Fail(removal, looked);
    } else if (!empty) {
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
    bool holdsHeld = HoldsScheduled(removal, text);
    text[length - 1] = '\0';
    if (IsAbsent(error)) {
      // Gone meanwhile.
    } else if (holdsHeld) {
      if (RemoveAtRestart(text)) {
        ++removal.held;
      } else {
        Fail(removal, ResultFailed);
      }
    } else if (error == ERROR_DIR_NOT_EMPTY) {
      LogLine("the folder %s is kept: it is not empty", text);
    } else {
      LogLine("the folder %s is kept (%s)", text, WindowsErrorText(error).text);
      Fail(removal, ResultFailed);
    }
  }
  text[length - 1] = '\\';
}

// ---- Where the install went

// The entry's InstallLocation, else (an install entered before it was kept, or none) the machine's
// install root as the install takes it. An entry that is there but cannot be read is a failure:
// taken for none, the uninstall would work elsewhere.
Result LocateInstall(Place& place) {
  place.viewer = MakeElement<String>();
  place.root = MakeElement<String>();
  place.trusted = MakeElement<String>();
  place.appData = MakeElement<String>();
  place.profiles = MakeElement<String>();
  place.copy = MakeElement<String>();
  if (!place.viewer || !place.root || !place.trusted || !place.appData || !place.profiles || !place.copy ||
      place.appData->SetText("") != ResultOk || place.profiles->SetText("") != ResultOk) {
    return ResultOutOfMemory;
  }
  bool located = false;
  HKEY key = nullptr;
  LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key);
  if (opened == ERROR_SUCCESS) {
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
    } else if (read != ERROR_SUCCESS && !IsAbsent(static_cast<unsigned long>(read)) && read != ERROR_MORE_DATA) {
      LogLine("nothing removed: the install location in HKLM\\%s cannot be read (%s)", kUninstallKey,
              WindowsErrorText(static_cast<unsigned long>(read)).text);
      return ResultFailed;
    }
  } else if (!IsAbsent(static_cast<unsigned long>(opened))) {
    LogLine("nothing removed: the entry HKLM\\%s cannot be read (%s)", kUninstallKey,
            WindowsErrorText(static_cast<unsigned long>(opened)).text);
    return ResultFailed;
  }
  if (!located) {
    Result root = UseMachineInstallRoot();
    if (root != ResultOk) {
      LogLine("nothing removed: the entry names no install location, and the machine's install root is refused or "
              "cannot be read");
      return root;
    }
    const char* viewer = GetInstallFolder();
    if (viewer == nullptr) return ResultFailed;
    if (place.viewer->SetText(viewer) != ResultOk) return ResultOutOfMemory;
  }
  Result trust = GetInstallTrust(place.viewer->GetText(), place.trusted.Get());
  if (trust != ResultOk) {
    LogLine("nothing removed: the folder trusted above %s cannot be worked out", place.viewer->GetText());
    return trust;
  }
  if (place.copy->SetText(place.viewer->GetText()) != ResultOk ||
      place.copy->AppendText(kProgramCopyName) != ResultOk) {
    return ResultOutOfMemory;
  }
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
  HRESULT asked = SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData);
  if (SUCCEEDED(asked) && appData[0] != '\0') {
    std::size_t length = std::strlen(appData);
    if (place.appData->SetText(appData) != ResultOk ||
        (appData[length - 1] != '\\' && place.appData->AppendText("\\") != ResultOk) ||
        place.profiles->SetText(place.appData->GetText()) != ResultOk ||
        place.profiles->AppendText(kProfilesFolder) != ResultOk) {
      return ResultOutOfMemory;
    }
  } else {
    // The profiles' files are then left, and the run fails. A Windows error comes wrapped
    // (0x8007xxxx).
    uint32_t code = static_cast<uint32_t>(asked);
    if ((code & 0xFFFF0000u) == 0x80070000u) {
      LogLine("this user's application-data folder cannot be asked for (%s)", WindowsErrorText(code & 0xFFFFu).text);
    } else {
      LogLine("this user's application-data folder cannot be asked for (0x%08lX)", static_cast<unsigned long>(code));
    }
    place.profilesUnknown = true;
  }
  return ResultOk;
}

// ---- Removing

// Which of the lines a pass takes. The copy of the installer is the entry's uninstaller: it goes,
// with the folders that hold it, only once everything else has, so that while the entry stays the
// uninstall can be run again from it.
enum class Pass { AllButTheCopy, TheCopy };

bool InPass(const Place& place, const char* path, Pass pass) {
  const char* copy = place.copy->GetText();
  bool ofTheCopy = IsFolderLine(path) ? LiesBelow(copy, path) : AsciiEqualNoCase(path, copy);
  return ofTheCopy == (pass == Pass::TheCopy);
}

// Removes the files named in lines, then the folders, the deepest first.
Result RemoveNamed(const Place& place, const char* lines, Pass pass, Removal& removal) {
  ElementRef<String> line = MakeElement<String>();
  if (!line) return ResultOutOfMemory;
  const char* profiles = place.profiles->GetText();
  const char* trusted = place.trusted->GetText();
  const char* root = place.root->GetText();
  const char* at = lines;
  Result next = ResultOk;
  while ((next = NextLine(&at, line.Get())) == ResultOk) {
    const char* path = line->GetText();
    if (IsFolderLine(path) || !InPass(place, path, pass)) continue;
    if (profiles[0] != '\0' && LiesBelow(path, profiles)) {
      RemoveProfileFile(place.appData->GetText(), path, removal);
    } else if (InFolder(path, root)) {
      RemoveViewerFile(trusted, path, removal);
    } else if (place.profilesUnknown) {
      LogLine("%s left in place: it may lie in this user's profiles, which are not known", path);
      Fail(removal, ResultFailed);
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
      if (IsFolderLine(line->GetText()) && InPass(place, line->GetText(), pass) &&
          line->GetLength() > longest->GetLength() && !HasLine(done->GetText(), line->GetText()) &&
          longest->SetText(line->GetText()) != ResultOk) {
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
    } else if (place.profilesUnknown) {
      LogLine("the folder %s is kept: it may lie in this user's profiles, which are not known", folder);
      Fail(removal, ResultFailed);
    } else {
      LogLine("the folder %s is kept: neither in the install's folders nor in this user's profiles", folder);
      ++removal.left;
    }
  }
}

// Removes the product key where it is empty: reading the install root creates it, and an
// administrator's setting (MainPath) stays.
void RemoveEmptyProductKey(HKEY root, const char* rootName, Removal& removal) {
  HKEY key = nullptr;
  LONG opened = RegOpenKeyExA(root, kProductKey, 0, KEY_READ, &key);
  if (opened != ERROR_SUCCESS) {
    if (!IsAbsent(static_cast<unsigned long>(opened))) {
      LogLine("the key %s\\%s cannot be read (%s)", rootName, kProductKey,
              WindowsErrorText(static_cast<unsigned long>(opened)).text);
      Fail(removal, ResultFailed);
    }
    return;
  }
  DWORD subKeys = 0;
  DWORD values = 0;
  LONG queried = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                                  nullptr, nullptr, nullptr);
  RegCloseKey(key);
  if (queried != ERROR_SUCCESS) {
    LogLine("the key %s\\%s cannot be read (%s)", rootName, kProductKey,
            WindowsErrorText(static_cast<unsigned long>(queried)).text);
    Fail(removal, ResultFailed);
    return;
  }
  if (subKeys != 0 || values != 0) return;
  LONG deleted = RegDeleteKeyA(root, kProductKey);
  if (deleted == ERROR_SUCCESS) {
    LogLine("removed the empty key %s\\%s", rootName, kProductKey);
  } else if (!IsAbsent(static_cast<unsigned long>(deleted))) {
    LogLine("the empty key %s\\%s could not be removed (%s)", rootName, kProductKey,
            WindowsErrorText(static_cast<unsigned long>(deleted)).text);
    Fail(removal, ResultFailed);
  }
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
  if (read != ResultOk) {
    LogLine("nothing removed: the record of what was installed cannot be read");
    return read;
  }
  if (!recorded) {
    LogLine("the entry keeps no record of what was installed: the installer's usual names are removed");
    Result named = AddUsualNames(place.viewer->GetText(), lines.Get());
    if (named != ResultOk) {
      LogLine("nothing removed: the usual names could not all be found");
      return named;
    }
  }

  Removal removal;
  removal.scheduled = MakeElement<String>();
  if (!removal.scheduled) return ResultOutOfMemory;
  Result removed = RemoveNamed(place, lines->GetText(), Pass::AllButTheCopy, removal);
  if (removed != ResultOk) return removed;
  if (removal.left == 0 && removal.failed == 0) {
    removed = RemoveNamed(place, lines->GetText(), Pass::TheCopy, removal);
    if (removed != ResultOk) return removed;
  } else if (GetFileAttributesA(place.copy->GetText()) != INVALID_FILE_ATTRIBUTES) {
    LogLine("%s stays while the entry does: it runs the uninstall again", place.copy->GetText());
  }

  if (removal.left > 0 || removal.failed > 0) {
    // What had to be left stays named, so that the uninstall can be run again to finish.
    Result kept = KeepRecordOfWhatIsLeft(lines->GetText());
    if (kept == ResultOk) {
      LogLine("the entry HKLM\\%s stays, naming what is left: run the uninstall again to finish", kUninstallKey);
    } else {
      LogLine("the entry HKLM\\%s stays, still naming all it named: run the uninstall again to finish",
              kUninstallKey);
      Fail(removal, kept);
    }
  } else {
    // The entry in the list of installed programs: with everything gone nothing is left to follow.
    LONG deleted = RegDeleteKeyA(HKEY_LOCAL_MACHINE, kUninstallKey);
    if (deleted == ERROR_SUCCESS) {
      LogLine("removed the entry HKLM\\%s", kUninstallKey);
    } else if (!IsAbsent(static_cast<unsigned long>(deleted))) {
      LogLine("the entry HKLM\\%s could not be removed (%s)", kUninstallKey,
              WindowsErrorText(static_cast<unsigned long>(deleted)).text);
      Fail(removal, ResultFailed);
    }
  }
  RemoveEmptyProductKey(HKEY_LOCAL_MACHINE, "HKLM", removal);
  RemoveEmptyProductKey(HKEY_CURRENT_USER, "HKCU", removal);

  if (removal.held > 0) {
    LogLine("%d held file(s) and folder(s) go at the next restart", removal.held);
    if (ShowsBoxes()) MessageBoxA(nullptr, kHeldText, SetupText::Caption, MB_OK | MB_ICONINFORMATION);
  }
  if (removal.left > 0) LogLine("%d file(s) and folder(s) are left in place on purpose", removal.left);
  if (removal.failed > 0) {
    LogLine("%d failure(s): what they kept is named above", removal.failed);
    return removal.failure;
  }
  return ResultOk;
}

}  // namespace ORV2
