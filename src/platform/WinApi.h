#pragma once
// The Windows API subset the framework uses. On Windows these are the system's own declarations;
// elsewhere our platform layer declares the same names and implements them with Windows'
// behaviour. Nothing above the platform layer includes a system header of either platform.

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The shell's folders and ShellExecuteA, and OLE, which the lean windows.h leaves out.
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>
// winmm is not among the DLLs that Windows always maps from its own folder, so it is not imported:
// its one call is loaded at run time from the system folder (platform/win/SystemLibraries.cpp).
namespace ORV2 {
namespace Platform {
DWORD TimeGetTime();
}  // namespace Platform
}  // namespace ORV2
#define timeGetTime ORV2::Platform::TimeGetTime
// FileFunc names an operation CopyFile; the framework never calls the system's, so its macro
// (CopyFileA) goes, and the operation keeps its name whichever header a file includes first.
#undef CopyFile
#else
#include "platform/linux/WinApiLinux.h"
#endif

#include "platform/HostPath.h"
