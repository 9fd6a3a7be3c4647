// The registry test hook on Linux (platform/RegistryTestHook.h): the refusal mark kept beside the
// key in the store, which RegistryKeys' checks honour.
#include "platform/RegistryTestHook.h"

#include "platform/linux/RegistryKeys.h"

namespace ORV2 {
namespace Platform {

bool SetRegistryDenial(HKEY root, const char* subKey, RegistryDenial denial) {
  using namespace LinuxPlatform::RegistryKeys;
  using LinuxPlatform::RegistryStore::Statement;
  using LinuxPlatform::RegistryStore::Transaction;
  LONG status = Locked([&]() -> LONG {
    OpenKey base{};
    LONG result = Resolve(root, base);
    if (result != ERROR_SUCCESS) return result;
    Transaction transaction;
    if (!transaction.Ok()) return ERROR_CANTWRITE;
    KeyId id = 0;
    bool created = false;
    if (denial == RegistryDenial::None) {
      // Lifting: the key and every key below it, and nothing is created for it.
      result = Walk(base.id, subKey, false, true, id, created);
      if (result == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
      if (result != ERROR_SUCCESS) return result;
      Statement lift(
          "WITH RECURSIVE below(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN below ON keys.parent = below.id) "
          "UPDATE keys SET denial = 0 WHERE id IN below");
      lift.Bind(1, id);
      return lift.Run() && transaction.Commit() ? ERROR_SUCCESS : ERROR_CANTWRITE;
    }
    result = Walk(base.id, subKey, true, true, id, created);
    if (result != ERROR_SUCCESS) return result;
    Statement mark("UPDATE keys SET denial = ?2 WHERE id = ?1");
    mark.Bind(1, id).Bind(2, static_cast<sqlite3_int64>(denial));
    return mark.Run() && transaction.Commit() ? ERROR_SUCCESS : ERROR_CANTWRITE;
  });
  SetLastError(static_cast<DWORD>(status));
  return status == ERROR_SUCCESS;
}

}  // namespace Platform
}  // namespace ORV2
