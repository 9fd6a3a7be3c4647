/*
 * Runs the installer as a child process for the tests and reports how it ended, besides giving the
 * exit codes, file names and built-program paths that differ between Windows and native builds.
 * Every RunInstaller overload ends in the last one, which checks the message-box answerer, runs
 * the program through RunAndWait, then stops the answerer and copies the boxes it saw into the
 * outcome. RunAndWait fills started, exitCode and detail step by step, so a run that fails partway
 * still reports what was known. Windows-form paths go through HostPath before the program is
 * started or copied.
 */
#include "SetupRun.h"

#include <filesystem>

#include "common/HostPaths.h"
#include "common/RunProgram.h"
#include "platform/WinApi.h"

namespace ORV2Test {

namespace {

// Starts the program with these arguments and waits for it; true when it ended by itself.
bool RunAndWait(const std::string& program, const std::vector<std::string>& arguments, const std::string& workFolder,
                const std::vector<std::pair<std::string, std::string>>& environment, int timeoutSeconds,
                SetupOutcome& outcome) {
  ProgramStart start;
  start.program = HostPath(program);
  start.arguments = arguments;
  start.workFolder = HostPath(workFolder);
  start.environment = environment;
  // Boxes never wait for a person: their answers come from the script.
  start.input = ProgramStart::Input::Nothing;
  Process process;
  if (!process.Start(start)) {
    outcome.detail = "cannot start " + start.program;
    return false;
  }
  outcome.started = true;
  // The timeout is in seconds and the wait in milliseconds: the default 120 s becomes 120000 ms.
  ProgramEnd end = process.Wait(timeoutSeconds * 1000);
  if (!end.ended) {
    // A program still running is killed, then given up to 10 s more so its exit code can still be
    // read; the caller records finished as false.
    process.Kill();
    end = process.Wait(10000);
    outcome.detail = "stopped after " + std::to_string(timeoutSeconds) + " s";
    outcome.exitCode = end.code;
    return false;
  }
  outcome.exitCode = end.code;
  // An end by signal keeps its exit code but counts as not finished.
  if (end.signalled) {
    outcome.detail = "ended by signal " + std::to_string(end.signal);
    return false;
  }
  return true;
}

}  // namespace

uint32_t FailedExitCode() {
#ifdef _WIN32
  // Windows reports -1 as its 32-bit two's complement; natively only the low eight bits reach the
  // parent, so -1 arrives as 255.
  return 0xFFFFFFFFu;
#else
  return 255u;
#endif
}

uint32_t RestartExitCode() {
#ifdef _WIN32
  return 3010u;
#else
  // Natively only the low eight bits survive: 3010 & 0xFF is 194.
  return 3010u & 0xFFu;
#endif
}

std::string InstallerFileName() {
#ifdef _WIN32
  return "OrvelloSetup.exe";
#else
  return "orvsetup";
#endif
}

std::string BuiltBoundInstaller() {
#ifdef _WIN32
  std::string host = ProgramBesideTests("OrvelloSetupBound");
#else
  std::string host = ProgramBesideTests("orvsetup_bound");
#endif
  // An empty host path, meaning no such program beside the tests, is returned empty rather than
  // converted.
  return host.empty() ? std::string() : WindowsPath(host);
}

std::string BuiltInstaller() {
#ifdef _WIN32
  std::string host = ProgramBesideTests("OrvelloSetup");
#else
  std::string host = ProgramBesideTests("orvsetup");
#endif
  return host.empty() ? std::string() : WindowsPath(host);
}

bool CopyProgram(const std::string& source, const std::string& target) {
  std::error_code error;
  // Overwriting lets a test copy again onto an earlier copy; the error_code form turns a failure
  // into false instead of an exception.
  std::filesystem::copy_file(HostPath(source), HostPath(target), std::filesystem::copy_options::overwrite_existing,
                             error);
  return !error;
}

bool MakeRunnable(const std::string& program) {
#ifdef _WIN32
  // Windows needs no execute bit, so this only checks that the file is there.
  return GetFileAttributesA(program.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  std::error_code error;
  // Adds execute for owner, group and others while keeping the bits already set.
  std::filesystem::permissions(HostPath(program),
                               std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                   std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add, error);
  return !error;
#endif
}

SetupOutcome RunInstaller(const std::string& program, const std::string& workFolder,
                          const std::vector<std::pair<std::string, std::string>>& environment,
                          const std::vector<std::string>& answers, int timeoutSeconds) {
  // This answerer lives only for the call; the overload it is handed to stops it before returning.
  MessageBoxAnswerer answerer(answers);
  return RunInstaller(program, {}, workFolder, environment, answerer, timeoutSeconds);
}

SetupOutcome RunInstaller(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& workFolder,
                          const std::vector<std::pair<std::string, std::string>>& environment,
                          const std::vector<std::string>& answers, int timeoutSeconds) {
  MessageBoxAnswerer answerer(answers);
  return RunInstaller(program, arguments, workFolder, environment, answerer, timeoutSeconds);
}

SetupOutcome RunInstaller(const std::string& program, const std::string& workFolder,
                          const std::vector<std::pair<std::string, std::string>>& environment,
                          MessageBoxAnswerer& answerer, int timeoutSeconds) {
  return RunInstaller(program, {}, workFolder, environment, answerer, timeoutSeconds);
}

SetupOutcome RunInstaller(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& workFolder,
                          const std::vector<std::pair<std::string, std::string>>& environment,
                          MessageBoxAnswerer& answerer, int timeoutSeconds) {
  SetupOutcome outcome;
  // Nothing is started, so the outcome keeps started false and exitCode 0xFFFFFFFF.
  if (!answerer.Ok()) {
    outcome.detail = "cannot answer message boxes";
    return outcome;
  }
  outcome.finished = RunAndWait(program, arguments, workFolder, environment, timeoutSeconds, outcome);
  // Stopped before Seen is read, so the list of boxes is final.
  answerer.Stop();
  outcome.boxes = answerer.Seen();
  return outcome;
}

}  // namespace ORV2Test
