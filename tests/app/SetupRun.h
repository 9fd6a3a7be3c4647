#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/MessageBoxAnswerer.h"

namespace ORV2Test {

// How a run of the installer ended.
struct SetupOutcome {
  bool started = false;
  bool finished = false;            // false when it had to be stopped
  uint32_t exitCode = 0xFFFFFFFFu;  // as the system reports it: -1 is 0xFFFFFFFF under Windows, 255 natively
  std::vector<SeenBox> boxes;       // every box it showed, with the button it got
  std::string detail;               // what went wrong in the run itself (not the installer's doing)
};

// The exit code that stands for -1.
uint32_t FailedExitCode();
// The exit code 3010 of an unattended run that the restart completes (natively its low eight bits).
uint32_t RestartExitCode();

// The installer as built: OrvelloSetup.exe on Windows, orvsetup natively (Windows paths).
std::string BuiltInstaller();
// The installer built bound to the payload at fixtures/bound/RuntimeW32.DAT (Windows paths).
std::string BuiltBoundInstaller();
// The file name it is copied under beside its payload.
std::string InstallerFileName();

// Runs the installer at program (a Windows path) with the current folder workFolder and these extra
// environment variables. Its message boxes get the buttons named in answers, in order (beyond them,
// or where a box lacks the button, the safe one: Cancel, else Abort, else OK). Stops it after
// timeoutSeconds.
SetupOutcome RunInstaller(const std::string& program, const std::string& workFolder,
                          const std::vector<std::pair<std::string, std::string>>& environment,
                          const std::vector<std::string>& answers, int timeoutSeconds = 120);

// The same with an answerer the caller made and keeps: a test that acts while the installer runs
// on another thread makes it on its own thread first.
SetupOutcome RunInstaller(const std::string& program, const std::string& workFolder,
                          const std::vector<std::pair<std::string, std::string>>& environment,
                          MessageBoxAnswerer& answerer, int timeoutSeconds = 120);

// The same with arguments on the program's command line (one with a blank in it is quoted).
SetupOutcome RunInstaller(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& workFolder,
                          const std::vector<std::pair<std::string, std::string>>& environment,
                          const std::vector<std::string>& answers, int timeoutSeconds = 120);
SetupOutcome RunInstaller(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& workFolder,
                          const std::vector<std::pair<std::string, std::string>>& environment,
                          MessageBoxAnswerer& answerer, int timeoutSeconds = 120);

// Natively, a program the platform layer copied is a plain file: this lets it run (Windows runs
// any .exe). False when the file is not there.
bool MakeRunnable(const std::string& program);

// Copies the installer program (Windows paths), keeping it runnable.
bool CopyProgram(const std::string& source, const std::string& target);

}  // namespace ORV2Test
