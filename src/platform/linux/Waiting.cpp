// Waiting on Linux: MsgWaitForMultipleObjects waits out its timeout, as a thread without a message
// queue does.
#include <time.h>

#include <cerrno>

#include "platform/WinApi.h"
#include "platform/linux/Internal.h"

using namespace ORV2::LinuxPlatform;

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE*, BOOL, DWORD milliseconds, DWORD) {
  // No handle of this layer can be waited for, and no message ever arrives; waiting for ever would
  // never end, so that is refused.
  if (count != 0 || milliseconds == INFINITE) return FailWith(ERROR_INVALID_PARAMETER, WAIT_FAILED);
  timespec rest{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
  return WAIT_TIMEOUT;
}
