// Thread-local slots and critical sections. The same tests run on our Linux layer and, under Wine,
// on the Windows API.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "platform/WinApi.h"

#ifndef _WIN32
// The C++ heap of this test program can be made to run out, for the layer's calls that use it.
namespace {
thread_local bool t_heapExhausted = false;
void* HeapBlock(std::size_t size) { return t_heapExhausted ? nullptr : std::malloc(size == 0 ? 1 : size); }
}  // namespace
void* operator new(std::size_t size) {
  void* block = HeapBlock(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return HeapBlock(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return HeapBlock(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
#endif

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

// An initialized section: its owner may enter again, and while it holds the section another
// thread waits until the owner has left. Deletes the section.
void ExpectRecursiveAndExclusive(CRITICAL_SECTION* section) {
  EnterCriticalSection(section);
  EnterCriticalSection(section);  // the owner may enter again
  LeaveCriticalSection(section);
  // Still held once: another thread waits until the owner has left.
  std::atomic<bool> ownerLeft(false);
  bool sawOwnerLeft = false;
  std::thread other([&] {
    EnterCriticalSection(section);
    sawOwnerLeft = ownerLeft.load();
    LeaveCriticalSection(section);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // time for the other thread to try
  ownerLeft = true;
  LeaveCriticalSection(section);
  other.join();
  EXPECT_TRUE(sawOwnerLeft);
  DeleteCriticalSection(section);
}

TEST(ThreadsTest, CriticalSectionsAreRecursiveAndExclusive) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  ExpectRecursiveAndExclusive(&section);
}

#ifndef _WIN32
// A section initialized while the heap is exhausted is a whole one (Windows' initialization
// cannot fail either).
TEST(ThreadsTest, ASectionMadeWithoutHeapWorks) {
  CRITICAL_SECTION section;
  t_heapExhausted = true;
  void* probe = ::operator new(16, std::nothrow);
  InitializeCriticalSection(&section);
  t_heapExhausted = false;
  ASSERT_EQ(probe, nullptr) << "the heap did not run out";
  ExpectRecursiveAndExclusive(&section);
}
#endif

}  // namespace
}  // namespace ORV2Test
