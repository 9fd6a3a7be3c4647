// What a 32-bit build meets on 64-bit Windows and a 64-bit one does not: the program is under
// WOW64, and the system folder it is shown (by the same name) holds the 32-bit libraries. Both
// forms are stated; the one of this build's bitness is checked. Natively there is no WOW64.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>

#include "common/Bitness.h"
#include "platform/WinApi.h"

namespace ORV2Test {
namespace {

#ifdef _WIN32
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The machine a PE file's code is for (its file header's Machine), 0 when it is no PE file. Read
// through the file calls, which a 32-bit program sees redirected as it sees the folder.
unsigned PeMachine(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  unsigned char head[4096] = {};
  DWORD got = 0;
  BOOL read = ReadFile(file, head, sizeof head, &got, nullptr);
  CloseHandle(file);
  if (!read || got < 0x40 || head[0] != 'M' || head[1] != 'Z') return 0;
  unsigned pe = head[0x3c] | head[0x3d] << 8 | head[0x3e] << 16 | static_cast<unsigned>(head[0x3f]) << 24;
  if (pe + 6 > got || head[pe] != 'P' || head[pe + 1] != 'E' || head[pe + 2] != 0 || head[pe + 3] != 0) return 0;
  return head[pe + 4] | head[pe + 5] << 8;
}

// The structures the framework hands to the system, at the sizes and places Windows gives them in
// each bitness: a packing or alignment option that changed them would have the system write past
// or beside them.
constexpr bool kBits32 = sizeof(void*) == 4;
static_assert(sizeof(WIN32_FIND_DATAA) == 320, "WIN32_FIND_DATAA");
static_assert(offsetof(WIN32_FIND_DATAA, nFileSizeLow) == 32, "WIN32_FIND_DATAA.nFileSizeLow");
static_assert(offsetof(WIN32_FIND_DATAA, cFileName) == 44, "WIN32_FIND_DATAA.cFileName");
static_assert(sizeof(FILETIME) == 8 && sizeof(SYSTEMTIME) == 16, "FILETIME, SYSTEMTIME");
static_assert(sizeof(OSVERSIONINFOA) == 148, "OSVERSIONINFOA");
static_assert(sizeof(CRITICAL_SECTION) == (kBits32 ? 24 : 40), "CRITICAL_SECTION");

TEST(BitnessTest, AThirtyTwoBitBuildRunsUnderWow64) {
  // The tests run on 64-bit Windows (wine64): a 32-bit program there is always under WOW64, and
  // a 64-bit one never.
  EXPECT_EQ(RunsUnderWow64(), sizeof(void*) == 4);
}

TEST(BitnessTest, RunTimeLibrariesComeFromTheSystemFolderOfTheProgramsBitness) {
  // The platform layer loads winmm by its full path in the system folder on first use.
  timeGetTime();
  HMODULE winmm = GetModuleHandleA("winmm.dll");
  ASSERT_NE(winmm, nullptr);
  char loaded[MAX_PATH] = {};
  char system[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameA(winmm, loaded, MAX_PATH), 0u);
  ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
  EXPECT_EQ(Lower(loaded), Lower(system) + "\\winmm.dll");
  // 32-bit: the system folder's name shows SysWOW64, whose winmm is i386 code; 64-bit: AMD64.
  const unsigned i386 = 0x14c;
  const unsigned amd64 = 0x8664;
  EXPECT_EQ(PeMachine(loaded), sizeof(void*) == 4 ? i386 : amd64) << loaded;
}
#endif

}  // namespace
}  // namespace ORV2Test
