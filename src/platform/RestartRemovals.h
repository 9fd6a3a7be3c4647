#pragma once
// Files moved or removed at the next restart (MoveFileExA with MOVEFILE_DELAY_UNTIL_REBOOT). The
// system keeps the list as Windows does, in the value PendingFileRenameOperations of
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Session Manager, and carries it out when it
// starts again. Windows and Wine (wineboot --restart) do that themselves; on Linux there is no
// restart of ours, so the tests make the call that stands for it.

namespace ORV2 {
namespace Platform {

// The key and value that hold the list.
constexpr const char* kPendingKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const char* kPendingValue = "PendingFileRenameOperations";

#ifndef _WIN32
// What a restart does with the list: each entry in order (a file deleted, or an empty folder
// removed, or a file moved), failures passed over as Windows passes them over; then the list is
// emptied. The number of entries carried out.
int RunRestartRemovals();
#endif

}  // namespace Platform
}  // namespace ORV2
