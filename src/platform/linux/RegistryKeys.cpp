// The Linux registry's keys and values (RegistryKeys.h): walking, the predefined keys, the
// refusal marks, opening handles and handing data out.
#include "platform/linux/RegistryKeys.h"

#include <memory>
#include <vector>

#include "platform/RegistryTestHook.h"

namespace ORV2 {
namespace LinuxPlatform {
namespace RegistryKeys {

using RegistryStore::Statement;
using RegistryStore::Transaction;

namespace {

constexpr DWORD kWriteDac = 0x00040000u;
constexpr DWORD kWriteOwner = 0x00080000u;
// Any of these bits in a request counts as a write, which a refusal mark below RegistryDenial::All
// blocks in Check and OpenOrCreate while reads still pass.
constexpr DWORD kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | kWriteDac | kWriteOwner;

// What an HKEY of ours names in the handle table.
struct KeyObject : HandleObject {
  // Holds a copy of the key's row id and granted rights, so a later Resolve re-checks that the row
  // still exists instead of trusting the handle.
  explicit KeyObject(const OpenKey& opened) : key(opened) {}
  OpenKey key;
};

// Compares the upper-cased name against the fold column, so the caller must pass an already folded
// name; 0 means no such child, since AUTOINCREMENT ids start at 1.
KeyId FindChild(KeyId parent, const std::string& fold) {
  Statement find("SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
  find.Bind(1, parent).Bind(2, fold);
  return find.Step() == SQLITE_ROW ? find.Int(0) : 0;
}

// Adds key `name` under `parent` (which must exist); 0 on failure.
KeyId AddChild(KeyId parent, const std::string& name) {
  Statement add("INSERT INTO keys(parent, name, fold, written) VALUES(?1, ?2, ?3, ?4)");
  add.Bind(1, parent).Bind(2, name).Bind(3, Fold(name)).Bind(4, RegistryStore::Now());
  if (!add.Run()) return 0;
  // Read right after the INSERT on the same connection, so it is the new key's id.
  KeyId id = sqlite3_last_insert_rowid(RegistryStore::Connection());
  // For a root key the parent is 0, whose UPDATE matches no row yet still finishes with
  // SQLITE_DONE, so adding a root does not fail here.
  return Touch(parent) ? id : 0;
}

// Splits a subkey path. A leading separator is refused as Windows refuses it; a trailing one and
// repeated ones are ignored.
LONG SplitKeyPath(const char* path, std::vector<std::string>& parts) {
  // A null path yields no parts, so Walk then returns `start` itself.
  if (path == nullptr) return ERROR_SUCCESS;
  if (path[0] == '\\') return ERROR_BAD_PATHNAME;
  std::string part;
  // For example "A\\\\B\\" gives the parts A and B: the empty pieces between and after the
  // separators are dropped.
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

// The three roots are rows whose parent is 0, so a root is found by its folded name under 0.
KeyId RootByName(const char* name) { return FindChild(0, name); }

bool SetString(KeyId key, const char* name, const char* text) {
  std::string value(name);
  Statement set("INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)");
  // The stored size includes the terminating zero, so the seeded texts come back with it counted.
  set.Bind(1, key).Bind(2, value).Bind(3, Fold(value)).Bind(4, REG_SZ).BindBlob(5, text, static_cast<DWORD>(std::strlen(text) + 1));
  return set.Run();
}

// A new store holds what a fresh Windows installation holds, as far as programs commonly read it.
bool Seed() {
  // Open calls this inside its creation transaction each time a process opens the store; finding
  // the machine root means an earlier process already seeded it.
  if (RootByName("HKEY_LOCAL_MACHINE") != 0) return true;
  for (const char* root : {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_USERS"}) {
    if (AddChild(0, root) == 0) return false;
  }
  KeyId machine = RootByName("HKEY_LOCAL_MACHINE");
  KeyId user = RootByName("HKEY_CURRENT_USER");
  KeyId key = 0;
  bool created = false;
  // Walk passes ignoreDenial so seeding is never refused; `key` is reused and after each call
  // names the deepest key of that path.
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

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

}  // namespace

// Each character goes through Upper, so "Software" is stored with the fold "SOFTWARE" and matches
// any later spelling of it.
std::string Fold(const std::string& name) {
  std::string folded(name);
  for (char& c : folded) c = Upper(c);
  return folded;
}

bool Touch(KeyId key) {
  Statement touch("UPDATE keys SET written = ?2 WHERE id = ?1");
  touch.Bind(1, key).Bind(2, RegistryStore::Now());
  return touch.Run();
}

// Only the three roots are stored rows; the classes root is looked up through the machine root
// each call and is 0 if that chain is missing.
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

int DenialOf(KeyId key) {
  int denial = 0;
  // Climbs from the key to its root and keeps the largest mark seen, so a mark on any ancestor
  // covers the key; the loop stops at parent 0, at a missing row or after 512 steps.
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
    // Walk folds each part itself, so callers pass the path as spelled.
    KeyId child = FindChild(key, Fold(part));
    if (child == 0) {
      if (!create) return ERROR_FILE_NOT_FOUND;
      // The mark is checked on the key that would receive the new child, including marks inherited
      // from above it.
      if (!ignoreDenial && DenialOf(key) != 0) return ERROR_ACCESS_DENIED;
      child = AddChild(key, part);
      if (child == 0) return ERROR_CANTWRITE;
      created = true;
    }
    key = child;
  }
  // `found` is written only on success; on any error it keeps its earlier value.
  found = key;
  return ERROR_SUCCESS;
}

LONG Resolve(HKEY key, OpenKey& out) {
  // Opens the store for this process first, seeding it when new, so every registry call can rely
  // on the tables existing.
  LONG status = RegistryStore::Open(Seed);
  if (status != ERROR_SUCCESS) return status;
  if (IsPredefined(key)) {
    out.id = PredefinedKey(key);
    // Predefined handles carry every right; any restriction on them comes only from the refusal
    // marks.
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

LONG Check(const OpenKey& key, DWORD needed) {
  // Every bit in `needed` must have been granted: for example a handle opened with KEY_READ fails
  // any KEY_SET_VALUE request here.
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
    // Destroyed at the end of this block, so an unchanged walk is rolled back and only a walk that
    // created keys needs the commit.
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
  // MAXIMUM_ALLOWED itself is never stored; it widens the grant to KEY_READ under a mark or to
  // KEY_ALL_ACCESS otherwise, while plain requests are granted exactly as asked.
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

LONG CopyData(const std::string& stored, DWORD type, LPBYTE data, LPDWORD dataSize) {
  DWORD size = static_cast<DWORD>(stored.size());
  // Without a size pointer nothing is reported; with a null buffer only the needed size is
  // returned.
  if (dataSize == nullptr) return ERROR_SUCCESS;
  if (data != nullptr) {
    if (*dataSize < size) {
      *dataSize = size;
      return ERROR_MORE_DATA;
    }
    if (size != 0) std::memcpy(data, stored.data(), size);
    // A text stored without its zero, for example "ab" in a 3-byte buffer, gets data[2] set to 0
    // while the size stays 2; without room it is left unterminated.
    if (IsText(type) && size < *dataSize && (size == 0 || data[size - 1] != 0)) data[size] = 0;
  }
  *dataSize = size;
  return ERROR_SUCCESS;
}

void ToFileTime(sqlite3_int64 written, PFILETIME out) {
  // The stored value is already in file-time units from Now(), so it is only split into its low
  // and high 32 bits.
  uint64_t time = static_cast<uint64_t>(written);
  out->dwLowDateTime = static_cast<DWORD>(time);
  out->dwHighDateTime = static_cast<DWORD>(time >> 32);
}

}  // namespace RegistryKeys
}  // namespace LinuxPlatform
}  // namespace ORV2
