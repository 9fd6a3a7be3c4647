// Files that a running program holds cannot be removed now; the system removes them at the next
// restart (it keeps the list; writing to it needs the administrator rights the installer runs with).
#include "app/Modes.h"
#include "platform/WinApi.h"

namespace ORV2 {

bool RemoveAtRestart(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  if (!MoveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    LogLine("%s is held and could not be scheduled for removal at the next restart (error %lu)", path,
            static_cast<unsigned long>(GetLastError()));
    return false;
  }
  LogLine("%s is held: removed at the next restart", path);
  return true;
}

}  // namespace ORV2
