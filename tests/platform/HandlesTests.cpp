// Handles on Linux: a closed handle stays invalid after its slot serves the next file, and a
// handle closed on one thread while another uses it frees nothing under the user. (On Windows a
// closed handle's value is soon handed out again, so these hold for our layer only.)
#ifndef _WIN32
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "PlatformTest.h"
#include "common/RunProgram.h"
#include "platform/HostPath.h"

namespace ORV2Test {
namespace {

using HandlesTest = PlatformTest;

TEST_F(HandlesTest, AStaleHandleNeverReachesTheFileOpenedAfterIt) {
  Make("first.txt", "first");
  Make("second.txt", "second");
  HANDLE stale = Open("first.txt", GENERIC_READ | GENERIC_WRITE, 0);
  ASSERT_NE(INVALID_HANDLE_VALUE, stale);
  ASSERT_TRUE(CloseHandle(stale));
  HANDLE live = Open("second.txt", GENERIC_READ | GENERIC_WRITE, 0);
  ASSERT_NE(INVALID_HANDLE_VALUE, live);

  char buffer[16];
  DWORD count = 0;
  EXPECT_FALSE(ReadFile(stale, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
  EXPECT_FALSE(WriteFile(stale, "x", 1, &count, nullptr));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
  EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(stale, 0, nullptr, FILE_END));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
  EXPECT_FALSE(SetEndOfFile(stale));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
  EXPECT_EQ(INVALID_FILE_SIZE, GetFileSize(stale, nullptr));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
  EXPECT_FALSE(CloseHandle(stale));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());

  // The live handle was not closed in its place, and its file is untouched.
  ASSERT_TRUE(ReadFile(live, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ("second", std::string(buffer, count));
  EXPECT_TRUE(CloseHandle(live));
  EXPECT_EQ("first", Contents("first.txt"));

  // The same for searches.
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(At("*").c_str(), &found);
  ASSERT_NE(INVALID_HANDLE_VALUE, search);
  ASSERT_TRUE(FindClose(search));
  HANDLE next = FindFirstFileA(At("*").c_str(), &found);
  ASSERT_NE(INVALID_HANDLE_VALUE, next);
  EXPECT_FALSE(FindNextFileA(search, &found));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
  EXPECT_FALSE(FindClose(search));
  EXPECT_TRUE(FindNextFileA(next, &found));
  EXPECT_TRUE(FindClose(next));
}

// Files, searches, registry keys and loaded modules share one table of handles: each kind's close
// refuses a handle of every other kind (which stays usable), and a closed handle stays closed.
// None is a small number that a caller could take for an error code.
TEST_F(HandlesTest, EveryKindOfHandleIsRefusedByTheOthersCalls) {
  Make("file.txt", "file");
  char library[4096];
  ASSERT_TRUE(ORV2::Platform::HostToWindowsPath(ProgramBesideTests("orv2_fixture").c_str(), library, sizeof library));
  struct Kind {
    const char* name;
    void* handle;
    std::function<bool(void*)> close;
  };
  WIN32_FIND_DATAA found;
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key));
  std::vector<Kind> kinds = {
      {"file", Open("file.txt", GENERIC_READ, FILE_SHARE_READ), [](void* h) { return CloseHandle(h) != FALSE; }},
      {"search", FindFirstFileA(At("*").c_str(), &found), [](void* h) { return FindClose(h) != FALSE; }},
      {"registry key", key, [](void* h) { return RegCloseKey(static_cast<HKEY>(h)) == ERROR_SUCCESS; }},
      {"module", LoadLibraryA((std::string(library) + ".dll").c_str()),
       [](void* h) { return FreeLibrary(static_cast<HMODULE>(h)) != FALSE; }},
  };
  for (const Kind& kind : kinds) {
    ASSERT_NE(kind.handle, nullptr) << kind.name;
    ASSERT_NE(kind.handle, INVALID_HANDLE_VALUE) << kind.name;
    EXPECT_GE(reinterpret_cast<uintptr_t>(kind.handle), 0x1000u) << kind.name;
  }
  for (const Kind& kind : kinds) {
    for (const Kind& other : kinds) {
      if (&other != &kind) {
        EXPECT_FALSE(other.close(kind.handle)) << other.name << "'s close took a " << kind.name;
      }
    }
  }
  for (const Kind& kind : kinds) {
    EXPECT_TRUE(kind.close(kind.handle)) << kind.name;
    EXPECT_FALSE(kind.close(kind.handle)) << kind.name << " closed twice";
  }
}

// Run under the address sanitizer, a close that frees the object under a reader shows as a use
// after free; here the reader must only ever see its reads succeed or the handle become invalid.
TEST_F(HandlesTest, ClosingOnAnotherThreadFreesNothingInUse) {
  Make("f.txt", std::string(64, 'f'));
  for (int round = 0; round < 50; ++round) {
    HANDLE file = Open("f.txt", GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    std::atomic<bool> started{false};
    DWORD lastError = ERROR_SUCCESS;
    std::thread reader([&] {
      char buffer[8];
      DWORD count = 0;
      for (;;) {
        if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
            !ReadFile(file, buffer, sizeof buffer, &count, nullptr)) {
          lastError = GetLastError();
          return;
        }
        started = true;
      }
    });
    while (!started) std::this_thread::yield();
    EXPECT_TRUE(CloseHandle(file));
    reader.join();
    EXPECT_EQ(ERROR_INVALID_HANDLE, lastError) << round;
  }
}

}  // namespace
}  // namespace ORV2Test
#endif  // _WIN32
