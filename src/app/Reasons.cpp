// The causes the log gives: a Windows error as its number and the system's own text, so that an
// administrator reading the log of a machine they cannot see knows what to fix.
#include <cstdio>
#include <cstring>

#include "app/Modes.h"
#include "platform/WinApi.h"

namespace ORV2 {

ErrorText WindowsErrorText(unsigned long error) {
  ErrorText result;
  int length = std::snprintf(result.text, sizeof result.text, "Windows error %lu: ", error);
  if (length < 0 || length >= static_cast<int>(sizeof result.text)) return result;
  char* message = result.text + length;
  DWORD room = static_cast<DWORD>(sizeof result.text - static_cast<std::size_t>(length));
  DWORD written = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                 static_cast<DWORD>(error), 0, message, room, nullptr);
  if (written == 0 || written >= room) {
    std::snprintf(message, room, "no text for it");
    return result;
  }
  // The system's text ends with a line break (and some with blanks): the log's line goes on.
  while (written > 0 && (message[written - 1] == '\r' || message[written - 1] == '\n' ||
                         message[written - 1] == ' ' || message[written - 1] == '.')) {
    --written;
  }
  message[written] = '\0';
  return result;
}

}  // namespace ORV2
