#include "RunProgram.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "TempFolder.h"
#include "platform/WinApi.h"

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace ORV2Test {

namespace {

// The outputs are caught in files, so that a program that writes much to both never blocks on
// a pipe that nobody empties.
std::string OutputFileName(const char* which) {
  static unsigned s_counter = 0;
  char name[64];
  std::snprintf(name, sizeof name, "orv2-run-%lu-%u.%s", ThisProcessId(), ++s_counter, which);
  return name;
}

bool ReadHostFile(const std::string& host, std::string& bytes) {
  char windows[4096];
  return ORV2::Platform::HostToWindowsPath(host.c_str(), windows, sizeof windows) && ReadWholeFile(windows, bytes);
}

void RemoveHostFile(const std::string& host) {
  char windows[4096];
  if (ORV2::Platform::HostToWindowsPath(host.c_str(), windows, sizeof windows)) DeleteFileA(windows);
}

#ifdef _WIN32

// One argument as the C runtime's command-line parser reads it back: quoted, with the
// backslashes before a quote (or before the closing quote) doubled.
std::string Quote(const std::string& argument) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

bool Spawn(const std::string& program, const std::vector<std::string>& arguments, const std::string& outName,
           const std::string& errName, int& exitCode) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out = CreateFileA(outName.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE err = CreateFileA(errName.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool started = false;
  if (out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE) {
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::string commandLine = Quote(program);
    for (const std::string& argument : arguments) commandLine += " " + Quote(argument);
    PROCESS_INFORMATION process;
    started = CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &process) != FALSE;
    if (started) {
      WaitForSingleObject(process.hProcess, INFINITE);
      DWORD code = 0;
      GetExitCodeProcess(process.hProcess, &code);
      // A crash shows as an exception code, far from the small statuses programs return.
      exitCode = code <= 255 ? static_cast<int>(code) : -1;
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
  }
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
  return started;
}

#else

bool Spawn(const std::string& program, const std::vector<std::string>& arguments, const std::string& outName,
           const std::string& errName, int& exitCode) {
  std::vector<std::string> words;
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  pid_t waited = 0;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) return false;
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

#endif

}  // namespace

std::string ProgramBesideTests(const std::string& name) {
  char self[4096];
#ifdef _WIN32
  DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  if (n == 0 || n >= sizeof self) return std::string();
  std::string path(self, n);
  std::size_t slash = path.find_last_of("\\/");
  const char* suffix = ".exe";
#else
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return std::string();
  std::string path(self, static_cast<std::size_t>(n));
  std::size_t slash = path.find_last_of('/');
  const char* suffix = "";
#endif
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash + 1) + name + suffix;
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
  ProgramRun run;
  std::string outName = OutputFileName("out");
  std::string errName = OutputFileName("err");
  run.started = Spawn(program, arguments, outName, errName, run.exitCode);
  if (run.started) {
    ReadHostFile(outName, run.out);
    ReadHostFile(errName, run.err);
  }
  RemoveHostFile(outName);
  RemoveHostFile(errName);
  return run;
}

}  // namespace ORV2Test
