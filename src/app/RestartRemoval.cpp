// Files that a running program holds cannot be removed now; the system removes them at the next
// restart (it keeps the list; writing to it needs the administrator rights the installer runs with).
// What a run leaves waiting for the restart is counted: an unattended run says so in its exit code.
#include "app/Modes.h"
#include "platform/WinApi.h"

namespace ORV2 {

namespace {

int g_waiting = 0;

}  // namespace

bool RemoveAtRestart(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  if (!MoveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    DWORD error = GetLastError();
    LogLine("%s is held and could not be scheduled for removal at the next restart (%s)", path,
            WindowsErrorText(error).text);
    return false;
  }
  LogLine("%s is held: removed at the next restart", path);
  ++g_waiting;
  return true;
}

void WaitsForRestart(const char* path, const char* what) {
  LogLine("%s is held: %s until the next restart", path, what);
  ++g_waiting;
}

bool RestartWaits() { return g_waiting > 0; }

void ForgetRestartWaits() { g_waiting = 0; }

}  // namespace ORV2
