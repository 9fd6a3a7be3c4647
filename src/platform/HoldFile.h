#pragma once
// Holding a file as the system holds a loaded program module (a running viewer holds its driver
// DLLs so). While held, the file can be read and renamed, but deleting it fails with
// ERROR_ACCESS_DENIED and opening it for writing fails with ERROR_SHARING_VIOLATION, for this and
// every other process.

namespace ORV2 {
namespace Platform {

// Holds the file at a Windows path as loaded. Returns a token for ReleaseLoadedFile, or null with
// GetLastError set (ERROR_SHARING_VIOLATION when someone has it open for writing). On Windows the
// file must be a real executable image (a DLL or an EXE); on Linux any file will do.
void* HoldFileLoaded(const char* path);

// Lets go of a file held by HoldFileLoaded; null is ignored.
void ReleaseLoadedFile(void* hold);

}  // namespace Platform
}  // namespace ORV2
