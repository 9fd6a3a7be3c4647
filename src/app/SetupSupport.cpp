// What the installer's steps share: the application service, the viewer folder, and the opening
// of the steps that write below it.
#include "app/SetupSupport.h"

#include "app/Modes.h"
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
  Result made = MakeInstallRoot(start.viewer);
  if (made != ResultOk) return made;
  // Everything the step writes, deletes, moves or loads lies below: a link on the way would send
  // it anywhere. The folders are held while the step runs; a retry holds them again.
  FileCause cause;
  if (start.held.Hold(start.trusted->GetText(), start.path->GetText(), true, &cause) != ResultOk) {
    LogLine("%s not used: %s", start.path->GetText(), cause.text != nullptr ? cause.text : "it cannot be held");
    return ResultFailed;
  }
  return ResultOk;
}

}  // namespace ORV2
