#pragma once
#include <cstdint>

#include "core/Element.h"

namespace ORV2 {

class String;

// The product's settings in the registry under "Software\Orvello" (type id 112). A setting is
// named by a relative path: optional subkey names, each followed by '\', then the value name
// ("Sub\Name"; an empty value name is the key's default value). Reading tries the current
// user's branch, then the machine-wide one; writing prefers the machine-wide branch and falls back
// to the current user's. A value name beginning with '^' is also found loosely (blanks, double
// quotes and ASCII case ignored). No key stays open between operations.
//
// Results: 0 success; 1 any other failure (value missing, wrong type, empty text); 2 the path
// could not be split; 14 key not found; 26 access denied.
class SystemConf : public Element {
 public:
  static constexpr uint32_t TypeId = TypeSystemConf;

  // 1 while a key is open, else 0.
  virtual int32_t IsOpen() = 0;
  // 0 when no key was open or it closed, 1 when the system refused; closed afterwards either way.
  virtual Result CloseKey() = 0;
  // A REG_SZ value's text. When *out is null a String is created into it, which the caller owns
  // (and releases) whatever the result.
  virtual Result GetString(const char* path, String** out) = 0;
  // Writes value's text as REG_SZ. When neither branch's key can be created or opened nothing is
  // written and the result is still 0.
  virtual Result SetString(const char* path, String* value) = 0;
  // Reserved places in the operation order; they do nothing and give 0.
  virtual Result Reserved14(int32_t, int32_t) = 0;
  virtual Result Reserved15(int32_t, int32_t) = 0;
  virtual Result Reserved16(int32_t, int32_t) = 0;
  virtual Result Reserved17(int32_t, int32_t) = 0;
  virtual Result Reserved18(int32_t, int32_t) = 0;
  virtual Result Reserved19(int32_t, int32_t) = 0;
  // A REG_DWORD value; *out is written only on 0. Access denied is reported as 1.
  virtual Result GetInt(const char* path, int32_t* out) = 0;
  virtual Result Reserved21(int32_t, int32_t) = 0;
  virtual Result Reserved22(int32_t, int32_t) = 0;
  virtual Result Reserved23(int32_t, int32_t) = 0;
  virtual Result Reserved24(int32_t, int32_t) = 0;
  virtual Result Reserved25(int32_t, int32_t) = 0;
  virtual Result Reserved26(int32_t, int32_t) = 0;
  virtual Result Reserved27(int32_t, int32_t) = 0;
  virtual Result Reserved28(int32_t, int32_t) = 0;
  virtual Result Reserved29(int32_t, int32_t) = 0;
  virtual Result Reserved30(int32_t, int32_t) = 0;
  virtual Result Reserved31(int32_t, int32_t) = 0;
};

}  // namespace ORV2
