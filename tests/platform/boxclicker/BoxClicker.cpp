// Answers message boxes for MessageBoxAnswerer (tests/common), on Windows and Wine:
//   orv2_boxclicker <process id> <stop event name> <log file> <answers, comma-separated>
//   orv2_boxclicker --run <log file> <answers> <program>   (starts it; ends with its exit code)
// Watches the top-level dialogs (class #32770) of the process and of every process it started, directly
// or not. For each new box it reads caption, text, icon and buttons, appends them with the answer
// as one line to the log file (the format of the Linux layer's log), then clicks the answer: the next
// scripted one, or the box's safe answer when the list is used up or the box lacks that button. An
// answer "retry@C:\some\file" is held: the file is made when the box shows and the answer given
// once somebody has removed it (after two minutes the box takes its safe answer). It
// sets the event "<stop event name>-ready" once watching, and ends when the stop event is set or the
// watched process has ended.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

struct ButtonName {
  int id;
  const char* name;
};
const ButtonName kButtons[] = {{IDOK, "ok"},         {IDCANCEL, "cancel"}, {IDABORT, "abort"},
                               {IDRETRY, "retry"},   {IDIGNORE, "ignore"}, {IDYES, "yes"},
                               {IDNO, "no"},         {10, "tryagain"},     {11, "continue"}};

const char* NameOf(int id) {
  for (const ButtonName& b : kButtons) {
    if (b.id == id) return b.name;
  }
  return nullptr;
}

struct Box {
  HWND window = nullptr;
  std::string caption, text, icon;
  std::vector<std::pair<int, HWND>> buttons;  // in the order of their position, left to right
};

// The process and its descendants, from one snapshot.
std::set<DWORD> Family(DWORD root) {
  std::set<DWORD> family{root};
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return family;
  std::vector<std::pair<DWORD, DWORD>> links;
  PROCESSENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    links.emplace_back(entry.th32ProcessID, entry.th32ParentProcessID);
  }
  CloseHandle(snapshot);
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& link : links) {
      if (family.count(link.second) != 0 && family.count(link.first) == 0 && link.first != 0) {
        family.insert(link.first);
        grew = true;
      }
    }
  }
  return family;
}

struct Search {
  std::set<DWORD> family;
  std::vector<HWND> found;
};

BOOL CALLBACK OnWindow(HWND window, LPARAM context) {
  Search* search = reinterpret_cast<Search*>(context);
  char className[64];
  if (!IsWindowVisible(window) || GetClassNameA(window, className, sizeof className) == 0) return TRUE;
  if (std::strcmp(className, "#32770") != 0) return TRUE;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (search->family.count(pid) != 0) search->found.push_back(window);
  return TRUE;
}

BOOL CALLBACK OnChild(HWND child, LPARAM context) {
  std::vector<HWND>* children = reinterpret_cast<std::vector<HWND>*>(context);
  children->push_back(child);
  return TRUE;
}

// The pixels of a width x height bitmap after `draw` has drawn into it (on a memory DC, with the
// bitmap's bits and the screen's DC at hand).
template <class Draw>
bool DrawnPixels(int width, int height, Draw draw, std::vector<DWORD>& pixels) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = bitmap != nullptr;
  if (ok) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    DWORD* p = static_cast<DWORD*>(bits);
    ok = draw(memory, p, screen);
    GdiFlush();
    if (ok) pixels.assign(p, p + width * height);
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

// The pixels of the screen at `left`, `top`.
bool ScreenPixels(int left, int top, int width, int height, std::vector<DWORD>& pixels) {
  return DrawnPixels(width, height, [&](HDC memory, DWORD*, HDC screen) {
    return BitBlt(memory, 0, 0, width, height, screen, left, top, SRCCOPY) != FALSE;
  }, pixels);
}

// The pixels of an icon drawn on `background`.
bool IconPixels(HICON icon, int width, int height, DWORD background, std::vector<DWORD>& pixels) {
  return DrawnPixels(width, height, [&](HDC memory, DWORD* bits, HDC) {
    for (int i = 0; i < width * height; ++i) bits[i] = background;
    return DrawIconEx(memory, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL) != FALSE;
  }, pixels);
}

// Which of the system's box icons the icon control shows. An icon's handle belongs to the process
// that loaded it, so the control's pixels on the screen are compared with the icons drawn here.
std::string ReadIcon(HWND box, HWND control) {
  if (control == nullptr || !IsWindowVisible(control)) return "";
  if (SendMessageA(control, STM_GETICON, 0, 0) == 0) return "";
  struct Candidate {
    LPCSTR id;
    const char* name;
  } candidates[] = {{IDI_HAND, "error"}, {IDI_QUESTION, "question"}, {IDI_EXCLAMATION, "warning"}, {IDI_ASTERISK, "information"}};
  for (int attempt = 0; attempt < 10; ++attempt) {
    SetForegroundWindow(box);
    RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(100 + attempt * 50);
    RECT rect;
    if (!GetWindowRect(control, &rect)) return "unknown";
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0 || width > 256 || height > 256) return "unknown";
    std::vector<DWORD> shown;
    if (!ScreenPixels(rect.left, rect.top, width, height, shown)) continue;
    DWORD background = shown[0];
    const char* best = nullptr;
    std::size_t bestDiffering = shown.size();
    for (const Candidate& c : candidates) {
      std::vector<DWORD> drawn;
      if (!IconPixels(LoadIconA(nullptr, c.id), width, height, background, drawn)) continue;
      std::size_t differing = 0;
      for (std::size_t i = 0; i < shown.size(); ++i) differing += (shown[i] & 0xFFFFFF) != (drawn[i] & 0xFFFFFF);
      if (differing < bestDiffering) {
        bestDiffering = differing;
        best = c.name;
      }
    }
    if (best != nullptr && bestDiffering * 20 < shown.size()) return best;  // at most 5% differ
  }
  return "unknown";
}

bool ReadBox(HWND window, Box& box) {
  box.window = window;
  char text[4096];
  GetWindowTextA(window, text, sizeof text);
  box.caption = text;
  std::vector<HWND> children;
  EnumChildWindows(window, OnChild, reinterpret_cast<LPARAM>(&children));
  HWND icon = nullptr;
  std::vector<std::pair<int, HWND>> buttons;
  std::vector<int> lefts;
  for (HWND child : children) {
    char className[32];
    if (GetClassNameA(child, className, sizeof className) == 0) continue;
    LONG style = GetWindowLongA(child, GWL_STYLE);
    if (_stricmp(className, "Static") == 0) {
      if ((style & SS_TYPEMASK) == SS_ICON) {
        icon = child;
      } else if (IsWindowVisible(child)) {
        GetWindowTextA(child, text, sizeof text);
        if (text[0] != '\0') box.text = text;
      }
    } else if (_stricmp(className, "Button") == 0 && IsWindowVisible(child)) {
      int id = GetDlgCtrlID(child);
      if (NameOf(id) == nullptr) continue;
      RECT rect;
      GetWindowRect(child, &rect);
      std::size_t at = 0;
      while (at < lefts.size() && lefts[at] <= rect.left) ++at;
      lefts.insert(lefts.begin() + static_cast<std::ptrdiff_t>(at), rect.left);
      buttons.insert(buttons.begin() + static_cast<std::ptrdiff_t>(at), std::make_pair(id, child));
    }
  }
  box.buttons = buttons;
  box.icon = ReadIcon(window, icon);
  return !box.buttons.empty();
}

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

int SafeAnswer(const Box& box) {
  for (int id : {IDCANCEL, IDABORT, IDOK, IDNO}) {
    for (const auto& b : box.buttons) {
      if (b.first == id) return id;
    }
  }
  return box.buttons.front().first;
}

// For a held answer: makes the gate file, then waits until somebody removes it, or until told to
// stop. False when the gate cannot be made or is still there after two minutes (removed then).
bool WaitAtGate(const std::string& gate, HANDLE* waits) {
  HANDLE file = CreateFileA(gate.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  for (int waited = 0; waited < 120 * 50; ++waited) {
    if (GetFileAttributesA(gate.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    if (WaitForMultipleObjects(2, waits, FALSE, 20) != WAIT_TIMEOUT) break;
  }
  DeleteFileA(gate.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // "--run": start the program and answer its boxes; the exit code is the program's.
  bool run = argc == 5 && std::strcmp(argv[1], "--run") == 0;
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: orv2_boxclicker <process id> <stop event> <log file> <answers>\n"
                 "       orv2_boxclicker --run <log file> <answers> <program>\n");
    return 2;
  }
  DWORD root = 0;
  HANDLE stop = nullptr;
  HANDLE watched = nullptr;
  std::string log = run ? argv[2] : argv[3];
  const char* script = run ? argv[3] : argv[4];
  if (run) {
    stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::string commandLine = std::string("\"") + argv[4] + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(argv[4], &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      std::fprintf(stderr, "orv2_boxclicker: cannot start %s (error %lu)\n", argv[4], GetLastError());
      return 2;
    }
    CloseHandle(process.hThread);
    root = process.dwProcessId;
    watched = process.hProcess;
  } else {
    root = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10));
    stop = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, argv[2]);
    watched = OpenProcess(SYNCHRONIZE, FALSE, root);
  }
  std::vector<std::string> answers;
  for (const char* p = script; *p != '\0';) {
    const char* comma = std::strchr(p, ',');
    answers.emplace_back(p, comma != nullptr ? static_cast<std::size_t>(comma - p) : std::strlen(p));
    if (comma == nullptr) break;
    p = comma + 1;
  }
  if (stop == nullptr || watched == nullptr) return 1;
  if (!run) {
    std::string readyName = std::string(argv[2]) + "-ready";
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, readyName.c_str());
    if (ready != nullptr) {
      SetEvent(ready);
      CloseHandle(ready);
    }
  }

  std::size_t next = 0;
  std::set<HWND> answered;
  HANDLE waits[2] = {stop, watched};
  while (WaitForMultipleObjects(2, waits, FALSE, 50) == WAIT_TIMEOUT) {
    Search search;
    search.family = Family(root);
    EnumWindows(OnWindow, reinterpret_cast<LPARAM>(&search));
    // Forget boxes that are gone (a window handle may come back for a later box).
    for (auto it = answered.begin(); it != answered.end();) {
      it = IsWindow(*it) ? std::next(it) : answered.erase(it);
    }
    for (HWND window : search.found) {
      if (answered.count(window) != 0) continue;
      Box box;
      if (!ReadBox(window, box)) continue;
      answered.insert(window);
      int answer = SafeAnswer(box);
      if (next < answers.size()) {
        std::string wanted = answers[next++];
        std::size_t at = wanted.find('@');
        bool released = at == std::string::npos || WaitAtGate(wanted.substr(at + 1), waits);
        if (released) {
          wanted.resize(std::min(at, wanted.size()));
          for (const auto& b : box.buttons) {
            if (wanted == NameOf(b.first)) answer = b.first;
          }
        }
      }
      std::string line = Escape(box.caption) + '\t' + Escape(box.text) + '\t' + box.icon + '\t';
      HWND button = nullptr;
      for (std::size_t i = 0; i < box.buttons.size(); ++i) {
        line += std::string(i ? "," : "") + NameOf(box.buttons[i].first);
        if (box.buttons[i].first == answer) button = box.buttons[i].second;
      }
      line += std::string("\t") + NameOf(answer) + "\n";
      HANDLE file = CreateFileA(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        CloseHandle(file);
      }
      PostMessageA(window, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    }
  }
  DWORD exitCode = 0;
  if (run && !GetExitCodeProcess(watched, &exitCode)) exitCode = 1;
  CloseHandle(stop);
  CloseHandle(watched);
  return static_cast<int>(exitCode);
}
