#pragma once
#include <cstdint>

#include "core/Core.h"
#include "core/Result.h"

namespace ORV2 {

class Archive;

// The installer: starts the framework, installs from the payload archive beside the program and
// ends with 0 or -1. Windows enters through WinMain, Linux through main; both call SetupMain.
// boundDigest, when given, is the SHA-256 (64 hex digits) of the only payload this program
// installs: a release build's entry passes the digest of the payload named at build time
// (ORV2_BOUND_PAYLOAD), so one set of sources serves bound and unbound programs.
int SetupMain(void* instance, const char* commandLine, int32_t show, const char* boundDigest = nullptr);

// The thread's Core with the application service registered, or null (everything undone).
Core* StartUp(void* instance, const char* commandLine, int32_t show);

// With the framework started: installs from the payload beside the program and reports a failure
// that is not the user's choice in an error box. The result.
Result InstallFromProgramFolder(const char* boundDigest = nullptr);

// The three steps in order, each with its retry dialog, on the payload archive at archivePath.
// First the install root is taken from the machine's record (UseMachineInstallRoot): one that is
// refused ends the sequence (ResultFailed) before the payload is opened or anything is written.
// With boundDigest (null or empty: none), the payload is first checked against it and refused
// (ResultFailed) unless its SHA-256 is that; the file is then held, denying writers and deleters,
// until the archive is closed, so the payload checked is the payload installed.
Result RunInstall(const char* archivePath, const char* boundDigest = nullptr);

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
