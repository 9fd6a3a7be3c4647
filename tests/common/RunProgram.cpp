/*
 * Starts child programs for tests, with Win32 calls on Windows and posix_spawn elsewhere,
 * optionally with piped standard input, piped or file-captured output, extra environment variables
 * and a working folder. A Process holds the child's id or handle plus the parent's ends of its
 * pipes, with -1 marking an absent pipe end. Wait reaps the child and closes the output end, and
 * the destructor closes input and then waits. RunProgram captures output in scratch files and
 * waits for the program to end. StartHostProgram runs a host program from under Wine through a
 * helper.
 */
#include "RunProgram.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "HostPaths.h"
#include "TempFolder.h"
#include "platform/WinApi.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
// The POSIX variable holding this process's environment, copied as the child's base environment.
extern char** environ;
#endif

namespace ORV2Test {

// Closing input first lets a child that reads to the end of its input finish. Wait then blocks
// with no timeout.
Process::~Process() {
  CloseInput();
  if (Started()) Wait();
}

#ifdef _WIN32

namespace {

// The process's environment with the extra variables set (replacing any of the same name).
std::string EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& extra) {
  // Names are compared without regard to case, as Windows treats them. Every entry named in extra
  // is dropped and then appended with its new value, and the block ends with a second NUL.
  std::string block;
  char* strings = GetEnvironmentStringsA();
  // The strings are NUL-separated and end at an empty string.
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

void CloseAll(std::initializer_list<HANDLE> handles) {
  for (HANDLE handle : handles) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
}

}  // namespace

bool Process::Start(const ProgramStart& start) {
  // A Process runs one program at a time.
  if (Started()) return false;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE childInput = nullptr, input = nullptr, output = nullptr, childOutput = nullptr, childError = nullptr;
  bool ok = true;
  if (start.input == ProgramStart::Input::Pipe) {
    ok = CreatePipe(&childInput, &input, &inherit, 0) != FALSE;
    // The parent's write end must not be inherited. If the child held a copy, the pipe would never
    // close and the child would never see the end of its input.
    if (ok) SetHandleInformation(input, HANDLE_FLAG_INHERIT, 0);
  }
  if (ok && start.output == ProgramStart::Output::Pipe) {
    ok = CreatePipe(&output, &childOutput, &inherit, 0) != FALSE;
    // Likewise, a child holding the read end would keep its output pipe from reporting its end.
    if (ok) SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);
  }
  if (ok && start.output == ProgramStart::Output::Files) {
    // CREATE_ALWAYS truncates or creates the file. Sharing lets the test read it while the child
    // writes.
    childOutput = CreateFileA(start.outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    childError = CreateFileA(start.errFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ok = childOutput != INVALID_HANDLE_VALUE && childError != INVALID_HANDLE_VALUE;
  }
  if (!ok) {
    CloseAll({childInput, input, output, childOutput, childError});
    return false;
  }
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  // A program whose streams are not set here gets none of the test program's handles.
  const bool streams = start.input == ProgramStart::Input::Pipe || start.output != ProgramStart::Output::Inherit;
  if (streams) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    // Streams the caller did not set fall back to this process's own standard handles.
    startup.hStdInput = childInput != nullptr ? childInput : GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = childOutput != nullptr ? childOutput : GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = childError != nullptr ? childError : GetStdHandle(STD_ERROR_HANDLE);
  }
  std::string commandLine = CommandLine(start.program, start.arguments);
  std::string block = EnvironmentBlock(start.environment);
  // Wine starts a host program without filling this in: what is left there must not be taken for
  // handles (closing stack garbage once closed the process's handle to its named objects).
  PROCESS_INFORMATION process{};
  // Handles are inherited only when streams are set. A null environment block gives the child this
  // process's environment.
  BOOL started = CreateProcessA(start.program.c_str(), &commandLine[0], nullptr, nullptr, streams ? TRUE : FALSE, 0,
                                start.environment.empty() ? nullptr : &block[0],
                                start.workFolder.empty() ? nullptr : start.workFolder.c_str(), &startup, &process);
  // The child's ends are closed in the parent whether or not the start succeeded, since the child
  // holds its own copies.
  CloseAll({childInput, childOutput, childError});
  if (!started) {
    CloseAll({input, output});
    return false;
  }
  // Only the process handle is kept; the thread handle is not needed.
  if (process.hThread != nullptr) CloseHandle(process.hThread);
  m_process = reinterpret_cast<intptr_t>(process.hProcess);
  if (input != nullptr) m_input = reinterpret_cast<intptr_t>(input);
  if (output != nullptr) m_output = reinterpret_cast<intptr_t>(output);
  return true;
}

ProgramEnd Process::Wait(int timeoutMilliseconds) {
  ProgramEnd end;
  if (!Started()) return end;
  HANDLE process = reinterpret_cast<HANDLE>(m_process);
  // A negative timeout waits without limit. On a timeout the handle stays, so Wait can be called
  // again.
  if (WaitForSingleObject(process, timeoutMilliseconds < 0 ? INFINITE : static_cast<DWORD>(timeoutMilliseconds)) !=
      WAIT_OBJECT_0) {
    return end;
  }
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  end.ended = true;
  end.code = code;
  CloseHandle(process);
  m_process = 0;
  // After the end, output can no longer be read; ReadLine then returns false.
  if (m_output != -1) CloseHandle(reinterpret_cast<HANDLE>(m_output));
  m_output = -1;
  return end;
}

// The signal argument is not used on Windows; the exit code is fixed.
void Process::Kill(int) {
  if (Started()) TerminateProcess(reinterpret_cast<HANDLE>(m_process), 0xDEAD);
}

bool Process::ReadByte(char& c) {
  DWORD got = 0;
  // Blocks until a byte arrives; it fails once every write end is closed and the pipe is empty.
  return ReadFile(reinterpret_cast<HANDLE>(m_output), &c, 1, &got, nullptr) && got == 1;
}

bool Process::Write(const std::string& bytes) {
  DWORD written = 0;
  // Without an input pipe, or on a short write, the result is false.
  return m_input != -1 &&
         WriteFile(reinterpret_cast<HANDLE>(m_input), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                   nullptr) != FALSE &&
         written == bytes.size();
}

void Process::CloseInput() {
  if (m_input != -1) CloseHandle(reinterpret_cast<HANDLE>(m_input));
  m_input = -1;
}

bool StartHostProgram(const std::string& program, const std::vector<std::string>& arguments) {
  // Outside Wine the host path of C: is empty, and nothing is started.
  if (WineUnixPath("C:\\").empty()) return false;
  // Wine starts a host program handed to CreateProcess as it is, by its name on drive Z:.
  std::string windowsProgram = "Z:" + program;
  for (char& c : windowsProgram) {
    if (c == '/') c = '\\';
  }
  // Through a helper of its own: Wine closes a stray handle of whoever starts a host program.
  Process helper;
  ProgramStart start;
  start.program = ProgramBesideTests("orv2_hoststart");
  start.arguments = {windowsProgram};
  start.arguments.insert(start.arguments.end(), arguments.begin(), arguments.end());
  if (start.program.empty() || !helper.Start(start)) return false;
  ProgramEnd end = helper.Wait(30000);
  // True only if the helper ended within 30 seconds with exit code 0.
  return end.ended && end.code == 0;
}

#else

bool Process::Start(const ProgramStart& start) {
  if (Started()) return false;
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string line = *entry;
    bool replaced = false;
    for (const auto& variable : start.environment) {
      // The comparison includes the '=', so PATH does not match "PATHEXT=...". Names are
      // case-sensitive here.
      if (line.compare(0, variable.first.size() + 1, variable.first + "=") == 0) replaced = true;
    }
    if (!replaced) variables.push_back(line);
  }
  for (const auto& variable : start.environment) variables.push_back(variable.first + "=" + variable.second);
  std::vector<char*> envp;
  // These pointers point into variables and words, which must not change until posix_spawn has
  // run.
  for (std::string& variable : variables) envp.push_back(&variable[0]);
  envp.push_back(nullptr);
  std::vector<std::string> words;
  words.push_back(start.program);
  words.insert(words.end(), start.arguments.begin(), start.arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);

  int toChild[2] = {-1, -1};
  int fromChild[2] = {-1, -1};
  // O_CLOEXEC keeps the parent's ends out of this child and of later ones. The child's copies come
  // from adddup2, which clears the flag.
  if (start.input == ProgramStart::Input::Pipe && pipe2(toChild, O_CLOEXEC) != 0) return false;
  if (start.output == ProgramStart::Output::Pipe && pipe2(fromChild, O_CLOEXEC) != 0) {
    if (toChild[0] != -1) {
      close(toChild[0]);
      close(toChild[1]);
    }
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Input::Nothing reads /dev/null, and any other mode not piped keeps this process's standard
  // input.
  if (start.input == ProgramStart::Input::Nothing) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  } else if (start.input == ProgramStart::Input::Pipe) {
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  }
  if (start.output == ProgramStart::Output::Pipe) {
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  } else if (start.output == ProgramStart::Output::Files) {
    posix_spawn_file_actions_addopen(&actions, 1, start.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, start.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  // A glibc extension that changes folder in the child before it runs the program.
  if (!start.workFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, start.workFolder.c_str());
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, start.program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends are closed in the parent; its own copies stay open in the child.
  for (int end : {toChild[0], fromChild[1]}) {
    if (end != -1) close(end);
  }
  if (spawned != 0) {
    for (int end : {toChild[1], fromChild[0]}) {
      if (end != -1) close(end);
    }
    return false;
  }
  // Writing to a program that has gone must not end the test program.
  if (toChild[1] != -1) signal(SIGPIPE, SIG_IGN);
  m_process = pid;
  m_input = toChild[1];
  m_output = fromChild[0];
  return true;
}

ProgramEnd Process::Wait(int timeoutMilliseconds) {
  ProgramEnd end;
  if (!Started()) return end;
  const pid_t pid = static_cast<pid_t>(m_process);
  int status = 0;
  for (long waited = 0;; waited += 20) {
    // A negative timeout blocks in waitpid. Otherwise the child is polled every 20 ms. With a
    // timeout of 50, the checks fall at 0, 20, 40 and 60 ms, and the call gives up at the fourth.
    // A timeout of 0 checks once.
    pid_t done = waitpid(pid, &status, timeoutMilliseconds < 0 ? 0 : WNOHANG);
    if (done == pid) break;
    // EINTR is retried. Any other error forgets the process, so Started turns false.
    if (done < 0 && errno != EINTR) {
      m_process = 0;
      return end;
    }
    if (done == 0) {
      if (waited >= timeoutMilliseconds) return end;
      struct timespec pause = {0, 20 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }
  end.ended = true;
  end.signalled = WIFSIGNALED(status);
  end.signal = end.signalled ? WTERMSIG(status) : 0;
  // A killed child has no exit status, so its code is 0xFFFFFFFF and its signal is recorded.
  end.code = WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status)) : 0xFFFFFFFFu;
  m_process = 0;
  if (m_output != -1) close(static_cast<int>(m_output));
  m_output = -1;
  return end;
}

void Process::Kill(int signal) {
  if (Started()) kill(static_cast<pid_t>(m_process), signal);
}

// Blocks until a byte arrives; it fails at the end of output or when there is no output pipe.
bool Process::ReadByte(char& c) { return read(static_cast<int>(m_output), &c, 1) == 1; }

bool Process::Write(const std::string& bytes) {
  return m_input != -1 && write(static_cast<int>(m_input), bytes.data(), bytes.size()) ==
                              static_cast<ssize_t>(bytes.size());
}

void Process::CloseInput() {
  if (m_input != -1) close(static_cast<int>(m_input));
  m_input = -1;
}

// Natively the host program can be started directly, so there is no host program to reach through
// Wine.
bool StartHostProgram(const std::string&, const std::vector<std::string>&) { return false; }

#endif

// Strips the '\n' and one '\r' before it, so "ok\r\n" gives "ok". At the end of output it returns
// false, possibly leaving a partial last line in line.
bool Process::ReadLine(std::string& line) {
  line.clear();
  if (m_output == -1) return false;
  char c = 0;
  while (ReadByte(c)) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    line += c;
  }
  return false;
}

// For example, a test running as "C:\b\tests.exe" asked for "orv2_hoststart" gives
// "C:\b\orv2_hoststart.exe". An empty result means the path was not found or did not fit.
std::string ProgramBesideTests(const std::string& name) {
  char self[4096];
#ifdef _WIN32
  DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  if (n == 0 || n >= sizeof self) return std::string();
  std::string path(self, n);
  std::size_t slash = path.find_last_of("\\/");
  const char* suffix = ".exe";
#else
  // readlink does not add a NUL, so only the n bytes it returned are used.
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
  // The outputs are caught in files, so that a program that writes much to both never blocks on a
  // pipe that nobody empties.
  static unsigned s_counter = 0;
  char name[64];
  // The process id and a call counter keep the capture files of concurrent runs apart.
  std::snprintf(name, sizeof name, "orv2-run-%lu-%u", ThisProcessId(), ++s_counter);
  const std::string files = ScratchFolder() + name;
  ProgramStart start;
  start.program = program;
  start.arguments = arguments;
  start.output = ProgramStart::Output::Files;
  // The child opens the files by host path, while the reads below and the deletions use the
  // scratch folder's own form.
  start.outFile = HostPath(files + ".out");
  start.errFile = HostPath(files + ".err");
  Process process;
  run.started = !start.outFile.empty() && !start.errFile.empty() && process.Start(start);
  if (run.started) {
    // There is no timeout: a program that never ends blocks the test here.
    ProgramEnd end = process.Wait();
    // A crash shows on Windows as an exception code, far from the small statuses programs return.
    run.exitCode = end.ended && !end.signalled && end.code <= 255 ? static_cast<int>(end.code) : -1;
    ReadWholeFile(files + ".out", run.out);
    ReadWholeFile(files + ".err", run.err);
  }
  // The files are deleted even when the start failed.
  DeleteFileA((files + ".out").c_str());
  DeleteFileA((files + ".err").c_str());
  return run;
}

}  // namespace ORV2Test
