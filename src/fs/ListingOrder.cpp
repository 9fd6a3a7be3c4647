/*
 * Orders two paths component by component. It compares upper-cased ASCII letters first, and breaks
 * ties by plain byte order, so two paths compare equal only when their bytes match.
 */
#include "fs/ListingOrder.h"

#include <cstring>

#include "core/Ascii.h"

namespace ORV2 {

namespace {

bool EndsComponent(char c) { return c == '\0' || c == '\\' || c == '/'; }

unsigned char UpperKey(char c) { return static_cast<unsigned char>(AsciiUpper(c)); }

int CompareIgnoringCase(const char* a, const char* b) {
  for (;;) {
    bool aEnd = EndsComponent(*a);
    bool bEnd = EndsComponent(*b);
    if (aEnd || bEnd) {
      if (!aEnd) return 1;
      if (!bEnd) return -1;
      // When both have ended, two terminators give 0, and a terminator against a separator gives
      // -1 or 1, so the shorter path sorts first.
      if (*a == '\0' || *b == '\0') return (*a == '\0' ? 0 : 1) - (*b == '\0' ? 0 : 1);
      ++a;
      ++b;
      continue;
    }
    unsigned char ka = UpperKey(*a), kb = UpperKey(*b);
    if (ka != kb) return ka < kb ? -1 : 1;
    ++a;
    ++b;
  }
}

}  // namespace

int CompareListingOrder(const char* a, const char* b) {
  int order = CompareIgnoringCase(a, b);
  // Example: "a\B" and "A\b" compare equal ignoring case; strcmp then decides, so "A\b" comes
  // first.
  return order != 0 ? order : std::strcmp(a, b);
}

}  // namespace ORV2
