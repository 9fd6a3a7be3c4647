#include "system/SystemAppImp.h"

#include <cstdio>
#include <cstring>

#include "collections/Iterator.h"
#include "core/Core.h"
#include "core/ElementRef.h"
#include "core/Memory.h"
#include "core/MemoryBlock.h"
#include "fs/FileFunc.h"
#include "fs/FileSystemIterator.h"
#include "platform/WinApi.h"
#include "system/Registry.h"
#include "text/String.h"

namespace ORV2 {

namespace {

constexpr uint32_t PathBufferSize = 260;
const char* const ProductKey = "Software\\Orvello";
const char* const ProductFolder = "Orvello\\";
const char* const FallbackProgramFiles = "C:\\Program Files";

// Raised before each temporary-folder name is made; it only varies the names between attempts.
uint32_t s_tempFolderCounter = 0;

// What a folder text needs appended to end in a separator: a backslash for a non-empty text
// without one.
const char* Separator(const char* folder) {
  std::size_t length = std::strlen(folder);
  return length == 0 || folder[length - 1] == '\\' || folder[length - 1] == '/' ? "" : "\\";
}

// The shell's folder for csidl in buffer (as the shell gives it); false when the shell cannot
// resolve it.
bool ShellFolder(int csidl, char* buffer) {
  buffer[0] = '\0';
  if (SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer) != S_OK) return false;
  buffer[PathBufferSize - 1] = '\0';
  return true;
}

// Whether path names, itself, a folder that is no link or other reparse point, and whether what it
// opens is the folder of that identity. A link to the very folder fails too: it is not the name
// the folder was made under.
bool FolderIs(const char* path, const FolderIdentity& identity) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return false;
  }
  HANDLE folder = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  std::memset(&info, 0, sizeof info);
  bool same = GetFileInformationByHandle(folder, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
              (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && info.dwVolumeSerialNumber == identity.volume &&
              info.nFileIndexHigh == identity.indexHigh && info.nFileIndexLow == identity.indexLow;
  CloseHandle(folder);
  return same;
}

}  // namespace

SystemApp* ConstructSystemApp(Core* core, ModuleHandle instance, const char* commandText, int32_t showFlag) {
  return new (std::nothrow) SystemAppImp(core, instance, commandText, showFlag);
}

SystemAppImp::SystemAppImp(Core* core, ModuleHandle instance, const char* commandText, int32_t showFlag)
    : m_instance(instance) {
  if (showFlag > 0) SetStringField(core, m_commandText, commandText);
}

const char* SystemAppImp::TextOf(const ElementField<String>& field) { return field ? field->GetText() : nullptr; }

Result SystemAppImp::SetJoined(ElementField<String>& field, const char* first, const char* second, const char* third) {
  if (first == nullptr) return ResultFailed;
  const char* parts[3] = {first, second, third};
  std::size_t total = 0;
  for (const char* part : parts) total += part == nullptr ? 0 : std::strlen(part);
  MemoryBlock joined(static_cast<uint64_t>(total) + 1);
  if (!joined) return ResultFailed;
  char* text = reinterpret_cast<char*>(joined.Get());
  std::size_t at = 0;
  for (const char* part : parts) {
    if (part == nullptr) continue;
    std::size_t length = std::strlen(part);
    std::memcpy(text + at, part, length);
    at += length;
  }
  text[at] = '\0';
  return SetStringField(GetCore(), field, text);
}

Result SystemAppImp::Initialise() {
  Core* core = GetCore();
  if (core == nullptr) return ResultFailed;

  // Without file functions no folder can be made or removed: only the system facts are read.
  m_fileFunc.Set(CreateElement<FileFunc>(core));
  if (!m_fileFunc) {
    ReadVersion();
    return ResultOk;
  }

  Result result = ResultOk;
  MemoryBlock block(PathBufferSize);
  char* buffer = reinterpret_cast<char*>(block.Get());
  if (buffer == nullptr) {
    result = ResultFailed;
  } else {
    std::memset(buffer, 0, PathBufferSize);
  }

  const char* root = GetInstallRoot(InstallRoot);
  if (root != nullptr) {
    SetJoined(m_toolboxFolder, root, "Toolbox\\");
    SetJoined(m_viewerFolder, root, "Viewer\\");
    SetJoined(m_pluginFolder, root, "Plugin\\");
  }

  if (buffer != nullptr) {
    // A name that fills the whole buffer has been cut: it is not the program's folder.
    DWORD length = GetModuleFileNameA(static_cast<HMODULE>(m_instance), buffer, PathBufferSize);
    if (length != 0 && length < PathBufferSize) {
      buffer[length] = '\0';
      char* lastSeparator = std::strrchr(buffer, '\\');
      if (lastSeparator != nullptr) lastSeparator[1] = '\0';
      SetStringField(core, m_moduleFolder, buffer);
    }
  }

  for (int attempt = 0; attempt < 30; ++attempt) {
    if (CreateTempFolder() == ResultOk) break;
  }

  if (buffer != nullptr) {
    if (ShellFolder(CSIDL_DESKTOPDIRECTORY, buffer)) {
      SetJoined(m_desktopFolder, buffer, Separator(buffer));
    }
    if (ShellFolder(CSIDL_LOCAL_APPDATA, buffer) &&
        SetJoined(m_appDataFolder, buffer, Separator(buffer), ProductFolder) == ResultOk) {
      m_fileFunc->CreateFolder(m_appDataFolder->GetText());
    }
  }

  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD nameSize = sizeof name;
  if (GetComputerNameA(name, &nameSize)) {
    name[MAX_COMPUTERNAME_LENGTH] = '\0';
    SetStringField(core, m_machineName, name);
  }

  RegistryKey key(core);
  key.SetRoot(RegistryRoot(RegistryLocalMachine));
  if (key.Open("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\") == 0) {
    RegistryValue product("^ProductName");
    product.Read(key);
    const char* text = product.GetText();
    if (text != nullptr) {
      // "Microsoft Windows XP" is shown as "Windows XP".
      if (std::strlen(text) > 10) text += 10;
      SetStringField(core, m_osName, text);
    }
    key.Close();
  }

  ReadVersion();
  return result;
}

void SystemAppImp::ReadVersion() {
  OSVERSIONINFOA info;
  std::memset(&info, 0, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;
  if (GetVersionExA(&info)) {
    m_majorVersion = static_cast<int32_t>(info.dwMajorVersion);
    m_minorVersion = static_cast<int32_t>(info.dwMinorVersion);
  }
}

Result SystemAppImp::Destroy() {
  // Released while registered, it takes its service entry with it: no entry outlives it.
  ClearServiceSlot(TypeSystemApp, this);
  ClearTempFolder();
  RemoveTempFolder();
  ReleaseTempHold();
  ElementField<String>* fields[] = {&m_commandText,  &m_programFilesRoot, &m_mainPath,     &m_toolboxFolder,
                                    &m_viewerFolder, &m_pluginFolder,     &m_moduleFolder, &m_tempFolder,
                                    &m_desktopFolder, &m_appDataFolder,   &m_machineName,  &m_osName};
  for (ElementField<String>* field : fields) field->Clear();
  m_fileFunc.Clear();
  return ElementBase<SystemApp>::Destroy();
}

// The folder is removed only when ClearTempFolder emptied it; a folder that still holds
// something (a subfolder, a hidden file) stays. The hold goes first (the system would refuse to
// remove a folder that is open without delete sharing), and the name is checked after it.
void SystemAppImp::RemoveTempFolder() {
  if (m_tempHeld.Depth() == 0) return;
  // Only the folder held since its creation, still at its name; the walk checks it again after
  // letting it go (the system refuses to remove a folder open without delete sharing).
  if (TempFolderIsHeld()) m_tempHeld.RemoveInnermost(nullptr);
  ReleaseTempHold();
}

Result SystemAppImp::ClearTempFolder() {
  ElementRef<FileFunc> fileFunc = MakeElement<FileFunc>();
  ElementRef<String> path = MakeElement<String>();
  const char* folder = GetTempFolder();
  if (!fileFunc || !path || folder == nullptr) return ResultOk;
  // Only the folder this run made and still holds is emptied, and only through its own name.
  if (!TempFolderIsHeld()) return ResultOk;
  ElementRef<FileSystemIterator> lister = MakeElement<FileSystemIterator>();
  if (!lister || lister->SetFolder(folder) != ResultOk) return ResultOk;
  lister->SetMaxDepth(0);
  lister->SetIncludeFolders(0);
  lister->SetIncludeFiles(1);
  lister->SetCollect(1);
  lister->Run(0);
  Iterator* results = lister->GetResults(nullptr);
  if (results == nullptr) return ResultOk;
  for (results->First(); !results->IsAtEnd(); results->Next()) {
    Element* entry = EntryElement(results->GetCurrent());
    if (entry == nullptr || entry->GetType() != TypeString) continue;
    const char* name = static_cast<String*>(entry)->GetText();
    if (name == nullptr) continue;
    // A path that could not be put together whole is not deleted: it would name another file.
    if (path->SetText(folder) != ResultOk || path->AppendText(name) != ResultOk) continue;
    // The name is checked again before each delete: a folder swapped meanwhile loses nothing. The
    // file goes by its name inside the held folder, a link itself, never what it leads to.
    if (!TempFolderIsHeld()) break;
    m_tempHeld.RemoveFile(name, nullptr);
  }
  lister->ReleaseResults(results);
  return ResultOk;
}

bool SystemAppImp::HoldTempFolder(const char* path) {
  ReleaseTempHold();
  char folder[PathBufferSize + 2];
  std::size_t length = std::strlen(path);
  const char* last = std::strrchr(path, '\\');
  if (last == nullptr || length + 2 > sizeof folder) return false;
  std::memcpy(folder, path, length);
  folder[length] = '\\';
  folder[length + 1] = '\0';
  char trusted[PathBufferSize + 2];
  std::size_t top = static_cast<std::size_t>(last - path) + 1;
  std::memcpy(trusted, path, top);
  trusted[top] = '\0';
  // Others may read and write inside, but not delete or rename the folder while it is held.
  return m_tempHeld.Hold(trusted, folder, false, nullptr) == ResultOk && m_tempHeld.Depth() == 1;
}

void SystemAppImp::ReleaseTempHold() { m_tempHeld.Release(); }

bool SystemAppImp::TempFolderIsHeld() {
  const char* folder = GetTempFolder();
  if (m_tempHeld.Depth() != 1 || folder == nullptr) return false;
  char path[PathBufferSize];
  std::size_t length = std::strlen(folder);
  if (length < 2 || length >= sizeof path || folder[length - 1] != '\\') return false;
  std::memcpy(path, folder, length - 1);
  path[length - 1] = '\0';
  return FolderIs(path, m_tempHeld.Identity(0));
}

int32_t SystemAppImp::ShowError(const char* text, const char* caption) {
  return MessageBoxA(nullptr, text, caption != nullptr ? caption : "Error", MB_ICONERROR | MB_OK);
}

int32_t SystemAppImp::ShowInfo(const char* text, const char* caption) {
  return MessageBoxA(nullptr, text, caption != nullptr ? caption : "Info", MB_OK);
}

Result SystemAppImp::OpenDocument(const char* file) {
  ShellExecuteA(nullptr, nullptr, file, nullptr, nullptr, SW_SHOWNORMAL);
  return ResultOk;
}

uint32_t SystemAppImp::WaitForInput(uint32_t milliseconds) {
  return MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds, QS_ALLEVENTS);
}

Result SystemAppImp::SetCommandText(const char* text) { return SetStringField(GetCore(), m_commandText, text); }
Result SystemAppImp::SetModuleFolder(const char* text) { return SetStringField(GetCore(), m_moduleFolder, text); }
Result SystemAppImp::SetMachineName(const char* text) { return SetStringField(GetCore(), m_machineName, text); }
Result SystemAppImp::SetOsName(const char* text) { return SetStringField(GetCore(), m_osName, text); }
Result SystemAppImp::SetToolboxFolder(const char* text) { return SetStringField(GetCore(), m_toolboxFolder, text); }
Result SystemAppImp::SetViewerFolder(const char* text) { return SetStringField(GetCore(), m_viewerFolder, text); }
Result SystemAppImp::SetPluginFolder(const char* text) { return SetStringField(GetCore(), m_pluginFolder, text); }
Result SystemAppImp::SetTempFolder(const char* text) { return SetStringField(GetCore(), m_tempFolder, text); }
Result SystemAppImp::SetDesktopFolder(const char* text) { return SetStringField(GetCore(), m_desktopFolder, text); }
Result SystemAppImp::SetAppDataFolder(const char* text) { return SetStringField(GetCore(), m_appDataFolder, text); }

const char* SystemAppImp::GetInstallRoot(int32_t kind) {
  switch (kind) {
    case InstallRoot: {
      const char* recorded = GetRecordedRoot();
      if (recorded == nullptr) return nullptr;
      return recorded[0] != '\0' ? recorded : GetDefaultRoot();
    }
    case DefaultInstallRoot: return GetDefaultRoot();
    case RecordedInstallRoot: return GetRecordedRoot();
    default: return nullptr;
  }
}

// "MainPath" of the current user, else of the machine, exactly as stored; the empty text when
// neither holds one. Null when no String could be had, or when storage ran out while reading: a
// root that could not be read is not taken for one that is not recorded, which would send the
// product to the default root. Once found it stays for the run.
const char* SystemAppImp::GetRecordedRoot() {
  if (!m_mainPath) {
    m_mainPath.Set(Make<String>());
    if (!m_mainPath) return nullptr;
  }
  if (m_mainPath->GetLength() == 0) {
    if (ReadRegistryText(ProductKey, "^MainPath", RegistryCurrentUser, m_mainPath.Get()) != ResultOk) return nullptr;
    if (m_mainPath->GetLength() == 0 &&
        ReadRegistryText(ProductKey, "^MainPath", RegistryLocalMachine, m_mainPath.Get()) != ResultOk) {
      return nullptr;
    }
  }
  return m_mainPath->GetText();
}

// The program-files folder, a backslash and "Orvello\", worked out anew on every call.
const char* SystemAppImp::GetDefaultRoot() {
  if (!m_programFilesRoot) {
    m_programFilesRoot.Set(Make<String>());
    if (!m_programFilesRoot) return nullptr;
  }
  MemoryBlock block(PathBufferSize);
  char* buffer = reinterpret_cast<char*>(block.Get());
  if (buffer == nullptr) return m_programFilesRoot->GetText();
  std::memset(buffer, 0, PathBufferSize);

  RegistryKey key(GetCore());
  key.SetRoot(RegistryRoot(RegistryLocalMachine));
  RegistryValue value("^ProgramFilesDir");
  const char* folder = nullptr;
  if (key.Open("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\") == 0) {
    // A value that could not be read for lack of storage is not taken for a missing one.
    if (value.Read(key) == RegistryOutOfMemory) return m_programFilesRoot->GetText();
    folder = value.GetText();
    key.Close();
  }
  // A folder too long for a path with the product folder below it is no usable program-files
  // folder: the system's usual one is taken instead.
  std::size_t productLength = std::strlen(ProductFolder);
  if (folder == nullptr || std::strlen(folder) + 1 + productLength + 1 > PathBufferSize) folder = FallbackProgramFiles;

  std::strcpy(buffer, folder);
  if (buffer[0] != '\0') std::strcat(buffer, "\\");
  std::strcat(buffer, ProductFolder);
  m_programFilesRoot->SetText(buffer);
  return m_programFilesRoot->GetText();
}

void SystemAppImp::SetInstallRoot(const char* text, int32_t kind) {
  switch (kind) {
    case InstallRoot:
    case DefaultInstallRoot:
      SetStringField(GetCore(), m_programFilesRoot, text);
      break;
    case RecordedInstallRoot:
      WriteRegistryText(ProductKey, "^MainPath", RegistryCurrentUser, text);
      WriteRegistryText(ProductKey, "^MainPath", RegistryLocalMachine, text);
      break;
    default:
      break;
  }
}

namespace {

// Opens keyPath under root, creating it when it cannot be opened. Reading the install root thus
// leaves the empty product key behind where it was missing and may be created.
void OpenOrCreate(RegistryKey& key, const char* keyPath, int32_t root) {
  key.SetRoot(RegistryRoot(root));
  if (key.Open(keyPath) != 0) {
    key.CreateKey(keyPath);
    key.Open(keyPath);
  }
}

}  // namespace

// 0, or ResultOutOfMemory when the value or the target's text could not be had for lack of
// storage.
Result SystemAppImp::ReadRegistryText(const char* keyPath, const char* valueName, int32_t root, String* target) {
  RegistryKey key(GetCore());
  OpenOrCreate(key, keyPath, root);
  RegistryValue value(valueName);
  if (value.Read(key) == RegistryOutOfMemory) return ResultOutOfMemory;
  const char* text = value.GetText() != nullptr ? value.GetText() : "";
  Result result = target->SetText(text) == ResultOk ? ResultOk : ResultOutOfMemory;
  key.Close();
  return result;
}

void SystemAppImp::WriteRegistryText(const char* keyPath, const char* valueName, int32_t root, const char* text) {
  RegistryKey key(GetCore());
  OpenOrCreate(key, keyPath, root);
  RegistryValue value(valueName);
  // A text whose copy cannot be had leaves the value not valid, and Write then writes nothing; a
  // null text removes the value.
  value.SetText(text);
  value.Write(key);
  key.Close();
}

Result SystemAppImp::CreateTempFolder() {
  // Each attempt starts from nothing, so a failed one leaves no name behind.
  SetTempFolder(nullptr);
  MemoryBlock block(PathBufferSize);
  char* buffer = reinterpret_cast<char*>(block.Get());
  if (buffer == nullptr) return ResultFailed;
  std::memset(buffer, 0, PathBufferSize);
  DWORD length = GetTempPathA(PathBufferSize, buffer);
  // Without the system's temporary folder there is no place for this run's own.
  if (length == 0 || length >= PathBufferSize || !m_fileFunc) return ResultFailed;

  uint32_t counter = ++s_tempFolderCounter;
  uint32_t number = counter * 123456789u + ((timeGetTime() + 1224122814u) ^ 1932168259u);
  char name[24];
  std::snprintf(name, sizeof name, "ORV%d", static_cast<int32_t>(number));
  if (length + std::strlen(name) + 2 > PathBufferSize) return ResultFailed;
  std::strcat(buffer, name);

  // Only a folder that this call made is this run's: one that exists already (left by another
  // run, or planted by someone else) is a failed attempt, and teardown never empties it.
  // CreateFolder makes the levels above it; CreateDirectoryA fails on a folder that is there.
  m_fileFunc->CreateFolder(buffer);
  if (!CreateDirectoryA(buffer, nullptr)) return ResultFailed;
  // Held from here to teardown. A folder that cannot be held is given up; one whose name no longer
  // leads to what was held (swapped since it was made) is left alone, as somebody else's.
  if (!HoldTempFolder(buffer)) {
    DWORD attributes = GetFileAttributesA(buffer);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      RemoveDirectoryA(buffer);
    }
    return ResultFailed;
  }
  if (!FolderIs(buffer, m_tempHeld.Identity(0))) {
    ReleaseTempHold();
    return ResultFailed;
  }
  std::strcat(buffer, "\\");
  if (SetTempFolder(buffer) != ResultOk) {
    ReleaseTempHold();
    buffer[std::strlen(buffer) - 1] = '\0';
    RemoveDirectoryA(buffer);
    return ResultFailed;
  }
  return ResultOk;
}

}  // namespace ORV2
