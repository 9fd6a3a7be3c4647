#pragma once
// ASCII letter case, as Windows compares names and as the switches are read: only 'a'..'z' and
// 'A'..'Z' fold, every other byte stands for itself. Header-only, so that any layer can fold
// without making a StringUtil element first (StringUtil's own operations fold through it).
// The Linux platform layer, below core, keeps its own one-line copy (platform/linux/Internal.h).

namespace ORV2 {

inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether a and b hold the same text but for ASCII letter case.
inline bool AsciiEqualNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (AsciiUpper(*a) != AsciiUpper(*b)) return false;
    if (*a == '\0') return true;
  }
}

// Whether text begins with prefix but for ASCII letter case (the text's end differs from every
// prefix byte, so the walk never passes it).
inline bool AsciiStartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    if (AsciiUpper(*text) != AsciiUpper(*prefix)) return false;
  }
  return true;
}

}  // namespace ORV2
