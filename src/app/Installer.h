#pragma once
#include <cstdint>

#include "core/Core.h"
#include "core/Result.h"

namespace ORV2 {

class Archive;

// The installer: starts the framework, installs from the payload archive beside the program and
// ends with 0 or -1. Windows enters through WinMain, Linux through main; both call SetupMain.
int SetupMain(void* instance, const char* commandLine, int32_t show);

// The thread's Core with the application service registered, or null (everything undone).
Core* StartUp(void* instance, const char* commandLine, int32_t show);

// With the framework started: installs from the payload beside the program and reports a failure
// that is not the user's choice in an error box. The result.
Result InstallFromProgramFolder();

// The three steps in order, each with its retry dialog, on the payload archive at archivePath.
Result RunInstall(const char* archivePath);

// The steps. Each takes the open payload archive and returns 0 on success.
Result InstallDrivers(Archive* archive);
Result InstallActiveXControl(Archive* archive);
Result InstallGeckoPlugin(Archive* archive);

// The texts the installer shows.
namespace SetupText {
constexpr const char* Caption = "Orvello Viewer Install";
constexpr const char* DriversFailed =
    "Unable to install Orvello drivers try closing all open Orvello visualizations.";
constexpr const char* ActiveXFailed =
    "Unable to register ActiveX component try closing all Internet explorer windows.";
constexpr const char* GeckoFailed = "Unable to install Gecko plugin try closing all Mozilla Firefox windows.";
constexpr const char* OutOfMemory = "The installer was unable to allocate enough memory to install.";
constexpr const char* UnknownError = "An unknown error occured while attempting to install the Orvello Viewer.";
constexpr const char* PayloadName = "RuntimeW32.DAT";
}  // namespace SetupText

}  // namespace ORV2
