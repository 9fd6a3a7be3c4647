// The file and registry calls behind the redirects in WinApi.h: each asks the I/O failure hook
// first and, when its failure is due, fails as the system would, doing nothing; otherwise it calls
// the system.
#define ORV2_PLATFORM_REAL_CALLS
#include "platform/IoFailure.h"
#include "platform/WinApi.h"

namespace {

using ORV2::IoHooks::Call;

// Puts the hook's error into the thread's last error, so a caller's GetLastError sees the failure
// as if the system had made it. True tells the wrapper to return its failure value and skip the
// system call.
bool Due(Call call) {
  uint32_t error = 0;
  if (!ORV2::IoHooks::FailureDue(call, &error)) return false;
  SetLastError(error);
  return true;
}

// The registry's calls return their error; 0 when the call is to go ahead.
LONG RegistryFailure() {
  // A due failure whose error is 0 comes back as ERROR_SUCCESS, so the wrapper goes on to call the
  // system.
  uint32_t error = 0;
  return ORV2::IoHooks::FailureDue(ORV2::IoHooks::CallRegistry, &error) ? static_cast<LONG>(error) : ERROR_SUCCESS;
}

}  // namespace

BOOL WINAPI Orv2HookedReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped) {
  // A failing ReadFile reports 0 bytes, so a caller that checks the count sees nothing read. The
  // buffer and any OVERLAPPED are left as they were.
  if (Due(ORV2::IoHooks::CallRead)) {
    if (read != nullptr) *read = 0;
    return FALSE;
  }
  return ReadFile(file, buffer, toRead, read, overlapped);
}

BOOL WINAPI Orv2HookedWriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                                LPOVERLAPPED overlapped) {
  // As with reads, the count written is 0 and nothing reaches the file.
  if (Due(ORV2::IoHooks::CallWrite)) {
    if (written != nullptr) *written = 0;
    return FALSE;
  }
  return WriteFile(file, buffer, toWrite, written, overlapped);
}

DWORD WINAPI Orv2HookedSetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
  // This is SetFilePointer's own failure value; a caller that passes a high part must also check
  // GetLastError, which Due has set to the hook's error.
  if (Due(ORV2::IoHooks::CallSetPointer)) return INVALID_SET_FILE_POINTER;
  return SetFilePointer(file, distance, distanceHigh, method);
}

BOOL WINAPI Orv2HookedSetEndOfFile(HANDLE file) {
  // The end of the file stays where it was.
  if (Due(ORV2::IoHooks::CallSetEnd)) return FALSE;
  return SetEndOfFile(file);
}

BOOL WINAPI Orv2HookedMoveFileA(LPCSTR existing, LPCSTR replacement) {
  // MoveFileA and MoveFileExA share one call kind, so a failure meant for moves hits whichever of
  // the two the code uses.
  if (Due(ORV2::IoHooks::CallMove)) return FALSE;
  return MoveFileA(existing, replacement);
}

BOOL WINAPI Orv2HookedMoveFileExA(LPCSTR existing, LPCSTR replacement, DWORD flags) {
  if (Due(ORV2::IoHooks::CallMove)) return FALSE;
  return MoveFileExA(existing, replacement, flags);
}

BOOL WINAPI Orv2HookedDeleteFileA(LPCSTR name) {
  // The file is left in place.
  if (Due(ORV2::IoHooks::CallDelete)) return FALSE;
  return DeleteFileA(name);
}

BOOL WINAPI Orv2HookedCreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES security) {
  // No folder is made and the security attributes go unused.
  if (Due(ORV2::IoHooks::CallCreateFolder)) return FALSE;
  return CreateDirectoryA(name, security);
}

HANDLE WINAPI Orv2HookedCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                    DWORD disposition, DWORD flags, HANDLE templateFile) {
  // CreateFileA fails with INVALID_HANDLE_VALUE, not null, so callers that test for that value see
  // an ordinary failure.
  if (Due(ORV2::IoHooks::CallCreateFile)) return INVALID_HANDLE_VALUE;
  return CreateFileA(name, access, share, security, disposition, flags, templateFile);
}

BOOL WINAPI Orv2HookedRemoveDirectoryA(LPCSTR name) {
  if (Due(ORV2::IoHooks::CallRemoveFolder)) return FALSE;
  return RemoveDirectoryA(name);
}

HANDLE WINAPI Orv2HookedFindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  // Listing fails the way a pattern that matches nothing would, with no search handle to close.
  if (Due(ORV2::IoHooks::CallList)) return INVALID_HANDLE_VALUE;
  return FindFirstFileA(pattern, data);
}

BOOL WINAPI Orv2HookedFindNextFileA(HANDLE search, LPWIN32_FIND_DATAA data) {
  // Shares its call kind with FindFirstFileA, so a listing can fail partway. The search handle
  // stays open and still has to be closed by the caller.
  if (Due(ORV2::IoHooks::CallList)) return FALSE;
  return FindNextFileA(search, data);
}

LONG WINAPI Orv2HookedRegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
  // The declaration inside the if enters the branch only on a nonzero error. Every registry
  // wrapper below shares one call kind, so a due failure hits whichever registry call comes next.
  if (LONG error = RegistryFailure()) return error;
  return RegOpenKeyA(key, subKey, result);
}

LONG WINAPI Orv2HookedRegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  if (LONG error = RegistryFailure()) return error;
  return RegOpenKeyExA(key, subKey, options, access, result);
}

LONG WINAPI Orv2HookedRegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
  if (LONG error = RegistryFailure()) return error;
  return RegCreateKeyA(key, subKey, result);
}

LONG WINAPI Orv2HookedRegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                                      REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                                      LPDWORD disposition) {
  if (LONG error = RegistryFailure()) return error;
  // Nothing is created and the disposition is left unwritten when the failure is due.
  return RegCreateKeyExA(key, subKey, reserved, keyClass, options, access, security, result, disposition);
}

LONG WINAPI Orv2HookedRegQueryValueA(HKEY key, LPCSTR subKey, LPSTR data, PLONG dataSize) {
  if (LONG error = RegistryFailure()) return error;
  return RegQueryValueA(key, subKey, data, dataSize);
}

LONG WINAPI Orv2HookedRegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                       LPDWORD dataSize) {
  if (LONG error = RegistryFailure()) return error;
  return RegQueryValueExA(key, name, reserved, type, data, dataSize);
}

LONG WINAPI Orv2HookedRegSetValueA(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD dataSize) {
  if (LONG error = RegistryFailure()) return error;
  // No value is written when the failure is due.
  return RegSetValueA(key, subKey, type, data, dataSize);
}

LONG WINAPI Orv2HookedRegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                                     DWORD dataSize) {
  if (LONG error = RegistryFailure()) return error;
  return RegSetValueExA(key, name, reserved, type, data, dataSize);
}

LONG WINAPI Orv2HookedRegDeleteKeyA(HKEY key, LPCSTR subKey) {
  if (LONG error = RegistryFailure()) return error;
  // The key stays when the failure is due.
  return RegDeleteKeyA(key, subKey);
}

LONG WINAPI Orv2HookedRegDeleteValueA(HKEY key, LPCSTR name) {
  if (LONG error = RegistryFailure()) return error;
  return RegDeleteValueA(key, name);
}

LONG WINAPI Orv2HookedRegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved,
                                    LPSTR keyClass, LPDWORD classLength, PFILETIME lastWriteTime) {
  if (LONG error = RegistryFailure()) return error;
  // A due failure at any index ends the enumeration as the system's error would.
  return RegEnumKeyExA(key, index, name, nameLength, reserved, keyClass, classLength, lastWriteTime);
}

LONG WINAPI Orv2HookedRegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved,
                                    LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  if (LONG error = RegistryFailure()) return error;
  return RegEnumValueA(key, index, name, nameLength, reserved, type, data, dataSize);
}

LONG WINAPI Orv2HookedRegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classLength, LPDWORD reserved,
                                       LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                                       LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                                       LPDWORD securityDescriptorLength, PFILETIME lastWriteTime) {
  if (LONG error = RegistryFailure()) return error;
  // The counts and lengths are left unwritten when the failure is due.
  return RegQueryInfoKeyA(key, keyClass, classLength, reserved, subKeys, maxSubKeyLength, maxClassLength, values,
                          maxValueNameLength, maxValueLength, securityDescriptorLength, lastWriteTime);
}
