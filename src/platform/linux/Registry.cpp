// The registry on Linux: a real store, one SQLite database beside the drive folders
// ($ORV2_DRIVE_ROOT/registry.sqlite), shared by every process that uses the layer. Each change is
// one transaction, so two writers never mix their changes and a process that dies mid-write leaves
// the store as it was before that change; the journal is a write-ahead log and a busy writer is
// waited for, not failed.
//
// A person can read it with the sqlite3 shell: the table "keys" holds every key (its parent, its name
// as first spelled, the name upper-cased for lookups, the test hook's refusal mark and the time of
// the last change), the table "vals" every value (key, name, upper-cased name, type, data bytes) in
// the order of creation, which is the order in which values are enumerated.
//
// Windows' behaviour kept: names are found whatever their ASCII letter case; sizes are in bytes and
// the terminating zero of a text counts only when it was stored; too small a buffer is
// ERROR_MORE_DATA with the needed size; a text stored without its zero gets one in the caller's
// buffer when there is room (not counted in the size); a key with subkeys cannot be deleted; a handle
// refuses what it was not opened for; a handle of a deleted key reports ERROR_KEY_DELETED.
//
// Where it differs: a text stored with a size that leaves out its zero is stored so (Windows also
// takes in a zero that follows the given bytes, reading past them); HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\Software\Classes alone (Windows merges
// the user's classes over it); volatile keys are kept like any other; access lists are not kept,
// only the refusal mark that the test hook sets (a mark on a key covers every key below it).
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/RegistryTestHook.h"
#include "platform/WinApi.h"
#include "platform/linux/Internal.h"

namespace ORV2 {
namespace LinuxPlatform {
namespace {

typedef sqlite3_int64 KeyId;

constexpr DWORD kWriteDac = 0x00040000u;
constexpr DWORD kWriteOwner = 0x00080000u;
constexpr DWORD kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | kWriteDac | kWriteOwner;
constexpr int kBusyMilliseconds = 20000;

struct OpenKey {
  KeyId id;
  DWORD granted;
};

// What an HKEY of ours names in the handle table.
struct KeyObject : HandleObject {
  explicit KeyObject(const OpenKey& opened) : key(opened) {}
  OpenKey key;
};

std::mutex g_lock;  // guards everything below; SQLite's connection is used by one thread at a time
sqlite3* g_db = nullptr;
pid_t g_dbOwner = 0;  // the process that opened g_db: a child made by fork must open its own

std::string Fold(const std::string& name) {
  std::string folded(name);
  for (char& c : folded) c = Upper(c);
  return folded;
}

// Windows' file time (100 ns since 1601) of now.
sqlite3_int64 Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return (static_cast<sqlite3_int64>(now.tv_sec) + 11644473600LL) * 10000000LL + now.tv_nsec / 100;
}

// One prepared statement, finalised when it leaves scope.
class Statement {
 public:
  explicit Statement(const char* sql) { sqlite3_prepare_v2(g_db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, sqlite3_int64 value) {
    if (stmt_ != nullptr) sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  Statement& Bind(int index, const std::string& text) {
    if (stmt_ != nullptr) sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& BindBlob(int index, const void* data, DWORD size) {
    if (stmt_ != nullptr) sqlite3_bind_blob(stmt_, index, size != 0 ? data : "", static_cast<int>(size), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int Step() { return stmt_ != nullptr ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  bool Run() { return Step() == SQLITE_DONE; }

  sqlite3_int64 Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string Text(int column) const {
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
  }
  std::string Blob(int column) const {
    const void* data = sqlite3_column_blob(stmt_, column);
    return data != nullptr ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

bool Exec(const char* sql) { return sqlite3_exec(g_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// A write transaction, rolled back unless committed. Taken at once (IMMEDIATE), so two writers
// queue instead of failing half-way.
class Transaction {
 public:
  Transaction() { open_ = Exec("BEGIN IMMEDIATE"); }
  ~Transaction() {
    if (open_) Exec("ROLLBACK");
  }
  bool Ok() const { return open_; }
  bool Commit() {
    if (!open_) return false;
    open_ = false;
    if (Exec("COMMIT")) return true;
    Exec("ROLLBACK");
    return false;
  }

 private:
  bool open_ = false;
};

KeyId FindChild(KeyId parent, const std::string& fold) {
  Statement find("SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
  find.Bind(1, parent).Bind(2, fold);
  return find.Step() == SQLITE_ROW ? find.Int(0) : 0;
}

// Adds key `name` under `parent` (which must exist); 0 on failure.
KeyId AddChild(KeyId parent, const std::string& name) {
  Statement add("INSERT INTO keys(parent, name, fold, written) VALUES(?1, ?2, ?3, ?4)");
  add.Bind(1, parent).Bind(2, name).Bind(3, Fold(name)).Bind(4, Now());
  if (!add.Run()) return 0;
  KeyId id = sqlite3_last_insert_rowid(g_db);
  Statement touch("UPDATE keys SET written = ?2 WHERE id = ?1");
  touch.Bind(1, parent).Bind(2, Now());
  return touch.Run() ? id : 0;
}

bool Touch(KeyId key) {
  Statement touch("UPDATE keys SET written = ?2 WHERE id = ?1");
  touch.Bind(1, key).Bind(2, Now());
  return touch.Run();
}

// Splits a subkey path. A leading separator is refused as Windows refuses it; a trailing one and
// repeated ones are ignored.
LONG SplitKeyPath(const char* path, std::vector<std::string>& parts) {
  if (path == nullptr) return ERROR_SUCCESS;
  if (path[0] == '\\') return ERROR_BAD_PATHNAME;
  std::string part;
  for (const char* p = path;; ++p) {
    if (*p == '\\' || *p == '\0') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
      if (*p == '\0') break;
    } else {
      part += *p;
    }
  }
  return ERROR_SUCCESS;
}

// Walks `path` down from `start`, creating missing keys when `create` (refused under a key marked
// by the test hook unless `ignoreDenial`).
LONG Walk(KeyId start, const char* path, bool create, bool ignoreDenial, KeyId& found, bool& created);

KeyId RootByName(const char* name) { return FindChild(0, name); }

// The key a predefined handle stands for; 0 when `key` is not predefined.
KeyId PredefinedKey(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE) return RootByName("HKEY_LOCAL_MACHINE");
  if (key == HKEY_CURRENT_USER) return RootByName("HKEY_CURRENT_USER");
  if (key == HKEY_USERS) return RootByName("HKEY_USERS");
  if (key == HKEY_CLASSES_ROOT) {
    KeyId machine = RootByName("HKEY_LOCAL_MACHINE");
    KeyId software = machine != 0 ? FindChild(machine, "SOFTWARE") : 0;
    return software != 0 ? FindChild(software, "CLASSES") : 0;
  }
  return 0;
}

bool IsPredefined(HKEY key) {
  return key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_USERS || key == HKEY_CLASSES_ROOT;
}

// The refusal that applies to a key: its own mark or the strongest of the keys above it.
int DenialOf(KeyId key) {
  int denial = 0;
  for (int depth = 0; key != 0 && depth < 512; ++depth) {
    Statement row("SELECT parent, denial FROM keys WHERE id = ?1");
    row.Bind(1, key);
    if (row.Step() != SQLITE_ROW) break;
    if (row.Int(1) > denial) denial = static_cast<int>(row.Int(1));
    key = row.Int(0);
  }
  return denial;
}

LONG Walk(KeyId start, const char* path, bool create, bool ignoreDenial, KeyId& found, bool& created) {
  std::vector<std::string> parts;
  LONG status = static_cast<LONG>(SplitKeyPath(path, parts));
  if (status != ERROR_SUCCESS) return status;
  KeyId key = start;
  created = false;
  for (const std::string& part : parts) {
    KeyId child = FindChild(key, Fold(part));
    if (child == 0) {
      if (!create) return ERROR_FILE_NOT_FOUND;
      if (!ignoreDenial && DenialOf(key) != 0) return ERROR_ACCESS_DENIED;
      child = AddChild(key, part);
      if (child == 0) return ERROR_CANTWRITE;
      created = true;
    }
    key = child;
  }
  found = key;
  return ERROR_SUCCESS;
}

bool SetString(KeyId key, const char* name, const char* text) {
  std::string value(name);
  Statement set("INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)");
  set.Bind(1, key).Bind(2, value).Bind(3, Fold(value)).Bind(4, REG_SZ).BindBlob(5, text, static_cast<DWORD>(std::strlen(text) + 1));
  return set.Run();
}

// A new store holds what a fresh Windows installation holds, as far as programs commonly read it.
bool Seed() {
  if (RootByName("HKEY_LOCAL_MACHINE") != 0) return true;
  for (const char* root : {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_USERS"}) {
    if (AddChild(0, root) == 0) return false;
  }
  KeyId machine = RootByName("HKEY_LOCAL_MACHINE");
  KeyId user = RootByName("HKEY_CURRENT_USER");
  KeyId key = 0;
  bool created = false;
  if (Walk(machine, "Software\\Classes", true, true, key, created) != ERROR_SUCCESS) return false;
  if (Walk(user, "Software\\Classes", true, true, key, created) != ERROR_SUCCESS) return false;
  if (Walk(machine, "System\\CurrentControlSet\\Control", true, true, key, created) != ERROR_SUCCESS) return false;
  if (Walk(machine, "Software\\Microsoft\\Windows\\CurrentVersion", true, true, key, created) != ERROR_SUCCESS ||
      !SetString(key, "ProgramFilesDir", "C:\\Program Files") ||
      !SetString(key, "CommonFilesDir", "C:\\Program Files\\Common Files")) {
    return false;
  }
  if (Walk(machine, "Software\\Microsoft\\Windows NT\\CurrentVersion", true, true, key, created) != ERROR_SUCCESS ||
      !SetString(key, "ProductName", "Microsoft Windows XP") || !SetString(key, "CurrentVersion", "5.1") ||
      !SetString(key, "CurrentBuildNumber", "2600") || !SetString(key, "CSDVersion", "Service Pack 3")) {
    return false;
  }
  return true;
}

bool MakeFolders(const std::string& path) {
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string prefix = path.substr(0, i);
      if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

// Opens (and on first use creates and seeds) the store. Called with g_lock held.
LONG OpenStore() {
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
            Seed() && transaction.Commit();
  }
  if (!ready) {
    sqlite3_close(g_db);
    g_db = nullptr;
    return ERROR_BADDB;
  }
  return ERROR_SUCCESS;
}

// The key a handle names, with the rights it was opened with.
LONG Resolve(HKEY key, OpenKey& out) {
  LONG status = OpenStore();
  if (status != ERROR_SUCCESS) return status;
  if (IsPredefined(key)) {
    out.id = PredefinedKey(key);
    out.granted = KEY_ALL_ACCESS;
    return out.id != 0 ? ERROR_SUCCESS : ERROR_BADKEY;
  }
  std::shared_ptr<KeyObject> found =
      std::static_pointer_cast<KeyObject>(FindHandle(reinterpret_cast<HANDLE>(key), HandleKind::RegistryKey));
  if (!found) return ERROR_INVALID_HANDLE;
  out = found->key;
  Statement exists("SELECT 1 FROM keys WHERE id = ?1");
  exists.Bind(1, out.id);
  return exists.Step() == SQLITE_ROW ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// The checks of an operation on an open key: the rights of its handle and the test hook's mark.
LONG Check(const OpenKey& key, DWORD needed) {
  if ((key.granted & needed) != needed) return ERROR_ACCESS_DENIED;
  int denial = DenialOf(key.id);
  if (denial == static_cast<int>(ORV2::Platform::RegistryDenial::All)) return ERROR_ACCESS_DENIED;
  if (denial != 0 && (needed & kWriteRights) != 0) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

LONG OpenOrCreate(HKEY key, const char* subKey, REGSAM access, bool create, PHKEY result, LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  OpenKey base{};
  LONG status = Resolve(key, base);
  if (status != ERROR_SUCCESS) return status;
  KeyId id = 0;
  bool created = false;
  if (create) {
    Transaction transaction;
    if (!transaction.Ok()) return ERROR_CANTWRITE;
    status = Walk(base.id, subKey, true, false, id, created);
    if (status != ERROR_SUCCESS) return status;
    if (created && !transaction.Commit()) return ERROR_CANTWRITE;
  } else {
    status = Walk(base.id, subKey, false, false, id, created);
    if (status != ERROR_SUCCESS) return status;
  }
  int denial = DenialOf(id);
  DWORD granted = access & ~MAXIMUM_ALLOWED;
  if (denial == static_cast<int>(ORV2::Platform::RegistryDenial::All)) return ERROR_ACCESS_DENIED;
  if ((access & MAXIMUM_ALLOWED) != 0) {
    granted |= denial != 0 ? KEY_READ : KEY_ALL_ACCESS;
  } else if (denial != 0 && (access & kWriteRights) != 0) {
    return ERROR_ACCESS_DENIED;
  }
  HANDLE handle = AddHandle(HandleKind::RegistryKey, std::make_shared<KeyObject>(OpenKey{id, granted}));
  if (handle == INVALID_HANDLE_VALUE) return static_cast<LONG>(GetLastError());
  *result = reinterpret_cast<HKEY>(handle);
  if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Hands stored data to a caller's buffer with Windows' rules.
LONG CopyData(const std::string& stored, DWORD type, LPBYTE data, LPDWORD dataSize) {
  DWORD size = static_cast<DWORD>(stored.size());
  if (dataSize == nullptr) return ERROR_SUCCESS;
  if (data != nullptr) {
    if (*dataSize < size) {
      *dataSize = size;
      return ERROR_MORE_DATA;
    }
    if (size != 0) std::memcpy(data, stored.data(), size);
    if (IsText(type) && size < *dataSize && (size == 0 || data[size - 1] != 0)) data[size] = 0;
  }
  *dataSize = size;
  return ERROR_SUCCESS;
}

// Runs one registry call under the lock; a failed allocation is reported as Windows reports it.
template <typename Call>
LONG Locked(Call call) {
  return NoThrow<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> LONG {
    std::lock_guard<std::mutex> hold(g_lock);
    return call();
  });
}

}  // namespace
}  // namespace LinuxPlatform

namespace Platform {

bool SetRegistryDenial(HKEY root, const char* subKey, RegistryDenial denial) {
  using namespace LinuxPlatform;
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

using namespace ORV2::LinuxPlatform;

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
  return Locked([&] { return OpenOrCreate(key, subKey, access, false, result, nullptr); });
}

LONG RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  if (subKey == nullptr || subKey[0] == '\0') {
    // The same handle back, as Windows gives it.
    OpenKey base{};
    LONG status = Locked([&] { return Resolve(key, base); });
    if (status != ERROR_SUCCESS) return status;
    *result = key;
    return ERROR_SUCCESS;
  }
  return Locked([&] { return OpenOrCreate(key, subKey, MAXIMUM_ALLOWED, false, result, nullptr); });
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access, LPSECURITY_ATTRIBUTES,
                     PHKEY result, LPDWORD disposition) {
  return Locked([&] { return OpenOrCreate(key, subKey, access, true, result, disposition); });
}

LONG RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
  return Locked([&] { return OpenOrCreate(key, subKey, MAXIMUM_ALLOWED, true, result, nullptr); });
}

LONG RegCloseKey(HKEY key) {
  return Locked([&]() -> LONG {
    if (IsPredefined(key)) return ERROR_SUCCESS;
    return RemoveHandle(reinterpret_cast<HANDLE>(key), HandleKind::RegistryKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  });
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  if (subKey == nullptr) return ERROR_INVALID_PARAMETER;
  return Locked([&]() -> LONG {
    OpenKey base{};
    LONG status = Resolve(key, base);
    if (status != ERROR_SUCCESS) return status;
    Transaction transaction;
    if (!transaction.Ok()) return ERROR_CANTWRITE;
    KeyId id = 0;
    bool created = false;
    status = Walk(base.id, subKey, false, false, id, created);
    if (status != ERROR_SUCCESS) return status;
    // The predefined keys themselves stay.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS, HKEY_CLASSES_ROOT}) {
      if (PredefinedKey(root) == id) return ERROR_ACCESS_DENIED;
    }
    if (DenialOf(id) != 0) return ERROR_ACCESS_DENIED;
    Statement children("SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
    children.Bind(1, id);
    if (children.Step() == SQLITE_ROW) return ERROR_ACCESS_DENIED;  // as Windows refuses a key with subkeys
    Statement parent("SELECT parent FROM keys WHERE id = ?1");
    parent.Bind(1, id);
    KeyId parentId = parent.Step() == SQLITE_ROW ? parent.Int(0) : 0;
    Statement values("DELETE FROM vals WHERE key = ?1");
    values.Bind(1, id);
    Statement self("DELETE FROM keys WHERE id = ?1");
    self.Bind(1, id);
    if (!values.Run() || !self.Run() || !Touch(parentId) || !transaction.Commit()) return ERROR_CANTWRITE;
    return ERROR_SUCCESS;
  });
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  return Locked([&]() -> LONG {
    OpenKey open{};
    LONG status = Resolve(key, open);
    if (status == ERROR_SUCCESS) status = Check(open, KEY_QUERY_VALUE);
    if (status != ERROR_SUCCESS) return status;
    Statement value("SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
    value.Bind(1, open.id).Bind(2, Fold(valueName != nullptr ? valueName : ""));
    if (value.Step() != SQLITE_ROW) return ERROR_FILE_NOT_FOUND;
    DWORD storedType = static_cast<DWORD>(value.Int(0));
    if (type != nullptr) *type = storedType;
    return CopyData(value.Blob(1), storedType, data, dataSize);
  });
}

LONG RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR data, PLONG dataSize) {
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  HKEY sub = key;
  if (subKey != nullptr && subKey[0] != '\0') {
    LONG status = RegOpenKeyExA(key, subKey, 0, KEY_QUERY_VALUE, &sub);
    if (status != ERROR_SUCCESS) return status;
  }
  DWORD size = dataSize != nullptr ? static_cast<DWORD>(*dataSize) : 0;
  LONG status = RegQueryValueExA(sub, nullptr, nullptr, nullptr, reinterpret_cast<LPBYTE>(data), dataSize != nullptr ? &size : nullptr);
  if (sub != key) RegCloseKey(sub);
  if (status == ERROR_FILE_NOT_FOUND) {
    // A key without a default value reads as the empty text, as on Windows.
    if (data != nullptr && size > 0) data[0] = '\0';
    size = 1;
    status = ERROR_SUCCESS;
  }
  if (dataSize != nullptr) *dataSize = static_cast<LONG>(size);
  return status;
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  if (data == nullptr && dataSize != 0) return ERROR_NOACCESS;
  return Locked([&]() -> LONG {
    OpenKey open{};
    LONG status = Resolve(key, open);
    if (status == ERROR_SUCCESS) status = Check(open, KEY_SET_VALUE);
    if (status != ERROR_SUCCESS) return status;
    std::string name(valueName != nullptr ? valueName : "");
    Transaction transaction;
    if (!transaction.Ok()) return ERROR_CANTWRITE;
    Statement set(
        "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    set.Bind(1, open.id).Bind(2, name).Bind(3, Fold(name)).Bind(4, type).BindBlob(5, data, dataSize);
    if (!set.Run() || !Touch(open.id) || !transaction.Commit()) return ERROR_CANTWRITE;
    return ERROR_SUCCESS;
  });
}

LONG RegSetValueA(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD) {
  if (type != REG_SZ || data == nullptr) return ERROR_INVALID_PARAMETER;
  HKEY sub = key;
  if (subKey != nullptr && subKey[0] != '\0') {
    LONG status = RegCreateKeyExA(key, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &sub, nullptr);
    if (status != ERROR_SUCCESS) return status;
  }
  // The size given is ignored: the text and its zero are stored, as on Windows.
  LONG status = RegSetValueExA(sub, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(data), static_cast<DWORD>(std::strlen(data) + 1));
  if (sub != key) RegCloseKey(sub);
  return status;
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName) {
  return Locked([&]() -> LONG {
    OpenKey open{};
    LONG status = Resolve(key, open);
    if (status == ERROR_SUCCESS) status = Check(open, KEY_SET_VALUE);
    if (status != ERROR_SUCCESS) return status;
    Transaction transaction;
    if (!transaction.Ok()) return ERROR_CANTWRITE;
    Statement remove("DELETE FROM vals WHERE key = ?1 AND fold = ?2");
    remove.Bind(1, open.id).Bind(2, Fold(valueName != nullptr ? valueName : ""));
    if (!remove.Run()) return ERROR_CANTWRITE;
    if (sqlite3_changes(g_db) == 0) return ERROR_FILE_NOT_FOUND;
    return Touch(open.id) && transaction.Commit() ? ERROR_SUCCESS : ERROR_CANTWRITE;
  });
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameLength, LPDWORD, LPDWORD type,
                   LPBYTE data, LPDWORD dataSize) {
  if (valueName == nullptr || valueNameLength == nullptr) return ERROR_INVALID_PARAMETER;
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  return Locked([&]() -> LONG {
    OpenKey open{};
    LONG status = Resolve(key, open);
    if (status == ERROR_SUCCESS) status = Check(open, KEY_QUERY_VALUE);
    if (status != ERROR_SUCCESS) return status;
    Statement value("SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2");
    value.Bind(1, open.id).Bind(2, static_cast<sqlite3_int64>(index));
    if (value.Step() != SQLITE_ROW) return ERROR_NO_MORE_ITEMS;
    std::string name = value.Text(0);
    DWORD storedType = static_cast<DWORD>(value.Int(1));
    if (type != nullptr) *type = storedType;
    // The name needs room for its zero; when it has none, the needed length is not told.
    if (name.size() + 1 > *valueNameLength) return ERROR_MORE_DATA;
    std::memcpy(valueName, name.c_str(), name.size() + 1);
    *valueNameLength = static_cast<DWORD>(name.size());
    return CopyData(value.Blob(2), storedType, data, dataSize);
  });
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD, LPSTR keyClass,
                   LPDWORD classLength, PFILETIME lastWriteTime) {
  if (name == nullptr || nameLength == nullptr) return ERROR_INVALID_PARAMETER;
  return Locked([&]() -> LONG {
    OpenKey open{};
    LONG status = Resolve(key, open);
    if (status == ERROR_SUCCESS) status = Check(open, KEY_ENUMERATE_SUB_KEYS);
    if (status != ERROR_SUCCESS) return status;
    Statement child("SELECT name, written FROM keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2");
    child.Bind(1, open.id).Bind(2, static_cast<sqlite3_int64>(index));
    if (child.Step() != SQLITE_ROW) return ERROR_NO_MORE_ITEMS;
    std::string text = child.Text(0);
    if (text.size() + 1 > *nameLength) return ERROR_MORE_DATA;
    std::memcpy(name, text.c_str(), text.size() + 1);
    *nameLength = static_cast<DWORD>(text.size());
    if (keyClass != nullptr && classLength != nullptr && *classLength > 0) keyClass[0] = '\0';
    if (classLength != nullptr) *classLength = 0;
    if (lastWriteTime != nullptr) {
      uint64_t written = static_cast<uint64_t>(child.Int(1));
      lastWriteTime->dwLowDateTime = static_cast<DWORD>(written);
      lastWriteTime->dwHighDateTime = static_cast<DWORD>(written >> 32);
    }
    return ERROR_SUCCESS;
  });
}

LONG RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classLength, LPDWORD, LPDWORD subKeys,
                      LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                      LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptorLength,
                      PFILETIME lastWriteTime) {
  return Locked([&]() -> LONG {
    OpenKey open{};
    LONG status = Resolve(key, open);
    if (status == ERROR_SUCCESS) status = Check(open, KEY_QUERY_VALUE);
    if (status != ERROR_SUCCESS) return status;
    Statement keys("SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0) FROM keys WHERE parent = ?1");
    keys.Bind(1, open.id);
    // Windows keeps texts in UTF-16 and tells their stored size: two bytes a character.
    Statement vals(
        "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0), "
        "coalesce(max(CASE WHEN type IN (1, 2, 7) THEN 2 * length(data) ELSE length(data) END), 0) "
        "FROM vals WHERE key = ?1");
    vals.Bind(1, open.id);
    Statement self("SELECT written FROM keys WHERE id = ?1");
    self.Bind(1, open.id);
    if (keys.Step() != SQLITE_ROW || vals.Step() != SQLITE_ROW || self.Step() != SQLITE_ROW) return ERROR_CANTREAD;
    if (keyClass != nullptr && classLength != nullptr && *classLength > 0) keyClass[0] = '\0';
    if (classLength != nullptr) *classLength = 0;
    if (subKeys != nullptr) *subKeys = static_cast<DWORD>(keys.Int(0));
    if (maxSubKeyLength != nullptr) *maxSubKeyLength = static_cast<DWORD>(keys.Int(1));
    if (maxClassLength != nullptr) *maxClassLength = 0;
    if (values != nullptr) *values = static_cast<DWORD>(vals.Int(0));
    if (maxValueNameLength != nullptr) *maxValueNameLength = static_cast<DWORD>(vals.Int(1));
    if (maxValueLength != nullptr) *maxValueLength = static_cast<DWORD>(vals.Int(2));
    if (securityDescriptorLength != nullptr) *securityDescriptorLength = 0;
    if (lastWriteTime != nullptr) {
      uint64_t written = static_cast<uint64_t>(self.Int(0));
      lastWriteTime->dwLowDateTime = static_cast<DWORD>(written);
      lastWriteTime->dwHighDateTime = static_cast<DWORD>(written >> 32);
    }
    return ERROR_SUCCESS;
  });
}
