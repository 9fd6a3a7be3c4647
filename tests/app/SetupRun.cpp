#include "SetupRun.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>

#include "common/RunProgram.h"
#include "platform/WinApi.h"

#ifndef _WIN32
#include <cerrno>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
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

// Starts the program with these arguments and waits for it; true when it ended by itself.
bool RunAndWait(const std::string& program, const std::vector<std::string>& arguments, const std::string& workFolder,
                const std::vector<std::pair<std::string, std::string>>& environment, int timeoutSeconds,
                SetupOutcome& outcome);

#ifdef _WIN32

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

bool RunAndWait(const std::string& program, const std::vector<std::string>& arguments, const std::string& workFolder,
                const std::vector<std::pair<std::string, std::string>>& environment, int timeoutSeconds,
                SetupOutcome& outcome) {
  std::string block = EnvironmentBlock(environment);
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  std::string commandLine = "\"" + program + "\"";
  for (const std::string& argument : arguments) {
    commandLine += argument.find(' ') != std::string::npos ? " \"" + argument + "\"" : " " + argument;
  }
  if (!CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, &block[0], workFolder.c_str(),
                      &startup, &process)) {
    outcome.detail = "cannot start " + program;
    return false;
  }
  outcome.started = true;
  CloseHandle(process.hThread);
  bool ended = WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeoutSeconds) * 1000u) == WAIT_OBJECT_0;
  if (!ended) {
    TerminateProcess(process.hProcess, 0xDEAD);
    WaitForSingleObject(process.hProcess, 10000);
    outcome.detail = "stopped after " + std::to_string(timeoutSeconds) + " s";
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  outcome.exitCode = code;
  return ended;
}

#else

bool RunAndWait(const std::string& program, const std::vector<std::string>& arguments, const std::string& workFolder,
                const std::vector<std::pair<std::string, std::string>>& environment, int timeoutSeconds,
                SetupOutcome& outcome) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) variables.push_back(*entry);
  for (const auto& variable : environment) variables.push_back(variable.first + "=" + variable.second);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(&variable[0]);
  envp.push_back(nullptr);
  std::string host = ToHost(program);
  std::string work = ToHost(workFolder);
  std::vector<std::string> words = arguments;
  std::vector<char*> argv = {&host[0]};
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Boxes never wait for a person: their answers come from the script.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, host.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    outcome.detail = "cannot start " + host;
    return false;
  }
  outcome.started = true;
  int status = 0;
  for (long waited = 0;; waited += 20) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      outcome.detail = "lost the program";
      return false;
    }
    if (waited > timeoutSeconds * 1000L) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      outcome.detail = "stopped after " + std::to_string(timeoutSeconds) + " s";
      return false;
    }
    struct timespec pause = {0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  if (!WIFEXITED(status)) {
    outcome.detail = "ended by signal " + std::to_string(WTERMSIG(status));
    return false;
  }
  outcome.exitCode = static_cast<uint32_t>(WEXITSTATUS(status));
  return true;
}

#endif

}  // namespace

uint32_t FailedExitCode() {
#ifdef _WIN32
  return 0xFFFFFFFFu;
#else
  return 255u;
#endif
}

uint32_t RestartExitCode() {
#ifdef _WIN32
  return 3010u;
#else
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
  return host.empty() ? std::string() : ToWindows(host);
}

std::string BuiltInstaller() {
#ifdef _WIN32
  std::string host = ProgramBesideTests("OrvelloSetup");
#else
  std::string host = ProgramBesideTests("orvsetup");
#endif
  return host.empty() ? std::string() : ToWindows(host);
}

bool CopyProgram(const std::string& source, const std::string& target) {
  std::error_code error;
  std::filesystem::copy_file(ToHost(source), ToHost(target), std::filesystem::copy_options::overwrite_existing,
                             error);
  return !error;
}

bool MakeRunnable(const std::string& program) {
#ifdef _WIN32
  return GetFileAttributesA(program.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  std::error_code error;
  std::filesystem::permissions(ToHost(program),
                               std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                   std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add, error);
  return !error;
#endif
}

SetupOutcome RunInstaller(const std::string& program, const std::string& workFolder,
                          const std::vector<std::pair<std::string, std::string>>& environment,
                          const std::vector<std::string>& answers, int timeoutSeconds) {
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
  if (!answerer.Ok()) {
    outcome.detail = "cannot answer message boxes";
    return outcome;
  }
  outcome.finished = RunAndWait(program, arguments, workFolder, environment, timeoutSeconds, outcome);
  answerer.Stop();
  outcome.boxes = answerer.Seen();
  return outcome;
}

}  // namespace ORV2Test
