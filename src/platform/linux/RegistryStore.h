#pragma once
// The Linux registry's store: one SQLite database beside the drive folders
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
// What the keys and values mean is RegistryKeys.h's; only the registry's sources include this.
#include <sqlite3.h>

#include <mutex>
#include <string>

#include "platform/WinApi.h"

namespace ORV2 {
namespace LinuxPlatform {
namespace RegistryStore {

typedef sqlite3_int64 KeyId;

// Guards the store: its connection is used by one thread at a time.
std::mutex& Lock();

// Opens the store for this process (a child made by fork opens its own), creating its tables on
// first use and filling a new store through `seed`, in the same transaction. Called with Lock() held.
LONG Open(bool (*seed)());

// The open connection (Open() first).
sqlite3* Connection();

// Windows' file time (100 ns since 1601) of now.
sqlite3_int64 Now();

bool Exec(const char* sql);

// One prepared statement, finalised when it leaves scope.
class Statement {
 public:
  explicit Statement(const char* sql) { sqlite3_prepare_v2(Connection(), sql, -1, &stmt_, nullptr); }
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

}  // namespace RegistryStore
}  // namespace LinuxPlatform
}  // namespace ORV2
