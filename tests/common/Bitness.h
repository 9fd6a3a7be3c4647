#pragma once
// What a test expects where the program's bitness decides it. The installer ships as a 32-bit
// program; on 64-bit Windows (and under Wine's WOW64) such a program is given the 32-bit
// program-files folder, the 32-bit registry view (HKLM\Software\Wow6432Node) and the 32-bit
// system folder (SysWOW64, seen as System32). A 64-bit program, and every native run over our
// platform layer, sees the plain ones.
#include "platform/WinApi.h"

namespace ORV2Test {

// Whether this program runs as a 32-bit one on 64-bit Windows.
inline bool RunsUnderWow64() {
#ifdef _WIN32
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
#else
  return false;
#endif
}

// The program-files folder this program is given, both forms stated.
inline const char* ProgramFilesFolder() {
  return RunsUnderWow64() ? "C:\\Program Files (x86)" : "C:\\Program Files";
}

}  // namespace ORV2Test
