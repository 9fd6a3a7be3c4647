// The ActiveX step: the browser control goes into the viewer folder under the first of eight
// numbered names that is free or can be freed (a running browser may hold an earlier one), and
// registers itself through its DllRegisterServer export.
#include "app/Installer.h"
#include "app/Modes.h"
#include "app/SetupSupport.h"
#include "archive/Archive.h"
#include "archive/ArchiveEngine.h"
#include "core/ElementRef.h"
#include "fs/FileFunc.h"
#include "fs/FilePath.h"
#include "platform/WinApi.h"
#include "text/String.h"

namespace ORV2 {

namespace {

constexpr int kControlNames = 8;
constexpr const char* kControlName = "ORVCtrl.dll";
constexpr const char* kControlEntry = "ActiveX\\ORVCtrl1.dll";

using RegisterServer = HRESULT(WINAPI*)();

// Loads the copied control and lets it register itself; 1 when it does not load.
Result RegisterControl(const char* path) {
  OleInitialize(nullptr);
  void* module = LoadControlLibrary(path);
  if (reinterpret_cast<uintptr_t>(module) < 32) {
    OleUninitialize();
    LogLine("control %s does not load", path);
    return ResultFailed;
  }
  HMODULE library = static_cast<HMODULE>(module);
  FARPROC entry = GetProcAddress(library, "DllRegisterServer");
  // A control without the export, or one whose registration reports failure, still counts.
  if (entry != nullptr) {
    HRESULT registered = reinterpret_cast<RegisterServer>(reinterpret_cast<void*>(entry))();
    LogLine("control %s registered: DllRegisterServer returned 0x%08lX", path, static_cast<unsigned long>(registered));
  } else {
    LogLine("control %s has no DllRegisterServer", path);
  }
  FreeLibrary(library);
  OleUninitialize();
  return ResultOk;
}

}  // namespace

Result InstallActiveXControl(Archive* archive) {
  const char* viewer = GetInstallFolder();
  if (GetSystemApp() == nullptr || viewer == nullptr || archive == nullptr) return ResultFailed;
  ElementRef<FilePath> path = MakeElement<FilePath>();
  if (!path) return ResultOutOfMemory;
  ElementRef<FileFunc> files = MakeElement<FileFunc>();
  if (!files) return ResultOutOfMemory;
  path->SetText(viewer);
  if (!PathIs(path.Get(), viewer, "")) return ResultOutOfMemory;
  // The control is written, deleted and loaded here: no folder from the trusted one down to it
  // may be a link (a library planted beside a linked control would load elevated).
  ElementRef<String> trusted = MakeElement<String>();
  if (!trusted) return ResultOutOfMemory;
  Result trust = GetInstallTrust(viewer, trusted.Get());
  if (trust != ResultOk) return trust;
  EngineCause cause;
  if (CheckNoLinkBelow(trusted->GetText(), viewer, &cause) != ResultOk) return ResultFailed;

  // The first name that is free, or whose file can be deleted (no browser holds it).
  bool found = false;
  for (int n = 1; n <= kControlNames && !found; ++n) {
    const char digit[2] = {static_cast<char>('0' + n), '\0'};
    // "ORVCtrl.dll" with the digit appended to its name part.
    char numbered[] = "ORVCtrl?.dll";
    numbered[7] = digit[0];
    path->SetFileName(kControlName);
    path->AppendName(digit);
    if (!FileNameIs(path.Get(), numbered)) return ResultOutOfMemory;
    found = files->Exists(path->GetText()) != ResultOk || files->RemoveFile(path->GetText()) == ResultOk;
  }
  if (!found && files->Exists(path->GetText()) == ResultOk) {
    LogLine("no free control name: ORVCtrl1.dll to ORVCtrl8.dll are all held");
    return ResultNoFreeControlName;
  }
  LogLine("control name %s chosen", path->GetFileName());

  // The viewer folder may not exist yet; if it cannot be made, the extraction says so.
  files->CreateFolder(path->GetText());
  if (archive->SetTrustedFolder(trusted->GetText()) != ResultOk) return ResultOutOfMemory;
  Result result = archive->ExtractFile(path->GetText(), kControlEntry);
  archive->SetTrustedFolder(nullptr);
  if (result != ResultOk) {
    LogLine("control %s not written (result %d)", path->GetText(), result);
    return result;
  }
  // Looked at once more right before the library is loaded.
  if (CheckNoLinkBelow(trusted->GetText(), path->GetText(), &cause) != ResultOk) {
    LogLine("control %s not loaded: a link on its way", path->GetText());
    return ResultFailed;
  }
  return RegisterControl(path->GetText());
}

}  // namespace ORV2
