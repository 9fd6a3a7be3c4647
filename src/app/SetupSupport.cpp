// What the installer's steps share: the application service, the viewer folder, and the opening
// of the steps that write below it.
#include "app/SetupSupport.h"

#include "app/Modes.h"
#include "archive/ArchiveEngine.h"
#include "platform/WinApi.h"
#include "system/SystemApp.h"

namespace ORV2 {

SystemApp* GetSystemApp() {
  Core* core = GetCore();
  return core != nullptr ? static_cast<SystemApp*>(core->GetService(TypeSystemApp)) : nullptr;
}

const char* GetInstallFolder() {
  SystemApp* app = GetSystemApp();
  const char* folder = app != nullptr ? app->GetViewerFolder() : nullptr;
  return IsLocalDrivePath(folder) ? folder : nullptr;
}

Result OpenViewerStep(const char* subfolder, ViewerStepStart& start) {
  start.viewer = GetInstallFolder();
  if (GetSystemApp() == nullptr || start.viewer == nullptr) return ResultFailed;
  start.path = MakeElement<FilePath>();
  start.files = MakeElement<FileFunc>();
  start.trusted = MakeElement<String>();
  if (!start.path || !start.files || !start.trusted) return ResultOutOfMemory;
  if (start.path->SetText(start.viewer) != ResultOk) return ResultOutOfMemory;
  if (subfolder[0] != '\0' && start.path->AppendFolder(subfolder) != ResultOk) return ResultOutOfMemory;
  Result trust = GetInstallTrust(start.viewer, start.trusted.Get());
  if (trust != ResultOk) return trust;
  const char* trusted = start.trusted->GetText();
  if (GetFileAttributesA(trusted) == INVALID_FILE_ATTRIBUTES) {
    LogLine("%s not written: the trusted folder %s is missing (%s)", start.path->GetText(), trusted,
            WindowsErrorText(GetLastError()).text);
    return ResultFailed;
  }
  // Everything the step writes, deletes, moves or loads lies below: a link on the way would send
  // it anywhere. A retry looks again.
  EngineCause cause;
  if (CheckNoLinkBelow(trusted, start.path->GetText(), &cause) == ResultOk) return ResultOk;
  ElementRef<String> at = MakeElement<String>();
  if (!at || FindLinkOnTheWay(trusted, start.path->GetText(), at.Get()) != ResultOk) return ResultOutOfMemory;
  LogLine("%s not written: %s is a link or junction (below the trusted folder %s)", start.path->GetText(),
          at->GetText(), trusted);
  return ResultFailed;
}

}  // namespace ORV2
