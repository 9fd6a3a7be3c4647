#include "text/StringUtilImp.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/Ascii.h"
#include "core/Core.h"
#include "core/Memory.h"

namespace ORV2 {

namespace {

constexpr float kFloatEpsilon = 1.1920928955078125e-07f;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Differences are taken between signed 8-bit characters, whatever the compiler's char is.
int32_t Signed(char c) { return static_cast<int8_t>(c); }

// The i686 build computes on the x87 stack, which keeps excess precision until a value is stored;
// the number formatting depends on rounding to float (and to double) after every step.
float StoredFloat(float value) {
  volatile float stored = value;
  return stored;
}
double StoredDouble(double value) {
  volatile double stored = value;
  return stored;
}

bool IsLineEnd(char c) { return c == '\0' || c == '\r'; }

}  // namespace

Result StringUtilImp::Destroy() {
  ClearServiceSlot(TypeStringUtil, this);
  return ElementBase<StringUtil>::Destroy();
}

char StringUtilImp::ToUpper(char c) { return AsciiUpper(c); }

char StringUtilImp::ToLower(char c) { return AsciiLower(c); }

int32_t StringUtilImp::Length(const char* text) {
  if (text == nullptr) return 0;
  std::size_t length = std::strlen(text);
  // A text beyond the result's range (64-bit hosts only) reports the largest length it can.
  return length > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(length);
}

int32_t StringUtilImp::Equal(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return ResultDifferent;
  return std::strcmp(a, b) == 0 ? ResultOk : ResultDifferent;
}

int32_t StringUtilImp::CompareNoCase(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return ResultDifferent;
  for (std::size_t i = 0;; ++i) {
    int32_t difference = Signed(ToUpper(a[i])) - Signed(ToUpper(b[i]));
    if (difference != 0 || a[i] == '\0' || b[i] == '\0') return difference;
  }
}

int32_t StringUtilImp::MatchWildcard(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return ResultDifferent;
  // One pass; only the last star is remembered, and the text byte that breaks a partial match
  // after it is not looked at again.
  const char* t = text;
  const char* p = pattern;
  const char* star = pattern;
  for (;;) {
    while (*p == '*') star = p++;
    if (ToUpper(*t) == ToUpper(*p)) {
      if (*p != '\0') ++p;
    } else if (*star == '*') {
      p = star + 1;
    } else {
      return ResultDifferent;
    }
    if (*t == '\0') break;
    ++t;
    if (*t == '\0') break;
  }
  while (*p == '*') ++p;
  return *p == '\0' ? ResultOk : ResultDifferent;
}

int32_t StringUtilImp::EqualLoose(const char* a, const char* b) {
  if (a == nullptr || b == nullptr || IsLineEnd(*a) || IsLineEnd(*b)) return ResultFailed;
  for (;;) {
    while (*a == ' ' || *a == '"') ++a;
    while (*b == ' ' || *b == '"') ++b;
    bool endA = IsLineEnd(*a);
    bool endB = IsLineEnd(*b);
    if (endA && endB) return ResultOk;
    if (endA || endB || ToUpper(*a) != ToUpper(*b)) return ResultFailed;
    ++a;
    ++b;
  }
}

int32_t StringUtilImp::SkipPrefix(const char** cursor, const char* prefix) {
  if (cursor == nullptr || *cursor == nullptr || prefix == nullptr) return ResultFailed;
  const char* text = *cursor;
  std::size_t i = 0;
  for (; prefix[i] != '\0'; ++i) {
    // The text's NUL differs from every prefix byte, so the walk never passes it.
    if (ToUpper(text[i]) != ToUpper(prefix[i])) return ResultFailed;
  }
  *cursor = text + i;
  return ResultOk;
}

int32_t StringUtilImp::SkipWildcardPrefix(const char** cursor, const char* pattern) {
  if (cursor == nullptr || *cursor == nullptr || pattern == nullptr) return ResultFailed;
  const char* t = *cursor;
  const char* mark = t;  // the last text byte that a non-star pattern byte matched
  const char* p = pattern;
  const char* afterStar = nullptr;
  for (;;) {
    if (*p == '\0' && *t == '\0') break;
    if (*p == '*') {
      while (*p == '*') ++p;
      afterStar = p;
    }
    if (ToUpper(*t) == ToUpper(*p)) {
      mark = t;
      if (*p == '\0') break;
      ++p;
    } else if (afterStar == nullptr) {
      return ResultFailed;
    } else {
      p = afterStar;
    }
    if (*t == '\0') {
      if (*p != '\0') return ResultFailed;
      break;
    }
    ++t;
  }
  *cursor = (*mark != '\0') ? mark + 1 : mark;
  return ResultOk;
}

int32_t StringUtilImp::ReplaceAll(char** text, const char* find, const char* replacement) {
  if (text == nullptr) return ResultFailed;
  const char* source = *text;
  if (source == nullptr || find == nullptr || *find == '\0') return ResultOk;
  // A missing replacement is a caller's mistake, not a request to delete: the text stays.
  if (replacement == nullptr) return ResultFailed;

  // One left-to-right scan: a byte that breaks a partial occurrence is not compared again.
  // `onOccurrence` sees each completed one, `onOther(from, count)` every run of bytes kept.
  auto scan = [source, find](auto&& onOccurrence, auto&& onOther) {
    std::size_t matched = 0;
    const char* s = source;
    for (; *s != '\0'; ++s) {
      if (*s == find[matched]) {
        if (find[++matched] == '\0') {
          onOccurrence();
          matched = 0;
        }
      } else {
        onOther(s - matched, matched + 1);
        matched = 0;
      }
    }
    onOther(s - matched, matched);  // an occurrence still unfinished at the end is kept
  };

  std::size_t occurrences = 0;
  scan([&occurrences] { ++occurrences; }, [](const char*, std::size_t) {});
  if (occurrences == 0) return ResultOk;

  // Every occurrence takes findLength bytes of the text, so `kept` cannot wrap; the growth is
  // checked before it is added.
  std::size_t length = std::strlen(source);
  std::size_t findLength = std::strlen(find);
  std::size_t replacementLength = std::strlen(replacement);
  std::size_t kept = length - occurrences * findLength;
  if (replacementLength > (SIZE_MAX - kept - 1) / occurrences) return ResultFailed;
  std::size_t newSize = kept + occurrences * replacementLength + 1;

  char* result = static_cast<char*>(Allocate(newSize));
  if (result == nullptr) return ResultFailed;  // the old text stays in place
  char* out = result;
  scan(
      [&out, replacement, replacementLength] {
        std::memcpy(out, replacement, replacementLength);
        out += replacementLength;
      },
      [&out](const char* from, std::size_t count) {
        std::memcpy(out, from, count);
        out += count;
      });
  *out = '\0';

  Free(*text);
  *text = result;
  return ResultOk;
}

void StringUtilImp::ReadToken(const char** cursor, char delimiter, char* buffer, int32_t length) {
  if (buffer == nullptr || length < 1) return;
  if (cursor == nullptr || *cursor == nullptr) {
    buffer[0] = '\0';  // nothing to read: an empty token
    return;
  }
  char* out = buffer;
  for (int32_t i = 0; i < length; ++i) {
    *out = '\0';
    char c = **cursor;
    if (c == '\0') return;
    ++*cursor;
    if (c == delimiter) return;
    *out++ = c;
  }
}

int32_t StringUtilImp::Find(const char* needle, const char* haystack, uint32_t length, uint32_t start) {
  if (needle == nullptr || haystack == nullptr || *needle == '\0') return ResultDifferent;
  std::size_t needleLength = std::strlen(needle);
  // Start positions are bounded by `length`, and also by the haystack's NUL: nothing past the
  // text is read, whatever length the caller claims.
  for (uint32_t i = 0; i < length && haystack[i] != '\0'; ++i) {
    if (i < start) continue;
    std::size_t k = 0;
    while (needle[k] != '\0' && haystack[i + k] == needle[k]) ++k;
    if (needle[k] == '\0') {
      // One past the byte that follows the occurrence (past the NUL when it ends the text).
      uint64_t position = static_cast<uint64_t>(i) + needleLength + 1;
      return position > static_cast<uint64_t>(INT32_MAX) ? ResultDifferent : static_cast<int32_t>(position);
    }
  }
  return ResultDifferent;
}

int32_t StringUtilImp::ParseColor(const char* text, uint8_t* out) {
  if (text == nullptr || out == nullptr) return ResultFailed;
  unsigned int red = 0, green = 0, blue = 0;
  if (std::sscanf(text, "#%2X%2X%2X", &red, &green, &blue) != 3) return ResultFailed;
  out[0] = static_cast<uint8_t>(blue);
  out[1] = static_cast<uint8_t>(green);
  out[2] = static_cast<uint8_t>(red);
  out[3] = 0xFF;
  return ResultOk;
}

int32_t StringUtilImp::FormatColor(uint32_t value, char* buffer, int32_t length) {
  if (buffer == nullptr || length < 9) return ResultFailed;
  static const char kDigits[] = "0123456789ABCDEF";
  buffer[0] = '#';
  for (int i = 0; i < 6; ++i) buffer[1 + i] = kDigits[(value >> (20 - 4 * i)) & 0xF];
  buffer[7] = '\0';
  return ResultOk;
}

int32_t StringUtilImp::ParseFloat(const char* text, float* out) {
  if (out == nullptr) return ResultFailed;
  *out = 0.0f;
  if (text == nullptr) return ResultOk;  // read like an empty text

  const char* s = text;
  bool negative = false;
  for (; *s == '+' || *s == '-'; ++s) {
    if (*s == '-') negative = true;
  }
  int64_t digits = 0;
  for (const char* d = s; IsDigit(*d); ++d) ++digits;

  double exponent = static_cast<double>(digits - 1);
  double sum = 0.0;
  Result result = ResultOk;
  for (;; ++s) {
    char c = *s;
    if (IsDigit(c)) {
      // A zero adds nothing; skipping it also keeps 0 x infinity (a run of hundreds of
      // digits) from turning the sum into NaN.
      if (c != '0') sum += (c - '0') * std::pow(10.0, exponent);
      exponent -= 1.0;
    } else if (c == '.' || c == ',') {
      continue;
    } else {
      if (c == '+' || c == '-') result = ResultFailed;
      break;
    }
  }

  // Sums beyond the float range become infinity, as rounding would make them; the plain
  // conversion of such a double is undefined.
  const double overflow = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
  float magnitude = sum >= overflow ? std::numeric_limits<float>::infinity() : static_cast<float>(sum);
  *out = negative ? -magnitude : magnitude;
  return result;
}

int32_t StringUtilImp::FormatFloat(float value, char* buffer, int32_t length) {
  if (buffer == nullptr || length < 1) return ResultOk;  // no room even for the NUL

  const float largest = std::numeric_limits<float>::max();
  // A NaN has no digits; it is written as zero, which is also what reading the text back gives.
  float v = std::isnan(value) ? 0.0f : value;
  if (v < -largest) v = -largest;
  if (v > largest) v = largest;

  int32_t pos = 0;
  if (v < 0.0f) {
    buffer[pos++] = '-';
    v = -v;
  }

  // The divisor's power of ten is counted as well: past 1e10 the float divisor is no longer an
  // exact power, and dividing it back down may miss 1 by more than the epsilon, which would
  // lose the decimal point.
  float divisor = 1.0f;
  int32_t power = 0;
  if (v >= 10.0f) {
    divisor = 10.0f;
    power = 1;
    while (StoredFloat(divisor * 10.0f) <= v) {
      divisor = StoredFloat(divisor * 10.0f);
      ++power;
    }
  }

  while (pos < length && divisor > kFloatEpsilon) {
    double quotient = StoredDouble((static_cast<double>(v) + kFloatEpsilon) / static_cast<double>(divisor));
    // Float rounding could push a quotient a hair outside one digit; never write a non-digit.
    if (!(quotient > 0.0)) quotient = 0.0;
    if (quotient > 9.0) quotient = 9.0;
    int digit = static_cast<int>(quotient);
    buffer[pos++] = static_cast<char>('0' + digit);
    v = StoredFloat(v - StoredFloat(static_cast<float>(digit) * divisor));
    if (power == 0 && pos < length) buffer[pos++] = '.';  // right after the units digit
    divisor = StoredFloat(divisor / 10.0f);
    --power;
  }

  if (pos == length) --pos;
  // Trailing zeros go only after the point: a text cut before it keeps its integer digits.
  if (std::memchr(buffer, '.', static_cast<std::size_t>(pos)) != nullptr) {
    while (pos > 0 && buffer[pos - 1] == '0') --pos;
  }
  buffer[pos] = '\0';
  return ResultOk;
}

int32_t StringUtilImp::ParseInt(const char* text, int32_t* out) {
  if (out == nullptr) return ResultFailed;
  *out = 0;
  if (text == nullptr) return ResultOk;

  const char* s = text;
  bool negative = false;
  for (; *s != '\0' && !IsDigit(*s); ++s) {
    if (*s == '-') negative = true;
  }
  // Values beyond the signed 32-bit range saturate at its ends.
  const uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
  uint32_t magnitude = 0;
  for (; IsDigit(*s); ++s) {
    uint32_t digit = static_cast<uint32_t>(*s - '0');
    magnitude = (magnitude > (limit - digit) / 10) ? limit : magnitude * 10 + digit;
  }
  *out = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
  return ResultOk;
}

int32_t StringUtilImp::FormatInt(int32_t value, char* buffer, int32_t length) {
  if (buffer == nullptr || length < 1) return ResultOk;  // no room even for the NUL
  char text[12];  // "-2147483648" and its NUL
  std::size_t size = 0;
  uint32_t magnitude = static_cast<uint32_t>(value);
  if (value < 0) {
    text[size++] = '-';
    magnitude = 0u - magnitude;  // also right for INT32_MIN
  }
  char digits[10];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count > 0) text[size++] = digits[--count];

  std::size_t room = static_cast<std::size_t>(length) - 1;
  if (size > room) size = room;
  std::memcpy(buffer, text, size);
  buffer[size] = '\0';
  return ResultOk;
}

}  // namespace ORV2
