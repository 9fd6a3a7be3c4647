// Message boxes on Linux: shown on the console. Caption, icon, text and buttons go to standard
// error; the answer comes, in this order, from
//   1. the script in $ORV2_MESSAGEBOX_ANSWERS: button names in order, separated by commas
//      ("retry,ignore"; names: ok, cancel, abort, retry, ignore, yes, no, tryagain, continue), one
//      per box this process shows; a box beyond the list, or one that lacks the named button,
//      takes the safe answer (3); "retry@/some/file" holds the box until a test lets it go: the
//      file is made when the box shows and the answer given once it is gone (after two minutes
//      the box takes the safe answer);
//   2. without a script, the person, when standard input is a terminal (a line naming a button,
//      or its first letter);
//   3. otherwise the safe answer: Cancel, else Abort, else OK, else No, at once.
// Each box is also appended, as one line, to the file named by $ORV2_MESSAGEBOX_LOG when that is
// set (the test helper reads it): caption, text, icon, buttons (comma-separated) and the answer,
// separated by tabs, with '\\', tab, newline and carriage return written as \\, \t, \n and \r.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/WinApi.h"
#include "platform/linux/Internal.h"

using ORV2::LinuxPlatform::NoThrow;

namespace {

struct Button {
  int id;
  const char* name;   // as scripts and the log name it
  const char* label;  // as the console shows it
};

const Button kOk{IDOK, "ok", "OK"};
const Button kCancel{IDCANCEL, "cancel", "Cancel"};
const Button kAbort{IDABORT, "abort", "Abort"};
const Button kRetry{IDRETRY, "retry", "Retry"};
const Button kIgnore{IDIGNORE, "ignore", "Ignore"};
const Button kYes{IDYES, "yes", "Yes"};
const Button kNo{IDNO, "no", "No"};
const Button kTryAgain{IDTRYAGAIN, "tryagain", "Try Again"};
const Button kContinue{IDCONTINUE, "continue", "Continue"};

bool ButtonsOf(UINT type, std::vector<Button>& buttons) {
  const Button* list[3] = {};
  switch (type & MB_TYPEMASK) {
    case MB_OK: list[0] = &kOk; break;
    case MB_OKCANCEL: list[0] = &kOk, list[1] = &kCancel; break;
    case MB_ABORTRETRYIGNORE: list[0] = &kAbort, list[1] = &kRetry, list[2] = &kIgnore; break;
    case MB_YESNOCANCEL: list[0] = &kYes, list[1] = &kNo, list[2] = &kCancel; break;
    case MB_YESNO: list[0] = &kYes, list[1] = &kNo; break;
    case MB_RETRYCANCEL: list[0] = &kRetry, list[1] = &kCancel; break;
    case MB_CANCELTRYCONTINUE: list[0] = &kCancel, list[1] = &kTryAgain, list[2] = &kContinue; break;
    default: return false;
  }
  for (const Button* b : list) {
    if (b != nullptr) buttons.push_back(*b);
  }
  return true;
}

const char* IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return "error";
    case MB_ICONQUESTION: return "question";
    case MB_ICONEXCLAMATION: return "warning";
    case MB_ICONASTERISK: return "information";
    default: return "";
  }
}

// The answer a box takes when nobody gives one: the one that changes nothing.
const Button& SafeAnswer(const std::vector<Button>& buttons) {
  for (int id : {IDCANCEL, IDABORT, IDOK, IDNO}) {
    for (const Button& b : buttons) {
      if (b.id == id) return b;
    }
  }
  return buttons.front();
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// "try again" and "Try Again" name the same button as "tryagain".
const Button* FindButton(const std::vector<Button>& buttons, std::string name) {
  name = Lower(name);
  std::string compact;
  for (char c : name) {
    if (c != ' ') compact += c;
  }
  for (const Button& b : buttons) {
    if (compact == b.name) return &b;
  }
  return nullptr;
}

// The scripted answers: where this process is in the list, begun again when the list changes.
std::mutex g_scriptLock;
std::string g_script;
std::size_t g_scriptPosition = 0;

bool NextScripted(std::string& answer) {
  const char* script = std::getenv("ORV2_MESSAGEBOX_ANSWERS");
  if (script == nullptr || script[0] == '\0') return false;
  std::lock_guard<std::mutex> hold(g_scriptLock);
  if (g_script != script) {
    g_script = script;
    g_scriptPosition = 0;
  }
  if (g_scriptPosition >= g_script.size()) return false;
  std::size_t end = g_script.find(',', g_scriptPosition);
  if (end == std::string::npos) end = g_script.size();
  answer = g_script.substr(g_scriptPosition, end - g_scriptPosition);
  g_scriptPosition = end + 1;
  while (!answer.empty() && answer.front() == ' ') answer.erase(0, 1);
  while (!answer.empty() && answer.back() == ' ') answer.pop_back();
  return true;
}

const Button* AskPerson(const std::vector<Button>& buttons) {
  for (;;) {
    std::fprintf(stderr, "Answer (");
    for (std::size_t i = 0; i < buttons.size(); ++i) std::fprintf(stderr, "%s%s", i ? ", " : "", buttons[i].label);
    std::fprintf(stderr, "): ");
    std::fflush(stderr);
    char line[128];
    if (std::fgets(line, sizeof line, stdin) == nullptr) return nullptr;
    std::string answer(line);
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r' || answer.back() == ' ')) answer.pop_back();
    if (const Button* b = FindButton(buttons, answer)) return b;
    // A first letter names a button when only one begins with it.
    if (answer.size() == 1) {
      const Button* only = nullptr;
      int matches = 0;
      for (const Button& b : buttons) {
        if (b.name[0] == Lower(answer)[0]) {
          only = &b;
          ++matches;
        }
      }
      if (matches == 1) return only;
    }
  }
}

// For a held answer: makes the gate file, then waits until somebody removes it. False when the
// gate cannot be made or is still there after two minutes (it is removed then).
bool WaitAtGate(const std::string& gate) {
  int fd = open(gate.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  close(fd);
  for (int waited = 0; waited < 120 * 50; ++waited) {
    struct stat info;
    if (stat(gate.c_str(), &info) != 0) return true;
    struct timespec pause = {0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  unlink(gate.c_str());
  return false;
}

std::string Escape(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    switch (*p) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += *p;
    }
  }
  return out;
}

// One whole line per box, appended under a lock so that processes sharing the log do not mix lines.
void Log(const char* caption, const char* text, const char* icon, const std::vector<Button>& buttons,
         const Button& answer) {
  const char* file = std::getenv("ORV2_MESSAGEBOX_LOG");
  if (file == nullptr || file[0] == '\0') return;
  std::string line = Escape(caption) + '\t' + Escape(text) + '\t' + icon + '\t';
  for (std::size_t i = 0; i < buttons.size(); ++i) line += std::string(i ? "," : "") + buttons[i].name;
  line += std::string("\t") + answer.name + '\n';
  int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;
  flock(fd, LOCK_EX);
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  close(fd);
}

}  // namespace

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  return NoThrow<int>(0, [&]() -> int {
    std::vector<Button> buttons;
    if (!ButtonsOf(type, buttons)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (text == nullptr) text = "";
    if (caption == nullptr) caption = "Error";  // Windows' caption when none is given
    const char* icon = IconOf(type);

    std::fprintf(stderr, "\n[%s]%s%s%s\n%s\n[", caption, icon[0] ? " (" : "", icon, icon[0] ? ")" : "", text);
    for (std::size_t i = 0; i < buttons.size(); ++i) std::fprintf(stderr, "%s%s", i ? "] [" : "", buttons[i].label);
    std::fprintf(stderr, "]\n");

    const Button* answer = nullptr;
    std::string scripted;
    const char* script = std::getenv("ORV2_MESSAGEBOX_ANSWERS");
    if (script != nullptr && script[0] != '\0') {
      if (NextScripted(scripted)) {
        std::size_t at = scripted.find('@');
        bool released = at == std::string::npos || WaitAtGate(scripted.substr(at + 1));
        if (at != std::string::npos) scripted.resize(at);
        if (!released) {
          std::fprintf(stderr, "(nobody let the box go: the safe answer)\n");
        } else {
          answer = FindButton(buttons, scripted);
          if (answer == nullptr) std::fprintf(stderr, "(the scripted answer \"%s\" is not a button of this box)\n", scripted.c_str());
        }
      }
    } else if (isatty(STDIN_FILENO)) {
      answer = AskPerson(buttons);
    }
    if (answer == nullptr) answer = &SafeAnswer(buttons);
    std::fprintf(stderr, "-> %s\n", answer->label);
    std::fflush(stderr);
    Log(caption, text, icon, buttons, *answer);
    return answer->id;
  });
}
