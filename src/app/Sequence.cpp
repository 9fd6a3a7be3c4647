// The installer's entry and its sequence: start the framework, open the payload beside the
// program, run the three steps with their retry dialogs, report and shut down.
#include <cstring>

#include "app/Installer.h"
#include "app/SetupSupport.h"
#include "archive/Archive.h"
#include "core/ElementRef.h"
#include "fs/FilePath.h"
#include "kinds/Kinds.h"
#include "platform/WinApi.h"
#include "system/SystemApp.h"
#include "text/String.h"

namespace ORV2 {

SystemApp* GetSystemApp() {
  Core* core = GetCore();
  return core != nullptr ? static_cast<SystemApp*>(core->GetService(TypeSystemApp)) : nullptr;
}

const char* GetInstallFolder() {
  SystemApp* app = GetSystemApp();
  const char* folder = app != nullptr ? app->GetViewerFolder() : nullptr;
  if (folder == nullptr) return nullptr;
  bool drive = ((folder[0] >= 'A' && folder[0] <= 'Z') || (folder[0] >= 'a' && folder[0] <= 'z')) &&
               folder[1] == ':' && folder[2] == '\\';
  bool share = folder[0] == '\\' && folder[1] == '\\' && folder[2] != '\0' && folder[2] != '\\';
  return drive || share ? folder : nullptr;
}

bool PathIs(FilePath* path, const char* head, const char* tail) {
  const char* text = path->GetText();
  if (text == nullptr) text = "";
  std::size_t headLength = std::strlen(head);
  return std::strncmp(text, head, headLength) == 0 && std::strcmp(text + headLength, tail) == 0;
}

bool FileNameIs(FilePath* path, const char* name) {
  const char* now = path->GetFileName();
  if (name == nullptr || name[0] == '\0') return now == nullptr || now[0] == '\0';
  return now != nullptr && std::strcmp(now, name) == 0;
}

Core* StartUp(void* instance, const char* commandLine, int32_t show) {
  // Constructs and claims the Core, gives the thread its slot and initialises the Core.
  Core* core = StartCore();
  if (core == nullptr) return nullptr;
  SystemApp* app = ConstructSystemApp(core, instance, commandLine, show);
  if (app == nullptr) {
    StopCore();
    return nullptr;
  }
  // Locations it could not work out stay empty; the steps check what they use.
  app->Initialise();
  // The Core owns the application object and tears it down: registered without a claim.
  core->SetService(TypeSystemApp, app);
  return core;
}

namespace {

// Shows a retry dialog of the sequence and returns the button chosen.
int AskUser(const char* text, UINT buttons) { return MessageBoxA(nullptr, text, SetupText::Caption, buttons); }

Result RunSteps(Archive* archive) {
  while (InstallDrivers(archive) != ResultOk) {
    // Closing the dialog counts as Cancel.
    if (AskUser(SetupText::DriversFailed, MB_RETRYCANCEL) != IDRETRY) return ResultCancelled;
  }
  while (InstallActiveXControl(archive) != ResultOk) {
    int answer = AskUser(SetupText::ActiveXFailed, MB_ABORTRETRYIGNORE);
    if (answer == IDIGNORE) break;
    if (answer != IDRETRY) return ResultCancelled;
  }
  while (InstallGeckoPlugin(archive) != ResultOk) {
    int answer = AskUser(SetupText::GeckoFailed, MB_ABORTRETRYIGNORE);
    if (answer == IDIGNORE) return ResultOk;
    if (answer != IDRETRY) return ResultCancelled;
  }
  return ResultOk;
}

}  // namespace

Result RunInstall(const char* archivePath) {
  if (GetSystemApp() == nullptr) return ResultFailed;
  ElementRef<String> path = MakeElement<String>();
  if (!path) return ResultOutOfMemory;
  if (path->SetText(archivePath) != ResultOk) return ResultOutOfMemory;
  ElementRef<Archive> archive = MakeElement<Archive>();
  if (!archive) return ResultOutOfMemory;

  Result result = archive->SetMode(Archive::ModeRead);
  if (result != ResultOk) return result;
  result = archive->Open(path->GetText());
  if (result == ResultOk) result = RunSteps(archive.Get());
  archive->Close();
  return result;
}

namespace {

// Reports the sequence's outcome; the user's cancel and success show nothing.
void Report(Result result) {
  if (result == ResultOk || result == ResultCancelled) return;
  SystemApp* app = GetSystemApp();
  const char* text = result == ResultOutOfMemory ? SetupText::OutOfMemory : SetupText::UnknownError;
  if (app != nullptr) {
    app->ShowError(text, nullptr);
  } else {
    // Without the application object the framework never started: say so all the same.
    MessageBoxA(nullptr, text, "Error", MB_OK | MB_ICONERROR);
  }
}

}  // namespace

Result InstallFromProgramFolder() {
  SystemApp* app = GetSystemApp();
  // Without the application object nothing can be shown either.
  if (app == nullptr) return ResultFailed;
  Result result = ResultFailed;
  ElementRef<String> payload = MakeElement<String>();
  const char* folder = app->GetModuleFolder();
  // Without the program's folder the payload would be looked for relative to the current folder,
  // which is not where it lies.
  if (payload && folder != nullptr && folder[0] != '\0' && payload->SetText(folder) == ResultOk &&
      payload->AppendText(SetupText::PayloadName) == ResultOk) {
    result = RunInstall(payload->GetText());
  }
  payload.Reset();
  Report(result);
  return result;
}

int SetupMain(void* instance, const char* commandLine, int32_t show) {
  Core* core = StartUp(instance, commandLine, show);
  if (core == nullptr) {
    // Nothing was installed: a start that failed is a failure, not a success. Its causes are
    // storage the framework could not get.
    Report(ResultOutOfMemory);
    return -1;
  }
  Result result = InstallFromProgramFolder();
  StopCore();
  return result == ResultOk ? 0 : -1;
}

}  // namespace ORV2
