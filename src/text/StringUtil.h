/*
 * Declares a stateless text service that covers case mapping, comparison, wildcard and prefix
 * matching, in-place replacement, token reading and search. It also converts between texts and
 * colors, floats and integers.
 */
#pragma once
#include <cstdint>

#include "core/Element.h"

namespace ORV2 {

// Stateless operations on plain NUL-terminated 8-bit texts (type id 105). Case handling is
// ASCII only.
class StringUtil : public Element {
 public:
  static constexpr uint32_t TypeId = TypeStringUtil;

  virtual char ToUpper(char c) = 0;
  virtual char ToLower(char c) = 0;
  virtual int32_t Length(const char* text) = 0;
  virtual int32_t Equal(const char* a, const char* b) = 0;
  virtual int32_t CompareNoCase(const char* a, const char* b) = 0;
  virtual int32_t MatchWildcard(const char* text, const char* pattern) = 0;
  virtual int32_t EqualLoose(const char* a, const char* b) = 0;
  virtual int32_t SkipPrefix(const char** cursor, const char* prefix) = 0;
  virtual int32_t SkipWildcardPrefix(const char** cursor, const char* pattern) = 0;
  // Replaces *text with a newly allocated copy in which each occurrence is replaced, and frees the
  // old block.
  virtual int32_t ReplaceAll(char** text, const char* find, const char* replacement) = 0;
  virtual void ReadToken(const char** cursor, char delimiter, char* buffer, int32_t length) = 0;
  // Returns one past the byte that follows the first occurrence at or after start, so needle "b"
  // in "abc" gives 3.
  virtual int32_t Find(const char* needle, const char* haystack, uint32_t length, uint32_t start) = 0;
  // Reads "#RRGGBB" and stores blue, green and red, then 0xFF.
  virtual int32_t ParseColor(const char* text, uint8_t* out) = 0;
  virtual int32_t FormatColor(uint32_t value, char* buffer, int32_t length) = 0;
  virtual int32_t ParseFloat(const char* text, float* out) = 0;
  virtual int32_t FormatFloat(float value, char* buffer, int32_t length) = 0;
  virtual int32_t ParseInt(const char* text, int32_t* out) = 0;
  virtual int32_t FormatInt(int32_t value, char* buffer, int32_t length) = 0;
};

}  // namespace ORV2
