#pragma once
// A test hook beside the real file and registry calls: from the moment it is armed, the Nth
// counted call fails with a chosen Windows error, doing nothing (GetLastError gives the error; a
// registry call returns it) - that call alone, or, as a disk that stays full, it and every counted
// call after it. Counted: ReadFile, WriteFile, SetFilePointer, SetEndOfFile, MoveFileA and
// MoveFileExA, DeleteFileA, CreateDirectoryA, RemoveDirectoryA, CreateFileA, FindFirstFileA and
// FindNextFileA, and the registry's opening, creating, reading, writing, deleting and enumerating
// calls (not RegCloseKey). Both sides of the platform layer honour it: the Linux layer in its own
// calls, the Windows builds through the redirects in WinApi.h.
//
// Only code linked into a program arms it: nothing from outside the process (environment, files,
// registry) can. The test-only builds of the programs add an object that arms it from their
// environment (tests/common/IoFailureFromEnvironment.cpp); the shipped programs have none, so
// their hook stays disarmed and each call costs one load of a false flag.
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
  CallRemoveFolder = 1u << 8,
  CallList = 1u << 9,
  CallRegistry = 1u << 10,
  CallAll = 0x7FFu
};

// Arms the hook: the nth counted call from now (n = 1 is the very next one) fails with `error`.
void FailAt(uint64_t n, uint32_t error, uint32_t calls = CallAll);
// Arms the hook so that the nth counted call from now and every counted call after it fail with
// `error`, until it is disarmed.
void FailFrom(uint64_t n, uint32_t error, uint32_t calls = CallAll);
// Disarms the hook and forgets whether it fired.
void Clear();
// Whether the armed failure was handed out (in the persisting mode: at least once).
bool Fired();
// The counted calls since the hook was last armed (none are counted while it is disarmed).
uint64_t Calls();

// Has notice() called (on the failing thread, before the call returns) whenever the armed failure
// is handed out; null for none.
void NoticeWhenFired(void (*notice)());

// For the platform layer's calls: counts a call of this kind and tells whether it is the one to
// fail, with the error to fail with.
bool FailureDue(Call call, uint32_t* error);

}  // namespace IoHooks
}  // namespace ORV2
