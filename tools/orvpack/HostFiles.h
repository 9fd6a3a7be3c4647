#pragma once
#include <cstdint>

namespace OrvPack {

// What a name in a folder is on the host, without following a link: the framework's listing shows
// the file a link leads to, and cannot tell a FIFO, a device or a socket from a file.
enum class HostKind { Unknown, File, Folder, Link, Special };

// The kind of the host file behind a framework path; Unknown where the host has nothing more to
// say than the framework (Windows, where folders hold no FIFOs and links show as reparse points).
HostKind HostKindOf(const char* windowsPath);

// Removes a file when the process is interrupted (SIGINT or SIGTERM) while it is being written,
// then lets the signal end the process as it would have. Where the signal cannot remove the file
// itself (Windows, where it is open), Interrupted() tells the writer to stop and remove it.
void RemoveOnInterrupt(const char* windowsPath);
void KeepOnInterrupt();
bool Interrupted();

}  // namespace OrvPack
