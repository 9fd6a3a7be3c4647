#pragma once
// The installer's modes beyond the double-click: switches on its command line, unattended answers,
// the log, the uninstall and its entry in Windows' list of installed programs. With no switch,
// every call here leaves the program as it always was: boxes asked, nothing logged.
#include <cstdint>

#include "app/Product.h"
#include "core/Result.h"

namespace ORV2 {

class Archive;
class Stream;
class String;

// ---- Options.cpp
// What the command line asks for. Switches begin with '/' or '-' and are compared without regard
// to case; arguments are separated by blanks, and double quotes keep blanks inside one.
constexpr int kLogPathSize = 1024;
struct SetupOptions {
  bool silent = false;     // /S, /silent: no box at all
  bool uninstall = false;  // /uninstall
  bool help = false;       // /?
  char log[kLogPathSize] = {};  // /log=FILE: empty for none
  char unknown[64] = {};        // the first argument not understood (cut short), for the log
};
// ResultOk, or ResultFailed when an argument is not one of the switches (or /log names no file).
Result ParseOptions(const char* commandLine, SetupOptions& options);
// The switches, as /? shows them.
extern const char* const kSwitchesText;
// Shows the switches: in a box on Windows, on standard output natively. The exit code, 0.
int ShowSwitches();

// ---- Unattended.cpp
// Starts a run in the mode the options ask for (and opens the log), before anything is shown.
void BeginRun(const SetupOptions& options);
// Logs the exit code and what it means (the log's last line), closes the log and returns to the
// interactive mode.
void EndRun(int exitCode);
// Whether boxes are shown (not /S).
bool ShowsBoxes();
// A retry box of the sequence: asks the user, or in unattended mode takes the answer that changes
// least (Cancel where offered, else Abort, else OK) and logs it. The button chosen.
int AskUser(const char* text, unsigned buttons);

// ---- SetupLog.cpp
// Opens the log for appending; false when it cannot be opened (the run goes on without it,
// natively saying so on standard error).
bool OpenLog(const char* path);
void CloseLog();
// Appends one line, prefixed with the time (UTC), when a log is open. printf-style.
void LogLine(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
bool Logging();

// ---- RestartRemoval.cpp
// Asks the system to remove the file (or empty folder) at the next restart; logs the outcome.
// True when scheduled (and counted as waiting for the restart). Only for paths in folders that
// only administrators can write: the restart removes through whatever the path names then.
bool RemoveAtRestart(const char* path);
// Notes (and logs) something else the restart completes: an earlier control at path that a
// running browser holds and keeps using (what: what stays so).
void WaitsForRestart(const char* path, const char* what);
// Whether anything of this run waits for the restart; forgotten when a run begins.
bool RestartWaits();
void ForgetRestartWaits();

// ---- Reasons.cpp
// A cause for the log: "Windows error N: the system's text for it".
struct ErrorText {
  char text[256] = {};
};
ErrorText WindowsErrorText(unsigned long error);

// ---- Sequence.cpp
// The exit codes. An unattended run (/S) that succeeded says whether the restart completes it, as
// deployment tools read it (ERROR_SUCCESS_REBOOT_REQUIRED); a run with boxes keeps 0 and -1.
constexpr int kExitDone = 0;
constexpr int kExitRestartNeeded = 3010;
constexpr int kExitFailed = -1;
int ExitCodeOf(Result result, bool silent);

// ---- SetupSupport.cpp
// The folder below trustedFolder at which path meets a link (or path itself when none of the
// folders on the way is one), for the log. ResultOutOfMemory when storage ran out.
Result FindLinkOnTheWay(const char* trustedFolder, const char* path, String* at);

// ---- UninstallEntry.cpp
// The key of the product in Windows' list of installed programs, under HKEY_LOCAL_MACHINE (a
// 32-bit program's in the 32-bit view, where the system redirects it).
constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvello Viewer";
// Holds the running program's own file (GetModuleFileNameA), readable by others but neither
// writable, renamable nor deletable, for as long as it lives: the first thing a run does, so the
// copy below is made from the program that runs, never from a file put at its name later.
class OwnProgramHold {
 public:
  OwnProgramHold();
  ~OwnProgramHold();
  OwnProgramHold(const OwnProgramHold&) = delete;
  OwnProgramHold& operator=(const OwnProgramHold&) = delete;

 private:
  bool m_holds = false;
};
// After an install that succeeded: copies the running program into the viewer folder (from the
// file held since the start; a program whose file could not be held gets no copy, and the log says
// why) and enters the product in the list with it as its uninstaller, with the record of what was
// installed (InstallRecord.h). Failures are logged and change nothing else.
void RegisterUninstall();

// ---- Uninstall.cpp
// Removes what the installer put on the machine, never anything else; files that are held go at
// the next restart (said in one box at the end, or in the log). ResultOk, also when nothing is
// installed; the failure (logged with its file and cause) when something of the install could
// be neither removed nor left for the restart, or the entry could not be read or removed: what it
// could remove is gone, and the entry stays to name the rest for the uninstall run again.
Result UninstallFromMachine();

}  // namespace ORV2
