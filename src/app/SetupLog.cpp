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
void LogLost(const char* why, DWORD error) {
#ifndef _WIN32
  std::fprintf(stderr, "OrvelloSetup: the log %s %s (error %lu); the run goes on without it\n", g_path, why,
               static_cast<unsigned long>(error));
#else
  (void)why;
  (void)error;
#endif
}

// Opens the file at path as itself, never what a link there leads to: an existing one for
// writing, else a new one. CREATE_NEW refuses any name that exists, a dangling link included, so
// nothing is ever created where a link points.
HANDLE OpenOwnFile(const char* path) {
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  // Others may read it while the run goes on; nobody else writes it meanwhile.
  for (int attempt = 0; attempt < 2; ++attempt) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, flags, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_NOT_FOUND) return file;
    file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, flags, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

// Whether the held file is a plain file of its own: a regular file on a disk, no folder, no link
// or other reparse point, and no other name (a hard link would let the log write into a file
// kept elsewhere). The name is asked too, for a system that opens a link's target in spite of
// FILE_FLAG_OPEN_REPARSE_POINT.
bool IsPlainFile(HANDLE file, const char* path) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info) || GetFileType(file) != FILE_TYPE_DISK) return false;
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return false;
  if (info.nNumberOfLinks != 1) return false;
  DWORD named = GetFileAttributesA(path);
  return named != INVALID_FILE_ATTRIBUTES && (named & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

}  // namespace

bool OpenLog(const char* path) {
  CloseLog();
  if (path == nullptr || path[0] == '\0') return false;
  std::snprintf(g_path, sizeof g_path, "%s", path);
  HANDLE file = OpenOwnFile(path);
  if (file == INVALID_HANDLE_VALUE) {
    LogLost("cannot be written", GetLastError());
    return false;
  }
  if (!IsPlainFile(file, path)) {
    CloseHandle(file);
    LogLost("is no plain file of its own (a link, a folder, a device or a file with other names)", ERROR_ACCESS_DENIED);
    return false;
  }
  if (SetFilePointer(file, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) {
    LogLost("cannot be written", GetLastError());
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
    LogLost("cannot be written", GetLastError());
    CloseLog();
  }
}

}  // namespace ORV2
