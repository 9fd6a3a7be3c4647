// The one check of a path that an elevated run removes things through: no link between the folder
// it trusts and the path. A standard user who can change a folder below a trusted one could
// otherwise send the removal anywhere on the machine.
#include <cstring>

#include "app/Modes.h"
#include "archive/ArchiveEngine.h"
#include "text/String.h"
#include "platform/WinApi.h"

namespace ORV2 {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool SamePathText(const char* a, const char* b) {
  std::size_t length = std::strlen(a);
  if (length != std::strlen(b)) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

bool NoLinkBetween(const char* trustedFolder, const char* path) {
  if (trustedFolder == nullptr || path == nullptr) return false;
  // The folders on the way, as extraction checks them.
  EngineCause cause;
  if (CheckNoLinkBelow(trustedFolder, path, &cause) != ResultOk) return false;
  // And the last name: a folder removed through a link may take its target with it.
  DWORD attributes = GetFileAttributesA(path);
  return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

Result FindLinkOnTheWay(const char* trusted, const char* path, String* at) {
  if (at->SetText(path) != ResultOk) return ResultOutOfMemory;
  char* text = at->GetText();
  for (std::size_t i = std::strlen(trusted); text[i] != '\0'; ++i) {
    if (text[i] != '\\') continue;
    text[i] = '\0';
    bool linked = !NoLinkBetween(trusted, text);
    text[i] = '\\';
    if (linked) return at->Truncate(static_cast<int32_t>(i));
  }
  return ResultOk;
}

}  // namespace ORV2
