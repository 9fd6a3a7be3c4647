// The file calls behind the redirects in WinApi.h: each asks the I/O failure hook first and, when
// its failure is due, fails as the system would, doing nothing; otherwise it calls the system.
#define ORV2_PLATFORM_REAL_CALLS
#include "platform/IoFailure.h"
#include "platform/WinApi.h"

namespace {

using ORV2::IoHooks::Call;

bool Due(Call call) {
  uint32_t error = 0;
  if (!ORV2::IoHooks::FailureDue(call, &error)) return false;
  SetLastError(error);
  return true;
}

}  // namespace

BOOL WINAPI Orv2HookedReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped) {
  if (Due(ORV2::IoHooks::CallRead)) {
    if (read != nullptr) *read = 0;
    return FALSE;
  }
  return ReadFile(file, buffer, toRead, read, overlapped);
}

BOOL WINAPI Orv2HookedWriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                                LPOVERLAPPED overlapped) {
  if (Due(ORV2::IoHooks::CallWrite)) {
    if (written != nullptr) *written = 0;
    return FALSE;
  }
  return WriteFile(file, buffer, toWrite, written, overlapped);
}

DWORD WINAPI Orv2HookedSetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
  if (Due(ORV2::IoHooks::CallSetPointer)) return INVALID_SET_FILE_POINTER;
  return SetFilePointer(file, distance, distanceHigh, method);
}

BOOL WINAPI Orv2HookedSetEndOfFile(HANDLE file) {
  if (Due(ORV2::IoHooks::CallSetEnd)) return FALSE;
  return SetEndOfFile(file);
}

BOOL WINAPI Orv2HookedMoveFileA(LPCSTR existing, LPCSTR replacement) {
  if (Due(ORV2::IoHooks::CallMove)) return FALSE;
  return MoveFileA(existing, replacement);
}

BOOL WINAPI Orv2HookedMoveFileExA(LPCSTR existing, LPCSTR replacement, DWORD flags) {
  if (Due(ORV2::IoHooks::CallMove)) return FALSE;
  return MoveFileExA(existing, replacement, flags);
}

BOOL WINAPI Orv2HookedDeleteFileA(LPCSTR name) {
  if (Due(ORV2::IoHooks::CallDelete)) return FALSE;
  return DeleteFileA(name);
}

BOOL WINAPI Orv2HookedCreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES security) {
  if (Due(ORV2::IoHooks::CallCreateFolder)) return FALSE;
  return CreateDirectoryA(name, security);
}

HANDLE WINAPI Orv2HookedCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                    DWORD disposition, DWORD flags, HANDLE templateFile) {
  if (Due(ORV2::IoHooks::CallCreateFile)) return INVALID_HANDLE_VALUE;
  return CreateFileA(name, access, share, security, disposition, flags, templateFile);
}
