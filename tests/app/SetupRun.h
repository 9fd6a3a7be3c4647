#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ORV2Test {

// One message box as the installer showed it, and the button it got.
struct ShownBox {
  std::string caption;
  std::string text;
  unsigned buttons = 0;  // MB_OK, MB_RETRYCANCEL, MB_ABORTRETRYIGNORE, ...
  unsigned icon = 0;     // 0 or MB_ICONERROR, ...
  int answer = 0;        // IDOK, IDRETRY, ...
};

// How a run of the installer ended.
struct SetupOutcome {
  bool started = false;
  bool finished = false;           // false when it had to be stopped
  uint32_t exitCode = 0xFFFFFFFFu;  // as the system reports it: -1 is 0xFFFFFFFF under Windows, 255 natively
  std::vector<ShownBox> boxes;
  std::string detail;  // what went wrong in the run itself (not the installer's doing)
};

// The buttons to press, in order, for the boxes the installer shows (beyond them: Cancel, or OK
// where there is no Cancel). beforeAnswer, when set, runs before box number i is answered, so a
// test can change the machine (release a held file) before a Retry; only where boxes are answered
// live (under Windows: natively the answers are a script handed over at start).
struct BoxScript {
  std::vector<int> presses;
  std::function<void(int index)> beforeAnswer;
};

// The exit code that stands for -1.
uint32_t FailedExitCode();

// The installer as built: OrvelloSetup.exe on Windows, orvsetup natively (Windows paths).
std::string BuiltInstaller();
// The file name it is copied under beside its payload.
std::string InstallerFileName();

// Runs the installer at program (a Windows path) with the current folder workFolder and these
// extra environment variables, answering its boxes from script; stops it after timeoutSeconds.
SetupOutcome RunInstaller(const std::string& program, const std::string& workFolder,
                          const std::vector<std::pair<std::string, std::string>>& environment,
                          const BoxScript& script, int timeoutSeconds = 120);

// Whether boxes are answered live, so BoxScript::beforeAnswer runs.
bool LiveBoxes();

// Copies the installer program (Windows paths), keeping it runnable.
bool CopyProgram(const std::string& source, const std::string& target);

}  // namespace ORV2Test
