/*
 * Makes and removes folder links in three settings: natively through the platform layer's path
 * mapping and symlink, on Windows through CreateSymbolicLinkA looked up at run time, and under
 * Wine by starting the host's ln or rm on host paths. Because Wine does not wait for a host
 * program, those paths poll the file attributes, and every result is judged by those attributes
 * rather than by a call's return value.
 */
#include "HostLink.h"

#include "platform/HostPath.h"
#include "platform/WinApi.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace ORV2Test {

namespace {

bool IsReparsePoint(const std::string& path) {
  // A name that does not exist reads as INVALID_FILE_ATTRIBUTES and so counts as no reparse point.
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

#ifdef _WIN32

// Under Wine: the host path of a Windows path, through Wine's own export; empty elsewhere.
std::string WineHostPath(const std::string& windows) {
  using ToUnix = char*(CDECL*)(LPCWSTR);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto toUnix = kernel != nullptr
                    ? reinterpret_cast<ToUnix>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")))
                    : nullptr;
  // Only Wine's kernel32 exports this name, so on real Windows the lookup fails and the result is
  // empty.
  if (toUnix == nullptr) return std::string();
  wchar_t wide[MAX_PATH * 4];
  if (MultiByteToWideChar(CP_ACP, 0, windows.c_str(), -1, wide, MAX_PATH * 4) == 0) return std::string();
  char* unix = toUnix(wide);
  if (unix == nullptr) return std::string();
  std::string host(unix);
  HeapFree(GetProcessHeap(), 0, unix);
  return host;
}

// Runs a host program (Wine starts a host program handed to CreateProcess as it is) and waits.
bool RunHost(const char* program, const std::string& arguments) {
  std::string command = std::string(program) + " " + arguments;
  // For example, /bin/ln becomes Z:\bin\ln, the Windows name of the host program.
  std::string windowsProgram = std::string("Z:") + program;
  for (char& c : windowsProgram) {
    if (c == '/') c = '\\';
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // The command line is passed as a writable buffer because CreateProcessA may modify it.
  if (!CreateProcessA(windowsProgram.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  // Waits at most 30 seconds; true means only that the program was started.
  WaitForSingleObject(process.hProcess, 30000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Wine hands a host program to the host and does not wait for it: the caller waits for its work.
template <class Done>
bool Await(Done done) {
  // 500 rounds of 10 ms give the host about five seconds, then one last check.
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    Sleep(10);
  }
  return done();
}

#endif

}  // namespace

bool MakeFolderLink(const std::string& linkPath, const std::string& target) {
#ifdef _WIN32
  using Create = BOOLEAN(WINAPI*)(LPCSTR, LPCSTR, DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto create = kernel != nullptr
                    ? reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(kernel, "CreateSymbolicLinkA")))
                    : nullptr;
  const DWORD kFolder = 1;
  const DWORD kUnprivileged = 2;
  // The unprivileged flag is tried first and plain creation second; either way the name must then
  // read as a reparse point.
  if (create != nullptr && (create(linkPath.c_str(), target.c_str(), kFolder | kUnprivileged) != 0 ||
                            create(linkPath.c_str(), target.c_str(), kFolder) != 0) &&
      IsReparsePoint(linkPath)) {
    return true;
  }
  std::string hostLink = WineHostPath(linkPath);
  std::string hostTarget = WineHostPath(target);
  if (hostLink.empty() || hostTarget.empty() || !RunHost("/bin/ln", "-s " + Quoted(hostTarget) + " " + Quoted(hostLink))) {
    return false;
  }
  return Await([&] { return IsReparsePoint(linkPath); });
#else
  char link[4096];
  char to[4096];
  if (!ORV2::Platform::WindowsToHostPath(linkPath.c_str(), link, sizeof link) ||
      !ORV2::Platform::WindowsToHostPath(target.c_str(), to, sizeof to) || ::symlink(to, link) != 0) {
    return false;
  }
#endif
  return IsReparsePoint(linkPath);
}

bool RemoveFolderLink(const std::string& linkPath) {
#ifdef _WIN32
  std::string hostLink = WineHostPath(linkPath);
  if (!hostLink.empty()) {
    RunHost("/bin/rm", "-f " + Quoted(hostLink));
    return Await([&] { return GetFileAttributesA(linkPath.c_str()) == INVALID_FILE_ATTRIBUTES; });
  } else {
    RemoveDirectoryA(linkPath.c_str());
  }
#else
  char link[4096];
  // unlink removes the link itself, not the folder it points to.
  if (ORV2::Platform::WindowsToHostPath(linkPath.c_str(), link, sizeof link)) ::unlink(link);
#endif
  return GetFileAttributesA(linkPath.c_str()) == INVALID_FILE_ATTRIBUTES;
}

}  // namespace ORV2Test
