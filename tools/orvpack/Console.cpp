/*
 * Console input and output for the tool: raw bytes on standard output, messages and an in-place
 * progress line on standard error, and the escaped form of names. One flag, shared by
 * WriteProgress, WriteStderr and EndProgress, makes sure an open progress line is ended before any
 * message appears.
 */
#include "Console.h"

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace OrvPack {

void SetStdoutBinary() {
#ifdef _WIN32
  // Entry contents and listings go out byte for byte, without "\r" added before "\n".
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

bool WriteStdout(const void* bytes, std::size_t count) {
  // A zero count succeeds without calling fwrite, so bytes may be null then.
  return count == 0 || std::fwrite(bytes, 1, count, stdout) == count;
}

bool FlushStdout() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

namespace {
bool g_progressShown = false;
}  // namespace

void WriteStderr(const char* text) {
  // Closes any open progress line first, so the message begins a line of its own.
  EndProgress();
  std::fputs(text, stderr);
  std::fflush(stderr);
}

void WriteProgress(const char* line) {
  std::fputs(line, stderr);
  std::fflush(stderr);
  g_progressShown = true;
}

void EndProgress() {
  if (!g_progressShown) return;
  g_progressShown = false;
  std::fputs("\n", stderr);
  std::fflush(stderr);
}

std::string ShownName(const char* name) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string shown;
  for (const char* p = name; p != nullptr && *p != '\0'; ++p) {
    unsigned char byte = static_cast<unsigned char>(*p);
    // For example, a tab becomes "<09>" and '<' itself becomes "<3C>".
    if (byte < 0x20 || byte == 0x7F || byte == '<') {
      shown += '<';
      shown += kDigits[byte >> 4];
      shown += kDigits[byte & 0x0F];
      shown += '>';
    } else {
      shown += *p;
    }
  }
  return shown;
}

bool StderrIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

}  // namespace OrvPack
