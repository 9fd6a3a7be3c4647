// The installer's command line. A switch that is not understood refuses the whole run: an
// administrator's typo must not install with defaults nobody asked for.
#include <cstdio>
#include <cstring>

#include "app/Installer.h"
#include "app/Modes.h"
#include "core/Ascii.h"
#include "platform/WinApi.h"

namespace ORV2 {

const char* const kSwitchesText =
    "OrvelloSetup [/S] [/log=FILE] [/uninstall] [/?]\n"
    "\n"
    "/S, /silent\tshow no box; where the installer would ask, take the answer that changes least\n"
    "/log=FILE\tappend what is done, line by line with the time, to FILE\n"
    "/uninstall\tremove what the installer put on this machine (with /S: without boxes)\n"
    "/?\tshow this list\n"
    "\n"
    "Without switches the installer installs from RuntimeW32.DAT beside it.\n"
    "\n"
    "Exit codes: 0 done; -1 failed or cancelled; with /S, 3010 done but a restart completes it\n"
    "(files held by running programs go or are replaced then).";

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool Is(const char* text, const char* word) { return AsciiEqualNoCase(text, word); }

// Copies text into a buffer of size bytes; false when it does not fit.
bool CopyInto(char* buffer, std::size_t size, const char* text) {
  std::size_t length = std::strlen(text);
  if (length >= size) return false;
  std::memcpy(buffer, text, length + 1);
  return true;
}

// Takes one argument out of the command line at *at into token (quotes removed); false at the end
// or when the argument is longer than the token can hold (it is then cut short and refused).
bool NextArgument(const char*& at, char* token, std::size_t size, bool& tooLong) {
  while (IsBlank(*at)) ++at;
  if (*at == '\0') return false;
  std::size_t length = 0;
  bool quoted = false;
  tooLong = false;
  for (; *at != '\0' && (quoted || !IsBlank(*at)); ++at) {
    if (*at == '"') {
      quoted = !quoted;
      continue;
    }
    if (length + 1 < size) {
      token[length++] = *at;
    } else {
      tooLong = true;
    }
  }
  token[length] = '\0';
  return true;
}

}  // namespace

Result ParseOptions(const char* commandLine, SetupOptions& options) {
  options = SetupOptions();
  if (commandLine == nullptr) return ResultOk;
  Result result = ResultOk;
  char token[kLogPathSize + 8];
  const char* at = commandLine;
  bool tooLong = false;
  // Every argument is read, also after one that is refused: a /S after a typo keeps the refusal
  // quiet, a /log records it.
  while (NextArgument(at, token, sizeof token, tooLong)) {
    const char* name = token + 1;
    bool isSwitch = !tooLong && (token[0] == '/' || token[0] == '-');
    if (isSwitch && (Is(name, "s") || Is(name, "silent"))) {
      options.silent = true;
    } else if (isSwitch && Is(name, "uninstall")) {
      options.uninstall = true;
    } else if (isSwitch && Is(name, "?")) {
      options.help = true;
    } else if (isSwitch && AsciiStartsWithNoCase(name, "log=") && name[4] != '\0' &&
               CopyInto(options.log, sizeof options.log, name + 4)) {
      // The last /log given counts.
    } else if (result == ResultOk) {
      // Cut to what the log can show.
      std::size_t length = std::strlen(token);
      if (length >= sizeof options.unknown) length = sizeof options.unknown - 1;
      std::memcpy(options.unknown, token, length);
      options.unknown[length] = '\0';
      result = ResultFailed;
    }
  }
  return result;
}

int ShowSwitches() {
#ifdef _WIN32
  MessageBoxA(nullptr, kSwitchesText, SetupText::Caption, MB_OK | MB_ICONINFORMATION);
#else
  std::printf("%s\n", kSwitchesText);
  std::fflush(stdout);
#endif
  return 0;
}

}  // namespace ORV2
