// Unattended runs (/S): nobody is at the screen, so no box is shown. Where the sequence would ask,
// it takes the answer that changes least, and ends with the exit code a person choosing that
// answer would get.
#include "app/Installer.h"
#include "app/Modes.h"
#include "platform/WinApi.h"

namespace ORV2 {

namespace {

bool g_silent = false;

const char* ButtonName(int button) {
  switch (button) {
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    default: return "OK";
  }
}

// Cancel where the box offers it, else Abort, else OK: each leaves the machine as it is.
int LeastChangingAnswer(unsigned buttons) {
  switch (buttons & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_RETRYCANCEL:
    case MB_YESNOCANCEL:
      return IDCANCEL;
    case MB_ABORTRETRYIGNORE:
      return IDABORT;
    default:
      return IDOK;
  }
}

}  // namespace

void BeginRun(const SetupOptions& options) {
  g_silent = options.silent;
  ForgetRestartWaits();
  if (options.log[0] != '\0') OpenLog(options.log);
}

void EndRun(int exitCode) {
  const char* meaning = exitCode == kExitDone            ? "done"
                        : exitCode == kExitRestartNeeded ? "done, the restart completes it"
                                                         : "failed";
  LogLine("exit code %d: %s", exitCode, meaning);
  CloseLog();
  g_silent = false;
}

bool ShowsBoxes() { return !g_silent; }

int AskUser(const char* text, unsigned buttons) {
  if (!g_silent) {
    int answer = MessageBoxA(nullptr, text, SetupText::Caption, buttons);
    LogLine("asked \"%s\": %s", text, ButtonName(answer));
    return answer;
  }
  int answer = LeastChangingAnswer(buttons);
  LogLine("unattended, not asked \"%s\": %s", text, ButtonName(answer));
  return answer;
}

}  // namespace ORV2
