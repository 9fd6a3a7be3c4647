// Folder owners and access lists through advapi32 (a system DLL).
#include "platform/FolderSecurity.h"

#include <aclapi.h>

#include "platform/WinApi.h"

namespace ORV2 {
namespace Platform {

namespace {

// A well-known SID in storage of its own.
struct KnownSid {
  explicit KnownSid(WELL_KNOWN_SID_TYPE type) {
    DWORD size = sizeof bytes;
    made = CreateWellKnownSid(type, nullptr, bytes, &size) != FALSE;
  }
  PSID Get() { return made ? static_cast<PSID>(bytes) : nullptr; }

  BYTE bytes[SECURITY_MAX_SID_SIZE] = {};
  bool made = false;
};

// Whether sid is this process's own: the account it runs as, or the owner it gives what it makes
// (for an elevated administrator, by default the Administrators group). Wine gives every file the
// one Wine user, the account every program there runs as.
bool IsOwnSid(PSID sid) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  union {
    TOKEN_OWNER owner;
    TOKEN_USER user;
    BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  } info;
  DWORD size = 0;
  bool same = GetTokenInformation(token, TokenOwner, &info, sizeof info, &size) && info.owner.Owner != nullptr &&
              EqualSid(info.owner.Owner, sid);
  same = same || (GetTokenInformation(token, TokenUser, &info, sizeof info, &size) && info.user.User.Sid != nullptr &&
                  EqualSid(info.user.User.Sid, sid));
  CloseHandle(token);
  return same;
}

}  // namespace

FolderOwner GetFolderOwner(const char* path) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD read = GetNamedSecurityInfoA(const_cast<char*>(path), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                     nullptr, nullptr, nullptr, &descriptor);
  if (read != ERROR_SUCCESS || owner == nullptr) {
    if (descriptor != nullptr) LocalFree(descriptor);
    return FolderOwner::Unknown;
  }
  KnownSid administrators(WinBuiltinAdministratorsSid);
  KnownSid system(WinLocalSystemSid);
  bool trusted = (administrators.Get() != nullptr && EqualSid(owner, administrators.Get())) ||
                 (system.Get() != nullptr && EqualSid(owner, system.Get())) || IsOwnSid(owner);
  LocalFree(descriptor);
  return trusted ? FolderOwner::Administrators : FolderOwner::Other;
}

bool RestrictFolderToAdministrators(const char* path) {
  KnownSid administrators(WinBuiltinAdministratorsSid);
  KnownSid system(WinLocalSystemSid);
  KnownSid users(WinBuiltinUsersSid);
  if (administrators.Get() == nullptr || system.Get() == nullptr || users.Get() == nullptr) return false;
  EXPLICIT_ACCESSA entries[3] = {};
  PSID sids[3] = {administrators.Get(), system.Get(), users.Get()};
  DWORD rights[3] = {GENERIC_ALL, GENERIC_ALL, GENERIC_READ | GENERIC_EXECUTE};
  for (int i = 0; i < 3; ++i) {
    entries[i].grfAccessPermissions = rights[i];
    entries[i].grfAccessMode = SET_ACCESS;
    entries[i].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entries[i].Trustee.TrusteeType = TRUSTEE_IS_GROUP;
    entries[i].Trustee.ptstrName = static_cast<LPSTR>(sids[i]);
  }
  PACL list = nullptr;
  if (SetEntriesInAclA(3, entries, nullptr, &list) != ERROR_SUCCESS) return false;
  // Protected: nothing comes from a parent folder that users may write.
  DWORD set = SetNamedSecurityInfoA(const_cast<char*>(path), SE_FILE_OBJECT,
                                    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                        PROTECTED_DACL_SECURITY_INFORMATION,
                                    administrators.Get(), nullptr, list, nullptr);
  LocalFree(list);
  return set == ERROR_SUCCESS;
}

}  // namespace Platform
}  // namespace ORV2
