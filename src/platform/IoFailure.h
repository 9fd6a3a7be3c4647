#pragma once
// A test hook beside the real file calls: the Nth counted call of ReadFile, WriteFile,
// SetFilePointer, SetEndOfFile, MoveFileA (and MoveFileExA), DeleteFileA, CreateDirectoryA or CreateFileA from the
// moment it is armed fails with a chosen Windows error, doing nothing (GetLastError gives the
// error). Both sides of the platform layer honour it: the Linux layer in its own calls, the
// Windows builds through the redirects in WinApi.h.
//
// A child process is armed from its environment when it starts: ORV2_IO_FAIL="N:ERROR" (both
// decimal) fails its Nth counted call with ERROR, and when ORV2_IO_FAIL_MARK names a host file,
// that file is created at the moment the failure is handed out, so that the parent can tell a
// run that met its failure from one that ended before it.
#include <cstdint>

namespace ORV2 {
namespace IoHooks {

// Which calls are counted (a mask of these; FailAt counts every kind by default).
enum Call : uint32_t {
  CallRead = 1u << 0,
  CallWrite = 1u << 1,
  CallSetPointer = 1u << 2,
  CallSetEnd = 1u << 3,
  CallMove = 1u << 4,
  CallDelete = 1u << 5,
  CallCreateFolder = 1u << 6,
  CallCreateFile = 1u << 7,
  CallAll = 0xFFu
};

// Arms the hook: the nth counted call from now (n = 1 is the very next one) fails with `error`.
void FailAt(uint64_t n, uint32_t error, uint32_t calls = CallAll);
// Disarms the hook and forgets whether it fired.
void Clear();
// Whether the armed failure was handed out.
bool Fired();
// The counted calls since the hook was last armed (none are counted while it is disarmed).
uint64_t Calls();

// For the platform layer's calls: counts a call of this kind and tells whether it is the one to
// fail, with the error to fail with.
bool FailureDue(Call call, uint32_t* error);

}  // namespace IoHooks
}  // namespace ORV2
