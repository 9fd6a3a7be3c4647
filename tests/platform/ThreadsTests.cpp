// Thread-local slots and critical sections. The same tests run on our Linux layer and, under Wine,
// on the Windows API.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/WinApi.h"

namespace ORV2Test {
namespace {

TEST(ThreadsTest, EachThreadHasItsOwnValueInASlot) {
  DWORD slot = TlsAlloc();
  ASSERT_NE(TLS_OUT_OF_INDEXES, slot);
  int mine = 0;
  int theirs = 0;
  ASSERT_TRUE(TlsSetValue(slot, &mine));
  LPVOID seenFirst = &mine;
  LPVOID seenAfterSet = nullptr;
  std::thread other([&] {
    seenFirst = TlsGetValue(slot);
    TlsSetValue(slot, &theirs);
    seenAfterSet = TlsGetValue(slot);
  });
  other.join();
  EXPECT_EQ(nullptr, seenFirst);
  EXPECT_EQ(&theirs, seenAfterSet);
  SetLastError(99);
  EXPECT_EQ(&mine, TlsGetValue(slot));
  EXPECT_EQ(ERROR_SUCCESS, GetLastError());  // so that a null value can be told from a failure
  EXPECT_TRUE(TlsFree(slot));
}

// A slot handed out again reads null in every thread, also in one that stored a value in it
// before it was freed.
TEST(ThreadsTest, ASlotHandedOutAgainStartsNullInEveryThread) {
  DWORD first = TlsAlloc();
  ASSERT_NE(TLS_OUT_OF_INDEXES, first);
  int value = 0;
  ASSERT_TRUE(TlsSetValue(first, &value));
  ASSERT_TRUE(TlsFree(first));
  DWORD again = TLS_OUT_OF_INDEXES;
  std::thread other([&] { again = TlsAlloc(); });
  other.join();
  ASSERT_NE(TLS_OUT_OF_INDEXES, again);
  ASSERT_EQ(first, again);  // the lowest free slot, as Windows hands them out
  EXPECT_EQ(nullptr, TlsGetValue(again));
  EXPECT_TRUE(TlsFree(again));
}

TEST(ThreadsTest, CriticalSectionsAreRecursiveAndExclusive) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EnterCriticalSection(&section);  // the owner may enter again
  LeaveCriticalSection(&section);
  // Still held once: another thread waits until the owner has left.
  std::atomic<bool> ownerLeft(false);
  bool sawOwnerLeft = false;
  std::thread other([&] {
    EnterCriticalSection(&section);
    sawOwnerLeft = ownerLeft.load();
    LeaveCriticalSection(&section);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // time for the other thread to try
  ownerLeft = true;
  LeaveCriticalSection(&section);
  other.join();
  EXPECT_TRUE(sawOwnerLeft);
  DeleteCriticalSection(&section);
}

}  // namespace
}  // namespace ORV2Test
