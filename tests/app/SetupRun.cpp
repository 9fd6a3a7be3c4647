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

// The button a box gets once the script has run out: the safe one.
int SafeAnswer(unsigned buttons) {
  switch (buttons) {
    case MB_OK: return IDOK;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDCANCEL;
  }
}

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

namespace {

// The console boxes' names of the buttons, as their answer script and log name them.
struct ButtonName {
  int id;
  const char* name;
};
constexpr ButtonName kButtonNames[] = {{IDOK, "ok"},       {IDCANCEL, "cancel"}, {IDABORT, "abort"},
                                       {IDRETRY, "retry"}, {IDIGNORE, "ignore"}, {IDYES, "yes"},
                                       {IDNO, "no"}};

std::string NameOf(int id) {
  for (const ButtonName& button : kButtonNames) {
    if (button.id == id) return button.name;
  }
  return "none";
}

int IdOf(const std::string& name) {
  for (const ButtonName& button : kButtonNames) {
    if (name == button.name) return button.id;
  }
  return 0;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char next = text[++i];
    out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return out;
}

// The boxes of the console log: caption, text, icon, buttons and answer, tab-separated, a line each.
std::vector<ShownBox> ParseBoxLog(const std::string& log) {
  std::vector<ShownBox> boxes;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::vector<std::string> fields;
    std::size_t field = start;
    for (std::size_t tab; (tab = log.find('\t', field)) != std::string::npos && tab < end; field = tab + 1) {
      fields.push_back(log.substr(field, tab - field));
    }
    fields.push_back(log.substr(field, end - field));
    start = end + 1;
    if (fields.size() != 5) continue;
    ShownBox box;
    box.caption = Unescape(fields[0]);
    box.text = Unescape(fields[1]);
    box.icon = fields[2] == "error" ? MB_ICONERROR : fields[2] == "question" ? MB_ICONQUESTION
             : fields[2] == "warning" ? MB_ICONWARNING : fields[2] == "information" ? MB_ICONINFORMATION : 0;
    const std::string& buttons = fields[3];
    box.buttons = buttons == "ok" ? MB_OK : buttons == "ok,cancel" ? MB_OKCANCEL
                : buttons == "abort,retry,ignore" ? MB_ABORTRETRYIGNORE : buttons == "retry,cancel" ? MB_RETRYCANCEL
                : buttons == "yes,no" ? MB_YESNO : buttons == "yes,no,cancel" ? MB_YESNOCANCEL : 0xFFu;
    box.answer = IdOf(fields[4]);
    boxes.push_back(box);
  }
  return boxes;
}

}  // namespace

SetupOutcome RunInstaller(const std::string& program, const std::string& workFolder,
                          const std::vector<std::pair<std::string, std::string>>& environment,
                          const BoxScript& script, int timeoutSeconds) {
  SetupOutcome outcome;
  TempFolder scratch;
  std::string errName = ToHost(scratch / "stderr.txt");
  std::string answers;
  for (int press : script.presses) answers += (answers.empty() ? "" : ",") + NameOf(press);
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) variables.push_back(*entry);
  for (const auto& variable : environment) variables.push_back(variable.first + "=" + variable.second);
  // Boxes are shown on the console: answered from a script, each one logged.
  variables.push_back("ORV2_MESSAGEBOX_ANSWERS=" + answers);
  variables.push_back("ORV2_MESSAGEBOX_LOG=" + ToHost(scratch / "boxes.txt"));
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
  std::string log;
  ReadWholeFile(scratch / "boxes.txt", log);
  outcome.boxes = ParseBoxLog(log);
  return outcome;
}

#endif

}  // namespace ORV2Test
