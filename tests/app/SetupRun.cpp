#include "SetupRun.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/RunProgram.h"
#include "common/TempFolder.h"
#include "platform/WinApi.h"

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
extern char** environ;
#endif

namespace ORV2Test {

namespace {

std::string ToWindows(const std::string& host) {
  char path[4096];
  return ORV2::Platform::HostToWindowsPath(host.c_str(), path, sizeof path) ? std::string(path) : std::string();
}

std::string ToHost(const std::string& windows) {
  char path[4096];
  return ORV2::Platform::WindowsToHostPath(windows.c_str(), path, sizeof path) ? std::string(path) : std::string();
}

// The button a box gets once the script has run out: the safe one.
int SafeAnswer(unsigned buttons) {
  switch (buttons) {
    case MB_OK: return IDOK;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDCANCEL;
  }
}

}  // namespace

uint32_t FailedExitCode() {
#ifdef _WIN32
  return 0xFFFFFFFFu;
#else
  return 255u;
#endif
}

std::string InstallerFileName() {
#ifdef _WIN32
  return "OrvelloSetup.exe";
#else
  return "orvsetup";
#endif
}

std::string BuiltInstaller() {
  std::string host = ProgramBesideTests(
#ifdef _WIN32
      "OrvelloSetup"
#else
      "orvsetup"
#endif
  );
  return host.empty() ? std::string() : ToWindows(host);
}

bool CopyProgram(const std::string& source, const std::string& target) {
  std::error_code error;
  std::filesystem::copy_file(ToHost(source), ToHost(target), std::filesystem::copy_options::overwrite_existing,
                             error);
  return !error;
}

#ifdef _WIN32

bool LiveBoxes() { return true; }

namespace {

// The process's environment with the extra variables set (replacing any of the same name).
std::string EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::string block;
  char* strings = GetEnvironmentStringsA();
  for (const char* entry = strings; entry != nullptr && *entry != '\0'; entry += std::strlen(entry) + 1) {
    std::string line(entry);
    bool replaced = false;
    for (const auto& variable : extra) {
      std::string prefix = variable.first + "=";
      if (_strnicmp(line.c_str(), prefix.c_str(), prefix.size()) == 0) replaced = true;
    }
    if (!replaced) block += line + '\0';
  }
  if (strings != nullptr) FreeEnvironmentStringsA(strings);
  for (const auto& variable : extra) block += variable.first + "=" + variable.second + '\0';
  block += '\0';
  return block;
}

}  // namespace

SetupOutcome RunInstaller(const std::string& program, const std::string& workFolder,
                          const std::vector<std::pair<std::string, std::string>>& environment,
                          const BoxScript& script, int timeoutSeconds) {
  SetupOutcome outcome;
  std::string block = EnvironmentBlock(environment);
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  std::string commandLine = "\"" + program + "\"";
  if (!CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, &block[0],
                      workFolder.c_str(), &startup, &process)) {
    outcome.detail = "cannot start " + program;
    return outcome;
  }
  outcome.started = true;
  CloseHandle(process.hThread);
  DWORD start = GetTickCount();
  MessageBoxWatch watch(process.dwProcessId);
  while (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
    if (GetTickCount() - start > static_cast<DWORD>(timeoutSeconds) * 1000u) {
      TerminateProcess(process.hProcess, 0xDEAD);
      WaitForSingleObject(process.hProcess, 10000);
      outcome.detail = "stopped after " + std::to_string(timeoutSeconds) + " s";
      CloseHandle(process.hProcess);
      return outcome;
    }
    ShownBox box;
    if (!watch.Find(box)) continue;
    int index = static_cast<int>(outcome.boxes.size());
    if (script.beforeAnswer) script.beforeAnswer(index);
    box.answer = index < static_cast<int>(script.presses.size()) ? script.presses[index] : SafeAnswer(box.buttons);
    outcome.boxes.push_back(box);
    if (!watch.Press(box.answer)) {
      outcome.detail = "cannot press button " + std::to_string(box.answer);
      TerminateProcess(process.hProcess, 0xDEAD);
    }
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  outcome.finished = true;
  outcome.exitCode = code;
  return outcome;
}

#else

bool LiveBoxes() { return false; }

SetupOutcome RunInstaller(const std::string& program, const std::string& workFolder,
                          const std::vector<std::pair<std::string, std::string>>& environment,
                          const BoxScript& script, int timeoutSeconds) {
  SetupOutcome outcome;
  TempFolder scratch;
  std::string errName = ToHost(scratch / "stderr.txt");
  std::string answers;
  for (int press : script.presses) answers += (answers.empty() ? "" : ",") + ButtonName(press);
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) variables.push_back(*entry);
  for (const auto& variable : environment) variables.push_back(variable.first + "=" + variable.second);
  variables.push_back(std::string(kAnswerVariable) + "=" + answers);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(&variable[0]);
  envp.push_back(nullptr);
  std::string host = ToHost(program);
  char* argv[] = {&host[0], nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, ToHost(workFolder).c_str());
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, host.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    outcome.detail = "cannot start " + host;
    return outcome;
  }
  outcome.started = true;
  int status = 0;
  for (int waited = 0;; waited += 50) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      outcome.detail = "lost the program";
      return outcome;
    }
    if (waited > timeoutSeconds * 1000) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      outcome.detail = "stopped after " + std::to_string(timeoutSeconds) + " s";
      return outcome;
    }
    struct timespec pause = {0, 50 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  outcome.finished = WIFEXITED(status);
  outcome.exitCode = WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status)) : 0xDEADu;
  if (!WIFEXITED(status)) outcome.detail = "ended by signal " + std::to_string(WTERMSIG(status));
  std::string err;
  ReadWholeFile(scratch / "stderr.txt", err);
  outcome.boxes = ParseConsoleBoxes(err);
  return outcome;
}

#endif

}  // namespace ORV2Test
