// The installer's entry and its sequence, read from the top: SetupMain starts the framework and
// takes the command line; InstallFromProgramFolder finds the payload beside the program and
// reports the outcome; RunInstall takes the install root, opens and checks the payload; RunSteps
// runs the three steps with their retry dialogs.
#include "app/InstallRecord.h"
#include "app/Installer.h"
#include "app/Modes.h"
#include "app/SetupSupport.h"
#include "archive/Archive.h"
#include "core/ElementRef.h"
#include "kinds/Kinds.h"
#include "platform/WinApi.h"
#include "system/SystemApp.h"
#include "text/String.h"

namespace ORV2 {

namespace {
void Report(Result result);
Result RunSteps(Archive* archive);
}  // namespace

int SetupMain(void* instance, const char* commandLine, int32_t show, const char* boundDigest) {
  OwnProgramHold self;
  SetupOptions options;
  Result understood = ParseOptions(commandLine, options);
  if (understood == ResultOk && options.help) return ShowSwitches();
  BeginRun(options);
  Core* core = StartUp(instance, commandLine, show);
  if (core == nullptr) {
    // Nothing was installed: a start that failed is a failure, not a success. Its causes are
    // storage the framework could not get.
    Report(ResultOutOfMemory);
    EndRun(kExitFailed);
    return kExitFailed;
  }
  Result result = ResultFailed;
  if (understood != ResultOk) {
    // A switch nobody knows: nothing is installed on defaults the administrator did not ask for.
    LogLine("unknown switch %s: nothing done", options.unknown);
    Report(result);
  } else if (options.uninstall) {
    result = UninstallFromMachine();
    Report(result);
  } else {
    // What the steps write is recorded as they go; the entry keeps it for the uninstall.
    RunRecord record;
    result = InstallFromProgramFolder(boundDigest);
    if (result == ResultOk) {
      RegisterUninstall();
    } else {
      // An earlier install's entry learns what this run wrote before it stopped.
      SaveInstallRecord();
    }
  }
  StopCore();
  int exitCode = ExitCodeOf(result, options.silent);
  EndRun(exitCode);
  return exitCode;
}

int ExitCodeOf(Result result, bool silent) {
  if (result != ResultOk) return kExitFailed;
  // A double-click is not read by a script; the box at the end of an uninstall says it.
  return silent && RestartWaits() ? kExitRestartNeeded : kExitDone;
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

Result InstallFromProgramFolder(const char* boundDigest) {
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
    result = RunInstall(payload->GetText(), boundDigest);
  }
  payload.Reset();
  Report(result);
  return result;
}

Result RunInstall(const char* archivePath, const char* boundDigest) {
  if (GetSystemApp() == nullptr) return ResultFailed;
  // Where to install, from the machine's record alone; a root that is refused ends the install
  // before anything is written.
  Result located = UseMachineInstallRoot();
  if (located != ResultOk) return located;
  ElementRef<String> path = MakeElement<String>();
  if (!path) return ResultOutOfMemory;
  if (path->SetText(archivePath) != ResultOk) return ResultOutOfMemory;
  ElementRef<Archive> archive = MakeElement<Archive>();
  if (!archive) return ResultOutOfMemory;

  Result result = archive->SetMode(Archive::ModeRead);
  if (result != ResultOk) return result;
  // The archive opens the file once and holds it, readable by others but not writable, deletable
  // or renamable, until Close. A bound program checks what it holds before any step runs, so the
  // payload it checked is the one it installs.
  result = archive->Open(path->GetText());
  if (result != ResultOk) LogLine("payload %s not opened (result %d)", path->GetText(), result);
  if (result == ResultOk) result = CheckPayload(archive->GetFileStream(), path->GetText(), boundDigest);
  if (result == ResultOk) result = RunSteps(archive.Get());
  archive->Close();
  return result;
}

namespace {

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

// Reports the sequence's outcome; the user's cancel and success show nothing, and an unattended
// run shows nothing at all.
void Report(Result result) {
  if (result == ResultOk || result == ResultCancelled || !ShowsBoxes()) return;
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

}  // namespace ORV2
