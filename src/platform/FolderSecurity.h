#pragma once
// Who may change a folder: what an elevated program asks before it trusts a folder that it did not
// make, and gives a folder that it makes where standard users could otherwise write.

namespace ORV2 {
namespace Platform {

// Who owns a folder, as far as trust goes.
enum class FolderOwner {
  // The Administrators group or the system, or this (elevated) process's own account or the owner
  // it gives what it makes: no other account without administrator rights can change its access
  // list.
  Administrators,
  // Anybody else: a standard user who made the folder first can change what is inside it.
  Other,
  // The folder's owner cannot be read (it is missing, or the call failed).
  Unknown,
};

// The owner of the folder at a Windows path. On Windows, from its security descriptor
// (GetNamedSecurityInfoA); on Linux, from the host's owner of the folder: the superuser, or the
// user this process runs as, stand for the administrators, any other user for Other.
FolderOwner GetFolderOwner(const char* path);

// Gives a folder the program made an access list of its own, inherited by what is made in it and
// none inherited from above: Administrators and the system full control, Users reading and
// running; its owner the Administrators group. True when set. On Linux: owner all, others reading
// and entering (0755).
bool RestrictFolderToAdministrators(const char* path);

}  // namespace Platform
}  // namespace ORV2
