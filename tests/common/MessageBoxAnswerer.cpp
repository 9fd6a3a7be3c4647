/*
 * Answers message boxes from a script and reads back what they showed, from a log of tab-separated
 * lines. On Windows the constructor starts the orv2_boxclicker helper with this process id, a stop
 * event name, the log path and the comma-joined answers, and waits until the helper signals ready.
 * On Linux it sets ORV2_MESSAGEBOX_ANSWERS and ORV2_MESSAGEBOX_LOG, saving earlier values so that
 * Stop can restore them. Seen parses whatever the log holds at the moment it is called. The
 * destructor calls Stop and then deletes the log.
 */
#include "MessageBoxAnswerer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "HostPaths.h"
#include "RunProgram.h"
#include "TempFolder.h"
#include "platform/WinApi.h"

#ifndef _WIN32
#include <stdlib.h>
#include <unistd.h>
#endif

namespace ORV2Test {

namespace {

// For example, {"yes", "no"} gives "yes,no", and an empty list gives "".
std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) text += (i ? "," : "") + words[i];
  return text;
}

// Empty fields are kept: "a,,b" gives three parts, and "" gives one empty part.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// A backslash before t, n or r becomes that control character, and a backslash before any other
// character yields that character. A trailing lone backslash is kept as it is.
std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      char next = text[++i];
      out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The process id and a call counter keep the log names of answerers and processes apart.
std::string LogName() {
  static unsigned s_counter = 0;
  char name[64];
  std::snprintf(name, sizeof name, "orv2-boxes-%lu-%u.log", ThisProcessId(), ++s_counter);
  return name;
}

}  // namespace

bool ParseSeenBox(const std::string& line, SeenBox& box) {
  std::vector<std::string> fields = Split(line, '\t');
  // Exactly five fields are required: caption, text, icon, buttons and answer.
  if (fields.size() != 5) return false;
  box.caption = Unescape(fields[0]);
  box.text = Unescape(fields[1]);
  box.icon = fields[2];
  // An empty buttons field gives no buttons rather than a single empty name.
  box.buttons = fields[3].empty() ? std::vector<std::string>() : Split(fields[3], ',');
  box.answer = fields[4];
  return true;
}

std::string HeldAnswer(const std::string& name, const std::string& gate) {
#ifdef _WIN32
  // The answering side splits off the gate after the '@'.
  return name + "@" + gate;
#else
  // The console boxes of the platform layer wait on the host's file.
  return name + "@" + HostPath(gate);
#endif
}

std::vector<SeenBox> MessageBoxAnswerer::Seen() const {
  std::vector<SeenBox> boxes;
  std::string bytes;
  // The log's name is a host path natively, a Windows path on Windows (where the two are one).
  if (!ReadWholeFile(WindowsPath(m_log), bytes)) return boxes;
  // The log's final newline leaves an empty last part, which is skipped.
  for (const std::string& line : Split(bytes, '\n')) {
    SeenBox box;
    if (!line.empty() && ParseSeenBox(line, box)) boxes.push_back(box);
  }
  return boxes;
}

#ifdef _WIN32

MessageBoxAnswerer::MessageBoxAnswerer(const std::vector<std::string>& answers) {
  char temp[MAX_PATH];
  DWORD n = GetTempPathA(sizeof temp, temp);
  // Without a temporary folder, m_log stays empty and Ok stays false.
  if (n == 0 || n >= sizeof temp) return;
  m_log = std::string(temp) + LogName();
  DeleteFileA(m_log.c_str());
  char eventName[64];
  static unsigned s_counter = 0;
  std::snprintf(eventName, sizeof eventName, "ORV2BoxClicker-%lu-%u", ThisProcessId(), ++s_counter);
  // Manual-reset events stay signalled once set, so the helper cannot miss them however late it
  // waits.
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, eventName);
  std::string readyName = std::string(eventName) + "-ready";
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
  if (stop == nullptr || ready == nullptr) {
    if (stop != nullptr) CloseHandle(stop);
    if (ready != nullptr) CloseHandle(ready);
    return;
  }
  m_stop = reinterpret_cast<intptr_t>(stop);

  char pid[32];
  std::snprintf(pid, sizeof pid, "%lu", ThisProcessId());
  ProgramStart start;
  start.program = ProgramBesideTests("orv2_boxclicker");
  start.arguments = {pid, eventName, m_log, Joined(answers)};
  if (m_helper.Start(start)) {
    HANDLE either[2] = {ready, reinterpret_cast<HANDLE>(m_helper.Handle())};
    // Only the ready event (index 0) counts as success; a helper that exits first, or a 30-second
    // timeout, leaves Ok false.
    m_ok = WaitForMultipleObjects(2, either, FALSE, 30000) == WAIT_OBJECT_0;
  }
  CloseHandle(ready);
}

void MessageBoxAnswerer::Stop() {
  if (m_stop != 0) {
    SetEvent(reinterpret_cast<HANDLE>(m_stop));
    CloseHandle(reinterpret_cast<HANDLE>(m_stop));
    m_stop = 0;
  }
  // The helper gets 10 seconds to end after the stop event before it is killed.
  if (m_helper.Started() && !m_helper.Wait(10000).ended) {
    m_helper.Kill();
    m_helper.Wait();
  }
}

MessageBoxAnswerer::~MessageBoxAnswerer() {
  Stop();
  if (!m_log.empty()) DeleteFileA(m_log.c_str());
}

#else

// The log goes to $TMPDIR, or /tmp when that is unset or empty.
MessageBoxAnswerer::MessageBoxAnswerer(const std::vector<std::string>& answers) {
  const char* tmp = std::getenv("TMPDIR");
  m_log = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/" + LogName();
  unlink(m_log.c_str());
  const char* previous = std::getenv("ORV2_MESSAGEBOX_ANSWERS");
  // The earlier values are saved so that Stop can restore them instead of only removing them.
  m_hadAnswers = previous != nullptr;
  if (m_hadAnswers) m_previousAnswers = previous;
  previous = std::getenv("ORV2_MESSAGEBOX_LOG");
  m_hadLog = previous != nullptr;
  if (m_hadLog) m_previousLog = previous;
  // An empty list still needs a script, so that no box waits for a person at a terminal.
  std::string script = answers.empty() ? std::string(",") : Joined(answers);
  m_ok = setenv("ORV2_MESSAGEBOX_ANSWERS", script.c_str(), 1) == 0 &&
         setenv("ORV2_MESSAGEBOX_LOG", m_log.c_str(), 1) == 0;
}

void MessageBoxAnswerer::Stop() {
  // Stop runs once: the second call and the destructor's call do nothing.
  if (!m_ok) return;
  m_ok = false;
  if (m_hadAnswers) {
    setenv("ORV2_MESSAGEBOX_ANSWERS", m_previousAnswers.c_str(), 1);
  } else {
    unsetenv("ORV2_MESSAGEBOX_ANSWERS");
  }
  if (m_hadLog) {
    setenv("ORV2_MESSAGEBOX_LOG", m_previousLog.c_str(), 1);
  } else {
    unsetenv("ORV2_MESSAGEBOX_LOG");
  }
}

MessageBoxAnswerer::~MessageBoxAnswerer() {
  Stop();
  unlink(m_log.c_str());
}

#endif

}  // namespace ORV2Test
