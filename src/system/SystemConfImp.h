/*
 * Implements SystemConf over the Windows registry, with one shared pair of fields: the key path
 * and the open key handle. Each public read or write splits the setting with a fresh FilePath,
 * lets Aim store the key path, opens or creates that key into the handle, reads or writes one
 * value through the private helpers, and closes it again before returning. OpenKey and CreateKey
 * first close any key still open, so at most one handle is held at a time.
 */
#pragma once
#include <cstdint>

#include "core/ElementBase.h"
#include "core/ElementRef.h"
#include "system/Registry.h"
#include "system/SystemConf.h"
#include "text/String.h"

namespace ORV2 {

class Core;
class FilePath;

class SystemConfImp : public ElementBase<SystemConf> {
 public:
  explicit SystemConfImp(Core*) {}

  // Element
  Result Destroy() override;
  uint32_t GetType() override { return TypeSystemConf; }

  // SystemConf
  int32_t IsOpen() override { return m_key != nullptr ? 1 : 0; }
  Result CloseKey() override;
  Result GetString(const char* path, String** out) override;
  Result SetString(const char* path, String* value) override;
  Result Reserved14(int32_t, int32_t) override { return ResultOk; }
  Result Reserved15(int32_t, int32_t) override { return ResultOk; }
  Result Reserved16(int32_t, int32_t) override { return ResultOk; }
  Result Reserved17(int32_t, int32_t) override { return ResultOk; }
  Result Reserved18(int32_t, int32_t) override { return ResultOk; }
  Result Reserved19(int32_t, int32_t) override { return ResultOk; }
  Result GetInt(const char* path, int32_t* out) override;
  Result Reserved21(int32_t, int32_t) override { return ResultOk; }
  Result Reserved22(int32_t, int32_t) override { return ResultOk; }
  Result Reserved23(int32_t, int32_t) override { return ResultOk; }
  Result Reserved24(int32_t, int32_t) override { return ResultOk; }
  Result Reserved25(int32_t, int32_t) override { return ResultOk; }
  Result Reserved26(int32_t, int32_t) override { return ResultOk; }
  Result Reserved27(int32_t, int32_t) override { return ResultOk; }
  Result Reserved28(int32_t, int32_t) override { return ResultOk; }
  Result Reserved29(int32_t, int32_t) override { return ResultOk; }
  Result Reserved30(int32_t, int32_t) override { return ResultOk; }
  Result Reserved31(int32_t, int32_t) override { return ResultOk; }

 private:
  ~SystemConfImp() override = default;

  Result SetKeyPath(const char* text);
  // Any failure to split the setting or store its path comes back as ResultOutOfMemory, never as
  // not found.
  Result Aim(FilePath* splitter, const char* branch, const char* path);
  // Opens with KEY_READ when read is true, else KEY_WRITE; m_key changes only on success.
  Result OpenKey(int32_t root, bool read);
  Result CreateKey(int32_t root);
  Result ReadStringValue(const char* name, String** out);
  Result WriteStringValue(const char* name, String* value);
  Result ReadIntValue(const char* name, int32_t* out);
  // Finds a value of the given type whose name matches name (without its '^') loosely; 0 with
  // its data in *data (zero-terminated, from ORV2::Allocate), 1 when none matched or the walk
  // could not be made, 26 when the key refused to report its values.
  Result FindLoose(const char* name, uint32_t type, uint8_t** data, uint32_t* size);

  // Folder of the last aimed setting; OpenKey and CreateKey give 1 while it is unset.
  ElementField<String> m_keyPath;
  // Null whenever no key is open; CloseKey nulls it before closing, so a refused close still
  // leaves it null.
  RegistryHandle m_key = nullptr;
};

}  // namespace ORV2
