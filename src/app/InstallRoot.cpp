// Where the installer installs. It runs elevated and installs for the whole machine, so the root
// comes from the machine's record alone: the current user's "MainPath", which any of the user's
// unelevated programs can write, is not read (the application object's own lookup, which the
// viewer uses, still reads it first). The root must be a local folder named in full.
#include <cstring>

#include "app/Modes.h"
#include "app/SetupSupport.h"
#include "core/Ascii.h"
#include "core/ElementRef.h"
#include "platform/FolderSecurity.h"
#include "platform/WinApi.h"
#include "system/Registry.h"
#include "system/SystemApp.h"
#include "text/String.h"

namespace ORV2 {

namespace {

constexpr const char* kProductKey = "Software\\Orvello";
constexpr const char* kVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\";
constexpr const char* kFallbackProgramFiles = "C:\\Program Files";
constexpr const char* kProductFolder = "Orvello\\";
// The longest path the steps write below the root (a driver's name beside its target); with a
// numbered name and the terminator it must still fit a Windows path.
constexpr std::size_t kLongestBelowRoot = sizeof "Viewer\\Engine01\\ControlW32.dll.orv-new4294967295";

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A text value of the machine's hive: ResultOk with its text (empty, *found false, when the key
// or value is missing), ResultOutOfMemory when storage ran out, ResultFailed (logged) when the key
// or the value cannot be read: never taken for a missing one, which would put a default in its place.
Result ReadMachineText(const char* keyPath, const char* valueName, String* target, bool* found) {
  *found = false;
  RegistryKey key(GetCore());
  key.SetRoot(RegistryRoot(RegistryLocalMachine));
  int32_t opened = key.Open(keyPath);
  if (opened == 1) return target->SetText("") == ResultOk ? ResultOk : ResultOutOfMemory;
  RegistryValue value(valueName);
  int32_t read = opened == 0 ? value.Read(key) : RegistryFailed;
  // The key's opening and the read leave the system's error behind.
  DWORD error = GetLastError();
  key.Close();
  if (read == RegistryOutOfMemory) return ResultOutOfMemory;
  if (read == RegistryFailed) {
    LogLine("HKLM\\%s, value %s, cannot be read (%s)", keyPath, valueName[0] == '^' ? valueName + 1 : valueName,
            WindowsErrorText(error).text);
    return ResultFailed;
  }
  *found = value.GetText() != nullptr;
  return target->SetText(*found ? value.GetText() : "") == ResultOk ? ResultOk : ResultOutOfMemory;
}

// The Program Files folder with its backslash: the machine's "ProgramFilesDir", or the usual one
// when none is recorded. ResultFailed for a value that is empty or no local folder: such a
// machine is not one to guess about.
Result ReadProgramFiles(String* folder) {
  bool found = false;
  Result read = ReadMachineText(kVersionKey, "^ProgramFilesDir", folder, &found);
  if (read != ResultOk) return read;
  if (!found && folder->SetText(kFallbackProgramFiles) != ResultOk) return ResultOutOfMemory;
  if (folder->GetLength() == 0) return ResultFailed;
  if (folder->GetText()[folder->GetLength() - 1] != '\\' && folder->AppendText("\\") != ResultOk) {
    return ResultOutOfMemory;
  }
  return IsLocalDrivePath(folder->GetText()) ? ResultOk : ResultFailed;
}

// Whether the root's text, without its trailing backslash, names something that is no folder.
bool NamesNonFolder(const char* root, String* scratch) {
  if (scratch->SetText(root) != ResultOk) return true;
  int32_t length = scratch->GetLength();
  if (length > 3 && scratch->GetText()[length - 1] == '\\') scratch->Truncate(length - 1);
  DWORD attributes = GetFileAttributesA(scratch->GetText());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Sets one of the application object's component folders to root + name.
Result SetComponentFolder(SystemApp* app, Result (SystemApp::*set)(const char*), const char* root, const char* name,
                          String* scratch) {
  if (scratch->SetText(root) != ResultOk || scratch->AppendText(name) != ResultOk) return ResultOutOfMemory;
  return (app->*set)(scratch->GetText()) == ResultOk ? ResultOk : ResultOutOfMemory;
}

// Whether the root lies outside the Program Files folder: then nothing the system made keeps
// standard users out of it, only the owner and access list of its own folders.
Result IsOutsideProgramFiles(const char* root, String* scratch, bool* outside) {
  Result trust = GetInstallTrust(root, scratch);
  if (trust != ResultOk) return trust;
  *outside = scratch->GetLength() == 3;
  return ResultOk;
}

// Calls visit(folder) for each folder of root below its drive, from the top, with scratch holding
// the folder's path (no trailing backslash); stops at the first visit that returns false.
template <typename Visit>
Result EachFolderBelowDrive(const char* root, String* scratch, Visit visit) {
  for (std::size_t i = 3; root[i] != '\0'; ++i) {
    if (root[i] != '\\') continue;
    if (scratch->SetText(root) != ResultOk) return ResultOutOfMemory;
    scratch->Truncate(static_cast<int32_t>(i));
    if (!visit(scratch->GetText())) return ResultFailed;
  }
  return ResultOk;
}

// An existing folder of a root outside Program Files that a standard user owns (made first, say
// at the drive's root, where users may make folders) could be changed under the install: refused.
Result CheckRootOwners(const char* root, String* scratch) {
  bool outside = false;
  Result checked = IsOutsideProgramFiles(root, scratch, &outside);
  if (checked != ResultOk || !outside) return checked;
  return EachFolderBelowDrive(root, scratch, [](const char* folder) {
    if (GetFileAttributesA(folder) == INVALID_FILE_ATTRIBUTES) return true;
    if (Platform::GetFolderOwner(folder) == Platform::FolderOwner::Administrators) return true;
    LogLine("install root refused: %s is owned by neither the administrators nor the system", folder);
    return false;
  });
}

}  // namespace

Result MakeInstallRoot(const char* viewer) {
  ElementRef<String> root = MakeElement<String>();
  ElementRef<String> scratch = MakeElement<String>();
  if (!root || !scratch) return ResultOutOfMemory;
  // The viewer folder is the root and "Viewer\".
  if (root->SetText(viewer) != ResultOk) return ResultOutOfMemory;
  int32_t length = root->GetLength();
  const char* text = root->GetText();
  int32_t cut = length - 1;
  while (cut > 0 && text[cut - 1] != '\\') --cut;
  if (cut <= 3) return ResultOk;
  root->Truncate(cut);
  bool outside = false;
  Result checked = IsOutsideProgramFiles(root->GetText(), scratch.Get(), &outside);
  if (checked != ResultOk || !outside) return checked;
  return EachFolderBelowDrive(root->GetText(), scratch.Get(), [](const char* folder) {
    if (GetFileAttributesA(folder) != INVALID_FILE_ATTRIBUTES) return true;
    if (!CreateDirectoryA(folder, nullptr)) {
      LogLine("install root folder %s cannot be made (error %lu)", folder, static_cast<unsigned long>(GetLastError()));
      return false;
    }
    if (!Platform::RestrictFolderToAdministrators(folder)) {
      // A folder left with what it inherited would let users in: it goes again.
      LogLine("install root folder %s cannot be given its access list: removed", folder);
      RemoveDirectoryA(folder);
      return false;
    }
    LogLine("install root folder %s made, for administrators and the system alone", folder);
    return true;
  });
}

bool IsLocalDrivePath(const char* folder) {
  if (folder == nullptr || !IsLetter(folder[0]) || folder[1] != ':' || folder[2] != '\\') return false;
  std::size_t length = std::strlen(folder);
  if (length + kLongestBelowRoot > MAX_PATH) return false;
  std::size_t begin = 3;
  for (std::size_t i = 3; i <= length; ++i) {
    char c = folder[i];
    if (c == '\0' || c == '\\') {
      std::size_t name = i - begin;
      // "C:\\x", "C:\a\.\" and "C:\a\..\" name other folders than their text seems to.
      if (c == '\\' && name == 0) return false;
      if (name > 0 && folder[begin] == '.' && (name == 1 || (name == 2 && folder[begin + 1] == '.'))) return false;
      begin = i + 1;
      continue;
    }
    // Forward slashes, stream names and wildcards, and control characters: no plain folder.
    if (static_cast<unsigned char>(c) < 0x20 || std::strchr("/:*?\"<>|", c) != nullptr) return false;
  }
  return true;
}

Result UseMachineInstallRoot() {
  SystemApp* app = GetSystemApp();
  if (app == nullptr) return ResultFailed;
  ElementRef<String> root = MakeElement<String>();
  ElementRef<String> scratch = MakeElement<String>();
  if (!root || !scratch) return ResultOutOfMemory;
  bool found = false;
  Result read = ReadMachineText(kProductKey, "^MainPath", root.Get(), &found);
  if (read != ResultOk) return read;
  if (root->GetLength() == 0) {
    // The default root: the Program Files folder and the product's folder.
    read = ReadProgramFiles(root.Get());
    if (read != ResultOk) return read;
    if (root->AppendText(kProductFolder) != ResultOk) return ResultOutOfMemory;
  }
  const char* text = root->GetText();
  if (!IsLocalDrivePath(text) || NamesNonFolder(text, scratch.Get())) return ResultFailed;
  Result owners = CheckRootOwners(text, scratch.Get());
  if (owners != ResultOk) return owners;
  // The steps install below the viewer folder; the other two follow the same root.
  Result set = SetComponentFolder(app, &SystemApp::SetViewerFolder, text, "Viewer\\", scratch.Get());
  if (set == ResultOk) set = SetComponentFolder(app, &SystemApp::SetToolboxFolder, text, "Toolbox\\", scratch.Get());
  if (set == ResultOk) set = SetComponentFolder(app, &SystemApp::SetPluginFolder, text, "Plugin\\", scratch.Get());
  return set;
}

Result GetInstallTrust(const char* viewer, String* trusted) {
  if (!IsLocalDrivePath(viewer)) return ResultFailed;
  Result read = ReadProgramFiles(trusted);
  if (read == ResultOutOfMemory) return read;
  if (read == ResultOk) {
    const char* folder = trusted->GetText();
    std::size_t n = std::strlen(folder);
    std::size_t i = 0;
    while (i < n && AsciiUpper(folder[i]) == AsciiUpper(viewer[i])) ++i;
    if (i == n) return ResultOk;
  }
  // Anywhere else only the drive is the system's.
  const char drive[4] = {viewer[0], ':', '\\', '\0'};
  return trusted->SetText(drive) == ResultOk ? ResultOk : ResultOutOfMemory;
}

}  // namespace ORV2
