// Calls into DLLs that are not among the system's known DLLs. Importing them would let Windows
// take a planted copy from the program's folder, so they are loaded at run time by their full
// path in the system folder.
#include <cstring>
#include <type_traits>

// The system's declaration of timeGetTime, before WinApi.h names the framework's in its place.
#include <windows.h>
#include <mmsystem.h>

#include "platform/WinApi.h"

namespace ORV2 {
namespace Platform {

namespace {

using TimeGetTimeCall = DWORD(WINAPI*)();
// The pointer must carry the system's calling convention (__stdcall in a 32-bit program, where a
// mismatch unbalances the stack); the header's declaration is the reference.
#pragma push_macro("timeGetTime")
#undef timeGetTime
static_assert(std::is_same<TimeGetTimeCall, decltype(&::timeGetTime)>::value, "timeGetTime's type");
#pragma pop_macro("timeGetTime")

TimeGetTimeCall LoadTimeGetTime() {
  char path[MAX_PATH + 16];
  UINT length = GetSystemDirectoryA(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  std::strcat(path, "\\winmm.dll");
  // Its own dependencies come from the system folder too.
  HMODULE winmm = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (winmm == nullptr) return nullptr;
  return reinterpret_cast<TimeGetTimeCall>(reinterpret_cast<void*>(GetProcAddress(winmm, "timeGetTime")));
}

}  // namespace

DWORD TimeGetTime() {
  // Loaded once, kept for the life of the process.
  static TimeGetTimeCall call = LoadTimeGetTime();
  // The same milliseconds since start, at the tick counter's coarser step.
  return call != nullptr ? call() : GetTickCount();
}

}  // namespace Platform
}  // namespace ORV2
