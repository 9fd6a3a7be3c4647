// Moves and removals put off until the next restart: the Linux side keeps the list where Windows
// keeps it, and the call that stands for the restart carries it out in order. (Under Wine the
// installer's tests run the real restart.)
#include <string>
#include <vector>

#include "PlatformTest.h"
#include "platform/HoldFile.h"
#include "platform/RestartRemovals.h"

#ifndef _WIN32

using namespace ORV2Test;

namespace {

// Reads the pending list as raw REG_MULTI_SZ bytes, embedded zeros kept; a missing key, a failed
// read, a list over 4096 bytes or another type all give the empty string.
std::string PendingData() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ORV2::Platform::kPendingKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
  char data[4096] = {};
  DWORD size = sizeof data;
  DWORD type = 0;
  LONG read = RegQueryValueExA(key, ORV2::Platform::kPendingValue, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  return read == ERROR_SUCCESS && type == REG_MULTI_SZ ? std::string(data, size) : std::string();
}

class RestartRemovalsTest : public PlatformTest {
 protected:
  // Running the list at SetUp clears entries left by earlier runs, and TearDown clears what a
  // failing test left, so each test starts from an empty list.
  void SetUp() override {
    PlatformTest::SetUp();
    ORV2::Platform::RunRestartRemovals();
  }
  void TearDown() override { ORV2::Platform::RunRestartRemovals(); }
};

TEST_F(RestartRemovalsTest, TheRestartCarriesOutTheListInOrder) {
  Make("held.dll", "held");
  Make("from.txt", "new");
  Make("to.txt", "old");
  Make("kept.txt", "kept");
  Make("taken.txt", "taken");
  MakeFolder("empty");
  MakeFolder("full");
  Make("full\\inside.txt");
  void* hold = ORV2::Platform::HoldFileLoaded(At("held.dll").c_str());
  ASSERT_NE(hold, nullptr);
  // Held loaded, the file cannot be deleted now, which is why its removal must wait.
  ASSERT_FALSE(DeleteFileA(At("held.dll").c_str()));

  struct Scheduled {
    std::string from, to;
    DWORD flags;
  };
  const std::vector<Scheduled> list = {
      {"held.dll", "", MOVEFILE_DELAY_UNTIL_REBOOT},
      {"from.txt", "to.txt", MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING},
      {"taken.txt", "kept.txt", MOVEFILE_DELAY_UNTIL_REBOOT},  // refused at the restart: kept.txt is there
      {"empty", "", MOVEFILE_DELAY_UNTIL_REBOOT},
      {"full", "", MOVEFILE_DELAY_UNTIL_REBOOT},  // not empty: stays
  };
  std::string expected;
  for (const Scheduled& s : list) {
    ASSERT_TRUE(MoveFileExA(At(s.from).c_str(), s.to.empty() ? nullptr : At(s.to).c_str(), s.flags)) << s.from;
    expected += "\\??\\" + At(s.from) + '\0';
    if (!s.to.empty()) {
      expected += ((s.flags & MOVEFILE_REPLACE_EXISTING) != 0 ? "!\\??\\" : "\\??\\") + At(s.to);
    }
    expected += '\0';
  }
  // One more zero ends the whole list.
  expected += '\0';
  EXPECT_EQ(PendingData(), expected);
  // Nothing happens before the restart.
  EXPECT_TRUE(Exists("held.dll"));
  EXPECT_EQ(Contents("to.txt"), "old");

  ORV2::Platform::ReleaseLoadedFile(hold);
  // Three steps succeed: held.dll is deleted, from.txt replaces to.txt and empty is removed;
  // taken.txt and full stay, yet the list is emptied all the same.
  EXPECT_EQ(ORV2::Platform::RunRestartRemovals(), 3);
  EXPECT_FALSE(Exists("held.dll"));
  EXPECT_FALSE(Exists("from.txt"));
  EXPECT_EQ(Contents("to.txt"), "new");
  EXPECT_EQ(Contents("taken.txt"), "taken");
  EXPECT_EQ(Contents("kept.txt"), "kept");
  EXPECT_FALSE(Exists("empty"));
  EXPECT_TRUE(Exists("full\\inside.txt"));
  EXPECT_EQ(PendingData(), "");
  EXPECT_EQ(ORV2::Platform::RunRestartRemovals(), 0);
}

TEST_F(RestartRemovalsTest, FlagsOutsideTheOfferAreRefused) {
  Make("file.txt");
  const DWORD kCopyAllowed = 0x2;
  SetLastError(0);
  EXPECT_FALSE(MoveFileExA(At("file.txt").c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT | kCopyAllowed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A refused call adds nothing to the list.
  EXPECT_EQ(PendingData(), "");
}

}  // namespace

#endif
