#include "archive/EntryPath.h"

#include <cstddef>
#include <cstring>

#include "core/Ascii.h"

namespace ORV2 {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Names that Windows takes for devices, with or without an extension.
bool IsDeviceName(const char* component, std::size_t length) {
  std::size_t base = 0;
  while (base < length && component[base] != '.') ++base;
  while (base > 0 && component[base - 1] == ' ') --base;
  if (base < 3 || base > 4) return false;
  char upper[5] = {};
  for (std::size_t i = 0; i < base; ++i) upper[i] = AsciiUpper(component[i]);
  if (base == 3) {
    return std::strcmp(upper, "CON") == 0 || std::strcmp(upper, "PRN") == 0 || std::strcmp(upper, "AUX") == 0 ||
           std::strcmp(upper, "NUL") == 0;
  }
  // Ports take a digit from 0 to 9, or a superscript one, two or three (bytes 0xB9, 0xB2 and 0xB3
  // in the ANSI code page), which Windows also takes for digits there.
  unsigned char digit = static_cast<unsigned char>(upper[3]);
  bool isDigit = (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
  return (std::strncmp(upper, "COM", 3) == 0 || std::strncmp(upper, "LPT", 3) == 0) && isDigit;
}

}  // namespace

bool IsSafeEntryPath(const char* relative) {
  if (relative == nullptr || relative[0] == '\0' || std::strchr(relative, ':') != nullptr) return false;
  const char* component = relative;
  for (const char* p = relative;; ++p) {
    if (*p != '\0' && !IsSeparator(*p)) continue;
    std::size_t length = static_cast<std::size_t>(p - component);
    bool onlyDots = length > 0;
    for (std::size_t i = 0; i < length && onlyDots; ++i) onlyDots = component[i] == '.' || component[i] == ' ';
    if (onlyDots || IsDeviceName(component, length)) return false;
    if (*p == '\0') return length > 0;
    component = p + 1;
  }
}

}  // namespace ORV2
