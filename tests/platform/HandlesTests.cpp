// Handles on Linux: a closed handle stays invalid after its slot serves the next file, and a
// handle closed on one thread while another uses it frees nothing under the user. (On Windows a
// closed handle's value is soon handed out again, so these hold for our layer only.)
#ifndef _WIN32
#include <atomic>
#include <string>
#include <thread>

#include "PlatformTest.h"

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
