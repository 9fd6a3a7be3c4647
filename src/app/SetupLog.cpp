// The log of /log=FILE: plain text, one line per step and outcome, each with the time (UTC),
// appended to what the file holds. A log that cannot be written never stops an install.
#include <cstdarg>
#include <cstdio>

#include "app/Modes.h"
#include "platform/WinApi.h"

namespace ORV2 {

namespace {

HANDLE g_log = INVALID_HANDLE_VALUE;
char g_path[kLogPathSize] = {};

// Says once, on standard error, that the log is lost (a Windows program has no console to say it on).
void LogLost(DWORD error) {
#ifndef _WIN32
  std::fprintf(stderr, "OrvelloSetup: the log %s cannot be written (error %lu); the run goes on without it\n", g_path,
               static_cast<unsigned long>(error));
#else
  (void)error;
#endif
}

}  // namespace

bool OpenLog(const char* path) {
  CloseLog();
  if (path == nullptr || path[0] == '\0') return false;
  std::snprintf(g_path, sizeof g_path, "%s", path);
  // Others may read it while the run goes on; nobody else writes it meanwhile.
  HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    LogLost(GetLastError());
    return false;
  }
  if (SetFilePointer(file, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) {
    LogLost(GetLastError());
    CloseHandle(file);
    return false;
  }
  g_log = file;
  return true;
}

void CloseLog() {
  if (g_log == INVALID_HANDLE_VALUE) return;
  CloseHandle(g_log);
  g_log = INVALID_HANDLE_VALUE;
}

bool Logging() { return g_log != INVALID_HANDLE_VALUE; }

void LogLine(const char* format, ...) {
  if (g_log == INVALID_HANDLE_VALUE) return;
  char line[2048];
  SYSTEMTIME now;
  GetSystemTime(&now);
  int length = std::snprintf(line, sizeof line, "%04u-%02u-%02u %02u:%02u:%02u.%03u UTC  ", now.wYear, now.wMonth,
                             now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
  if (length < 0) return;
  va_list arguments;
  va_start(arguments, format);
  int text = std::vsnprintf(line + length, sizeof line - static_cast<std::size_t>(length) - 2, format, arguments);
  va_end(arguments);
  if (text < 0) return;
  length += text;
  // A line too long for the buffer is cut; it still ends as a line.
  if (length > static_cast<int>(sizeof line) - 3) length = static_cast<int>(sizeof line) - 3;
  line[length++] = '\r';
  line[length++] = '\n';
  DWORD written = 0;
  if (!WriteFile(g_log, line, static_cast<DWORD>(length), &written, nullptr) || written != static_cast<DWORD>(length)) {
    LogLost(GetLastError());
    CloseLog();
  }
}

}  // namespace ORV2
