// What the installer's steps share: the application service, the viewer folder, and the opening
// of the steps that write below it.
#include "app/SetupSupport.h"

#include "fs/PathSafety.h"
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
  // it anywhere. A retry looks again.
  return CheckNoLinkBelow(start.trusted->GetText(), start.path->GetText(), LastName::NotChecked, nullptr) == ResultOk
             ? ResultOk
             : ResultFailed;
}

}  // namespace ORV2
