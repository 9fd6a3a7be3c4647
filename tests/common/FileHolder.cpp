#include "FileHolder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#define HOLDER_NAME "orv2_holder.exe"
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#define HOLDER_NAME "orv2_holder"
extern char** environ;
#endif

namespace ORV2Test {

namespace {

// The host path of the helper program: beside the running test program.
std::string HolderHostPath() {
  char self[4096];
#ifdef _WIN32
  DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  if (n == 0 || n >= sizeof self) return std::string();
  std::string path(self, n);
  std::size_t slash = path.find_last_of("\\/");
#else
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return std::string();
  std::string path(self, static_cast<std::size_t>(n));
  std::size_t slash = path.find_last_of('/');
#endif
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash + 1) + HOLDER_NAME;
}

std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(value));
  return text;
}

}  // namespace

std::string ImageFile() {
  char path[4096];
  std::string host = HolderHostPath();
  if (host.empty() || !ORV2::Platform::HostToWindowsPath(host.c_str(), path, sizeof path)) return std::string();
  return path;
}

bool FileHolder::Open(const std::string& path, DWORD access, DWORD share) {
  return Start("open \"" + path + "\" " + Hex(access) + " " + Hex(share));
}

bool FileHolder::Load(const std::string& path) { return Start("load \"" + path + "\""); }

namespace {

// Starts the helper with its standard input and output on pipes and reads its first line.
#ifdef _WIN32

bool Spawn(std::string program, const std::string& arguments, intptr_t& processOut, intptr_t& inputOut,
           std::string& line) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE childInput = nullptr, input = nullptr, output = nullptr, childOutput = nullptr;
  if (!CreatePipe(&childInput, &input, &inherit, 0)) return false;
  if (!CreatePipe(&output, &childOutput, &inherit, 0)) {
    CloseHandle(childInput);
    CloseHandle(input);
    return false;
  }
  SetHandleInformation(input, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childInput;
  startup.hStdOutput = childOutput;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process;
  std::string commandLine = "\"" + program + "\" " + arguments;
  BOOL started = CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                &startup, &process);
  CloseHandle(childInput);
  CloseHandle(childOutput);
  if (!started) {
    CloseHandle(input);
    CloseHandle(output);
    return false;
  }
  CloseHandle(process.hThread);
  processOut = reinterpret_cast<intptr_t>(process.hProcess);
  inputOut = reinterpret_cast<intptr_t>(input);
  char c = 0;
  DWORD got = 0;
  while (ReadFile(output, &c, 1, &got, nullptr) && got == 1 && c != '\n') line += c;
  CloseHandle(output);
  return true;
}

#else

bool Spawn(std::string program, const std::string& arguments, intptr_t& processOut, intptr_t& inputOut,
           std::string& line) {
  // The helper takes its arguments as words; a quoted path is one word.
  std::string words[4];
  int count = 0;
  for (std::size_t i = 0; i < arguments.size() && count < 4;) {
    if (arguments[i] == ' ') {
      ++i;
    } else if (arguments[i] == '"') {
      std::size_t end = arguments.find('"', i + 1);
      words[count++] = arguments.substr(i + 1, end - i - 1);
      i = end == std::string::npos ? arguments.size() : end + 1;
    } else {
      std::size_t end = arguments.find(' ', i);
      if (end == std::string::npos) end = arguments.size();
      words[count++] = arguments.substr(i, end - i);
      i = end;
    }
  }
  char* argv[6] = {&program[0], nullptr, nullptr, nullptr, nullptr, nullptr};
  for (int i = 0; i < count; ++i) argv[i + 1] = &words[i][0];
  int toChild[2];
  int fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0) return false;
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(toChild[0]);
  close(fromChild[1]);
  if (spawned != 0) {
    close(toChild[1]);
    close(fromChild[0]);
    return false;
  }
  // Writing to a helper that has gone must not end the test program.
  signal(SIGPIPE, SIG_IGN);
  processOut = pid;
  inputOut = toChild[1];
  char c = 0;
  while (read(fromChild[0], &c, 1) == 1 && c != '\n') line += c;
  close(fromChild[0]);
  return true;
}

#endif

}  // namespace

bool FileHolder::Start(const std::string& arguments) {
  Release();
  m_error = kStartFailed;
  std::string program = HolderHostPath();
  std::string line;
  if (program.empty() || !Spawn(program, arguments, m_process, m_input, line)) return false;
  // A Windows console program ends its lines with "\r\n".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line == "ready") {
    m_error = 0;
    return true;
  }
  unsigned long code = 0;
  if (std::sscanf(line.c_str(), "failed %lu", &code) == 1) m_error = static_cast<DWORD>(code);
  Release();
  return false;
}

void FileHolder::Release() {
  if (m_process == 0) return;
#ifdef _WIN32
  CloseHandle(reinterpret_cast<HANDLE>(m_input));
  HANDLE process = reinterpret_cast<HANDLE>(m_process);
  WaitForSingleObject(process, 60000);
  CloseHandle(process);
#else
  close(static_cast<int>(m_input));
  int status = 0;
  waitpid(static_cast<pid_t>(m_process), &status, 0);
#endif
  m_process = 0;
  m_input = -1;
}

}  // namespace ORV2Test
