// The one check of a path that an elevated run removes things through: no link between the folder
// it trusts and the path. A standard user who can change a folder below a trusted one could
// otherwise send the removal anywhere on the machine.
#include <cstring>

#include "app/Modes.h"
#include "platform/WinApi.h"

namespace ORV2 {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameStart(const char* a, const char* b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

}  // namespace

bool SamePathText(const char* a, const char* b) {
  std::size_t length = std::strlen(a);
  return length == std::strlen(b) && SameStart(a, b, length);
}

bool NoLinkBetween(const char* trustedFolder, const char* path) {
  if (trustedFolder == nullptr || path == nullptr) return false;
  std::size_t base = std::strlen(trustedFolder);
  if (base == 0 || trustedFolder[base - 1] != '\\' || std::strlen(path) <= base) return false;
  if (!SameStart(trustedFolder, path, base)) return false;
  char walked[MAX_PATH * 4];
  std::size_t length = std::strlen(path);
  if (length >= sizeof walked) return false;
  std::memcpy(walked, path, length + 1);
  // Each component below the trusted folder, from the top down, the last one included.
  for (std::size_t end = base; end <= length; ++end) {
    if (end < length && walked[end] != '\\') continue;
    // "." and ".." would leave the walk's own view of the path.
    std::size_t start = end;
    while (start > base && walked[start - 1] != '\\') --start;
    if (walked[start] == '.' && (start + 1 == end || (walked[start + 1] == '.' && start + 2 == end))) return false;
    char kept = walked[end];
    walked[end] = '\0';
    DWORD attributes = GetFileAttributesA(walked);
    walked[end] = kept;
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
  }
  return true;
}

}  // namespace ORV2
