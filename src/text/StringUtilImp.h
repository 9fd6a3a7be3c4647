/*
 * Implements StringUtil with no data of its own, so each call works only on its arguments. Destroy
 * calls ClearServiceSlot for TypeStringUtil with itself before the base Destroy.
 */
#pragma once
#include "core/ElementBase.h"
#include "text/StringUtil.h"

namespace ORV2 {

class Core;

class StringUtilImp : public ElementBase<StringUtil> {
 public:
  explicit StringUtilImp(Core*) {}

  // Element
  Result Destroy() override;
  uint32_t GetType() override { return TypeStringUtil; }

  // StringUtil
  char ToUpper(char c) override;
  char ToLower(char c) override;
  int32_t Length(const char* text) override;
  int32_t Equal(const char* a, const char* b) override;
  // Returns the difference of the first differing upper-cased signed bytes, so "a" against "B"
  // gives 'A' - 'B' = -1. A null argument gives ResultDifferent.
  int32_t CompareNoCase(const char* a, const char* b) override;
  int32_t MatchWildcard(const char* text, const char* pattern) override;
  int32_t EqualLoose(const char* a, const char* b) override;
  int32_t SkipPrefix(const char** cursor, const char* prefix) override;
  int32_t SkipWildcardPrefix(const char** cursor, const char* pattern) override;
  int32_t ReplaceAll(char** text, const char* find, const char* replacement) override;
  void ReadToken(const char** cursor, char delimiter, char* buffer, int32_t length) override;
  int32_t Find(const char* needle, const char* haystack, uint32_t length, uint32_t start) override;
  int32_t ParseColor(const char* text, uint8_t* out) override;
  int32_t FormatColor(uint32_t value, char* buffer, int32_t length) override;
  // The digits before the first '.' or ',' set the first digit's power, and later separators are
  // skipped, so "1,5" gives 1.5 and "1.2.3" gives 1.23.
  int32_t ParseFloat(const char* text, float* out) override;
  int32_t FormatFloat(float value, char* buffer, int32_t length) override;
  int32_t ParseInt(const char* text, int32_t* out) override;
  int32_t FormatInt(int32_t value, char* buffer, int32_t length) override;

 private:
  ~StringUtilImp() override = default;
};

}  // namespace ORV2
