// The Linux registry's store (RegistryStore.h): the connection of this process and the tables.
#include "platform/linux/RegistryStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/linux/Internal.h"

namespace ORV2 {
namespace LinuxPlatform {
namespace RegistryStore {

namespace {

constexpr int kBusyMilliseconds = 20000;

std::mutex g_lock;
sqlite3* g_db = nullptr;
pid_t g_dbOwner = 0;  // the process that opened g_db: a child made by fork must open its own

bool MakeFolders(const std::string& path) {
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string prefix = path.substr(0, i);
      if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

}  // namespace

std::mutex& Lock() { return g_lock; }

sqlite3* Connection() { return g_db; }

sqlite3_int64 Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return (static_cast<sqlite3_int64>(now.tv_sec) + 11644473600LL) * 10000000LL + now.tv_nsec / 100;
}

bool Exec(const char* sql) { return sqlite3_exec(g_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

LONG Open(bool (*seed)()) {
  if (g_db != nullptr && g_dbOwner == getpid()) return ERROR_SUCCESS;
  // A connection inherited through fork is left alone (closing it could disturb the parent's locks).
  g_db = nullptr;
  std::string root = DriveRoot();
  if (root == "/") root.clear();
  if (!root.empty() && !MakeFolders(root)) return ERROR_CANTOPEN;
  std::string file = root + "/registry.sqlite";
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return ERROR_CANTOPEN;
  }
  g_db = db;
  g_dbOwner = getpid();
  sqlite3_busy_timeout(g_db, kBusyMilliseconds);
  Exec("PRAGMA journal_mode=WAL");  // stays in the rollback journal if another process holds the file busy
  Exec("PRAGMA synchronous=NORMAL");
  bool ready = false;
  {
    Transaction transaction;
    ready = transaction.Ok() &&
            Exec("CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, "
                 "name TEXT NOT NULL, fold TEXT NOT NULL, denial INTEGER NOT NULL DEFAULT 0, "
                 "written INTEGER NOT NULL DEFAULT 0, UNIQUE(parent, fold))") &&
            Exec("CREATE TABLE IF NOT EXISTS vals(id INTEGER PRIMARY KEY AUTOINCREMENT, "
                 "key INTEGER NOT NULL REFERENCES keys(id), name TEXT NOT NULL, fold TEXT NOT NULL, "
                 "type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, fold))") &&
            seed() && transaction.Commit();
  }
  if (!ready) {
    sqlite3_close(g_db);
    g_db = nullptr;
    return ERROR_BADDB;
  }
  return ERROR_SUCCESS;
}

}  // namespace RegistryStore
}  // namespace LinuxPlatform
}  // namespace ORV2
