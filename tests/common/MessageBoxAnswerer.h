#pragma once
// Answers the message boxes that this test program and the programs it starts show, from a script,
// and tells what each box showed. On Linux the platform layer's console boxes read the script from
// $ORV2_MESSAGEBOX_ANSWERS and log to $ORV2_MESSAGEBOX_LOG (both set here, inherited by children).
// On Windows (and Wine, which needs a display: scripts/wine-run starts Xvfb) the helper program
// orv2_boxclicker, built beside the test programs, finds the real boxes of this process and of its
// descendants (dialog class #32770), reads caption, text, icon and buttons, logs them and clicks.
#include <string>
#include <vector>

#include "common/RunProgram.h"

namespace ORV2Test {

// One box as shown and answered. Buttons and answer are named ok, cancel, abort, retry, ignore, yes,
// no, tryagain, continue; the icon is error, question, warning, information, "" (none) or unknown.
struct SeenBox {
  std::string caption;
  std::string text;
  std::string icon;
  std::vector<std::string> buttons;
  std::string answer;
};

class MessageBoxAnswerer {
 public:
  // Answers the boxes in the order shown with these button names; a box beyond the list, or one
  // that lacks the named button, takes its safe answer (Cancel, else Abort, else OK, else No).
  explicit MessageBoxAnswerer(const std::vector<std::string>& answers);
  ~MessageBoxAnswerer();
  MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
  MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;

  // Ready to answer (on Windows: the helper runs).
  bool Ok() const { return m_ok; }
  // The boxes answered so far, in order.
  std::vector<SeenBox> Seen() const;
  // Stops answering; boxes shown later are no longer answered (on Linux they take their safe answer).
  void Stop();

 private:
  bool m_ok = false;
  std::string m_log;      // the log file: a host path on Linux, a Windows path on Windows
  std::string m_previousAnswers, m_previousLog;
  bool m_hadAnswers = false, m_hadLog = false;
  Process m_helper;        // Windows: the helper
  intptr_t m_stop = 0;     // Windows: the event that tells the helper to end
};

// An answer the box gets only when the test lets it go: when the box shows, the answering side
// makes the file gate (a Windows path, as the tests name files); once the test has removed it, the
// box gets the button name (after two minutes without that, its safe answer). Meanwhile the test
// can act on the program that waits at the box.
std::string HeldAnswer(const std::string& name, const std::string& gate);

// Reads one logged line back (the format the platform layer and the helper write).
bool ParseSeenBox(const std::string& line, SeenBox& box);

}  // namespace ORV2Test
