// ShellExecuteA on Linux does what a Linux user expects: a program file is started with the
// parameters (split at spaces), anything else (a document, a folder, a URL) goes to xdg-open; it
// returns at once, with a value above 32 on success.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/WinApi.h"
#include "platform/linux/Internal.h"

extern char** environ;

using namespace ORV2::LinuxPlatform;

namespace {

// Starts a program without waiting for it; true once it runs. A short-lived shell starts it in the
// background, so that no child is left for this process to collect.
bool StartDetached(const std::vector<std::string>& command, const char* hostFolder) {
  std::vector<std::string> words = {"/bin/sh", "-c",
                                    hostFolder != nullptr ? "cd \"$0\" && exec \"$@\" </dev/null >/dev/null 2>&1 &"
                                                          : "\"$@\" </dev/null >/dev/null 2>&1 &",
                                    hostFolder != nullptr ? hostFolder : "sh"};
  words.insert(words.end(), command.begin(), command.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    std::size_t end = folders.find(':', start);
    std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

}  // namespace

HINSTANCE ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT) {
  auto answer = [](intptr_t value) { return reinterpret_cast<HINSTANCE>(value); };
  if (file == nullptr || file[0] == '\0') return answer(SE_ERR_FNF);
  return NoThrow<HINSTANCE>(answer(8) /* SE_ERR_OOM */, [&]() -> HINSTANCE {
    if (operation != nullptr && operation[0] != '\0' && !EqualNames(operation, "open") && !EqualNames(operation, "explore")) {
      return answer(SE_ERR_NOASSOC);
    }
    std::string target;
    std::string folder;
    if (directory != nullptr && directory[0] != '\0') {
      ResolvedPath resolved;
      if (ResolvePath(directory, resolved) != ERROR_SUCCESS || !resolved.exists) return answer(3);  // SE_ERR_PNF
      folder = resolved.host;
    }
    // A URL goes as it is; anything else is a Windows path that must exist.
    const char* colon = std::strchr(file, ':');
    bool url = colon != nullptr && colon - file > 1;
    std::vector<std::string> command;
    if (url) {
      target = file;
    } else {
      ResolvedPath resolved;
      if (ResolvePath(file, resolved) != ERROR_SUCCESS || !resolved.exists) return answer(SE_ERR_FNF);
      target = resolved.host;
      struct stat info;
      if (stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(target.c_str(), X_OK) == 0) {
        command.push_back(target);
        std::string words = parameters != nullptr ? parameters : "";
        std::size_t start = 0;
        while (start < words.size()) {
          std::size_t end = words.find(' ', start);
          if (end == std::string::npos) end = words.size();
          if (end > start) command.push_back(words.substr(start, end - start));
          start = end + 1;
        }
      }
    }
    if (command.empty()) {
      if (!OnPath("xdg-open")) return answer(SE_ERR_NOASSOC);
      command = {"xdg-open", target};
    }
    return StartDetached(command, folder.empty() ? nullptr : folder.c_str()) ? answer(42) : answer(SE_ERR_NOASSOC);
  });
}
