#include "HostFiles.h"

#include <csignal>

#include "platform/HostPath.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace OrvPack {

namespace {

constexpr std::size_t kPathCapacity = 4096;

// Set before the handlers are, read by them.
char g_removePath[kPathCapacity];
volatile std::sig_atomic_t g_armed = 0;
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int signal) {
#ifdef _WIN32
  // The C runtime calls this on a thread of its own while the file is still open: the writer
  // stops and removes it.
  g_interrupted = 1;
  std::signal(signal, OnInterrupt);
#else
  // unlink, signal and raise may all be called from a handler.
  if (g_armed) unlink(g_removePath);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
#endif
}

}  // namespace

HostKind HostKindOf(const char* windowsPath) {
#ifdef _WIN32
  (void)windowsPath;
  return HostKind::Unknown;
#else
  char host[kPathCapacity];
  if (!ORV2::Platform::WindowsToHostPath(windowsPath, host, sizeof host)) return HostKind::Unknown;
  struct stat info;
  if (lstat(host, &info) != 0) return HostKind::Unknown;
  if (S_ISLNK(info.st_mode)) return HostKind::Link;
  if (S_ISDIR(info.st_mode)) return HostKind::Folder;
  if (S_ISREG(info.st_mode)) return HostKind::File;
  return HostKind::Special;
#endif
}

void RemoveOnInterrupt(const char* windowsPath) {
  g_armed = 0;
  if (!ORV2::Platform::WindowsToHostPath(windowsPath, g_removePath, sizeof g_removePath)) return;
  g_armed = 1;
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
}

void KeepOnInterrupt() {
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  g_armed = 0;
}

bool Interrupted() { return g_interrupted != 0; }

}  // namespace OrvPack
