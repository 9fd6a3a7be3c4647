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
// The hashing calls of advapi32, which the lean windows.h leaves out.
#include <wincrypt.h>
// SHA-256 came with XP SP3's AES provider, past the version the build declares; where the system
// lacks it, creating the hash fails and a bound installer refuses to install.
#ifndef PROV_RSA_AES
#define PROV_RSA_AES 24
#endif
#ifndef CALG_SHA_256
#define CALG_SHA_256 0x0000800c
#endif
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

// The file and registry calls that the I/O failure hook (platform/IoFailure.h) can fail go through our
// wrappers in src/platform/win/IoCalls.cpp, which consult the hook and then call the system. The
// redirect is by name, as windows.h itself maps CreateFile to CreateFileA, so the framework's
// sources call the Windows API as they always have. It applies where ORV2_IO_HOOKED_CALLS is
// defined: in the framework's own sources (the build defines it for them), and in a test source
// that defines it before its first include. Elsewhere (tests, tools) a member function may be
// named ReadFile or WriteFile without meeting the redirect. The platform's own sources that must
// reach the system directly define ORV2_PLATFORM_REAL_CALLS.
BOOL WINAPI Orv2HookedReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WINAPI Orv2HookedWriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);
DWORD WINAPI Orv2HookedSetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
BOOL WINAPI Orv2HookedSetEndOfFile(HANDLE file);
BOOL WINAPI Orv2HookedMoveFileA(LPCSTR existing, LPCSTR replacement);
BOOL WINAPI Orv2HookedMoveFileExA(LPCSTR existing, LPCSTR replacement, DWORD flags);
BOOL WINAPI Orv2HookedDeleteFileA(LPCSTR name);
BOOL WINAPI Orv2HookedCreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES security);
HANDLE WINAPI Orv2HookedCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                    DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL WINAPI Orv2HookedRemoveDirectoryA(LPCSTR name);
HANDLE WINAPI Orv2HookedFindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
BOOL WINAPI Orv2HookedFindNextFileA(HANDLE search, LPWIN32_FIND_DATAA data);
LONG WINAPI Orv2HookedRegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result);
LONG WINAPI Orv2HookedRegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG WINAPI Orv2HookedRegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result);
LONG WINAPI Orv2HookedRegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                                      REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                                      LPDWORD disposition);
LONG WINAPI Orv2HookedRegQueryValueA(HKEY key, LPCSTR subKey, LPSTR data, PLONG dataSize);
LONG WINAPI Orv2HookedRegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                       LPDWORD dataSize);
LONG WINAPI Orv2HookedRegSetValueA(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD dataSize);
LONG WINAPI Orv2HookedRegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                                     DWORD dataSize);
LONG WINAPI Orv2HookedRegDeleteKeyA(HKEY key, LPCSTR subKey);
LONG WINAPI Orv2HookedRegDeleteValueA(HKEY key, LPCSTR name);
LONG WINAPI Orv2HookedRegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved,
                                    LPSTR keyClass, LPDWORD classLength, PFILETIME lastWriteTime);
LONG WINAPI Orv2HookedRegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved,
                                    LPDWORD type, LPBYTE data, LPDWORD dataSize);
LONG WINAPI Orv2HookedRegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classLength, LPDWORD reserved,
                                       LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                                       LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                                       LPDWORD securityDescriptorLength, PFILETIME lastWriteTime);
#if defined(ORV2_IO_HOOKED_CALLS) && !defined(ORV2_PLATFORM_REAL_CALLS)
#define ReadFile Orv2HookedReadFile
#define WriteFile Orv2HookedWriteFile
#define SetFilePointer Orv2HookedSetFilePointer
#define SetEndOfFile Orv2HookedSetEndOfFile
#define MoveFileA Orv2HookedMoveFileA
#define MoveFileExA Orv2HookedMoveFileExA
#define DeleteFileA Orv2HookedDeleteFileA
#define CreateDirectoryA Orv2HookedCreateDirectoryA
#define CreateFileA Orv2HookedCreateFileA
#define RemoveDirectoryA Orv2HookedRemoveDirectoryA
#define FindFirstFileA Orv2HookedFindFirstFileA
#define FindNextFileA Orv2HookedFindNextFileA
#define RegOpenKeyA Orv2HookedRegOpenKeyA
#define RegOpenKeyExA Orv2HookedRegOpenKeyExA
#define RegCreateKeyA Orv2HookedRegCreateKeyA
#define RegCreateKeyExA Orv2HookedRegCreateKeyExA
#define RegQueryValueA Orv2HookedRegQueryValueA
#define RegQueryValueExA Orv2HookedRegQueryValueExA
#define RegSetValueA Orv2HookedRegSetValueA
#define RegSetValueExA Orv2HookedRegSetValueExA
#define RegDeleteKeyA Orv2HookedRegDeleteKeyA
#define RegDeleteValueA Orv2HookedRegDeleteValueA
#define RegEnumKeyExA Orv2HookedRegEnumKeyExA
#define RegEnumValueA Orv2HookedRegEnumValueA
#define RegQueryInfoKeyA Orv2HookedRegQueryInfoKeyA
#endif
#else
#include "platform/linux/WinApiLinux.h"
#endif

#include "platform/HostPath.h"
