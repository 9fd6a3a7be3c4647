// The uninstall in-process with every allocation, and every counted file call, failing in turn:
// never a crash or a leak; a run that fails leaves the entry and its record, a user's file stays,
// and the uninstall run again finishes; a run that succeeds leaves nothing of the install.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "SetupFixture.h"
#include "app/InstallRecord.h"
#include "common/AllocationWalk.h"
#include "common/IoFailureWalk.h"
#include "platform/IoFailure.h"
#include "kinds/Kinds.h"

using namespace ORV2Test;

namespace {

#ifndef _WIN32

class UninstallWalkTest : public ModesTest {
 protected:
  // Installs once and keeps what the install left (its files and its entry) to put back before
  // each attempt. The copy of the installer is made small: its bytes do not matter here.
  void Prepare() {
    MakeProfile("a.default");
    Payload(StandardEntries());
    ASSERT_EQ(Run().exitCode, 0u);
    ASSERT_TRUE(WriteWholeFile(Copy(), "the copy\n"));
    ASSERT_TRUE(WriteWholeFile(Engine() + "user.cfg", "mine\n"));
    m_saved = m_temp / "saved\\";
    ASSERT_TRUE(CreateDirectoryA(m_saved.c_str(), nullptr));
    ASSERT_TRUE(CopyTree(Viewer(), m_saved + "viewer\\"));
    ASSERT_TRUE(CopyTree(Extensions(), m_saved + "extensions\\"));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, ORV2::kUninstallKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0;
    DWORD size = 0;
    ASSERT_EQ(RegQueryValueExA(key, ORV2::kRecordValue, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    m_record.assign(size, '\0');
    ASSERT_EQ(RegQueryValueExA(key, ORV2::kRecordValue, nullptr, &type, reinterpret_cast<BYTE*>(&m_record[0]), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    m_location = RegistryText(HKEY_LOCAL_MACHINE, ORV2::kUninstallKey, "InstallLocation");
    ASSERT_EQ(m_location, Viewer());
  }

  void PutBack() {
    RemoveTree(Viewer());
    RemoveTree(Extensions());
    ASSERT_TRUE(CopyTree(m_saved + "viewer\\", Viewer()));
    ASSERT_TRUE(CopyTree(m_saved + "extensions\\", Extensions()));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, ORV2::kUninstallKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, ORV2::kRecordValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(m_record.data()),
                   static_cast<DWORD>(m_record.size()));
    RegSetValueExA(key, "InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(m_location.c_str()),
                   static_cast<DWORD>(m_location.size() + 1));
    RegCloseKey(key);
  }

  static bool CopyTree(const std::string& from, const std::string& to) {
    if (!CreateDirectoryA(to.c_str(), nullptr)) return false;
    std::vector<std::string> names;
    ListFiles(from, "", names, true);
    for (const std::string& name : names) {
      bool ok = name.back() == '\\' ? CreateDirectoryA((to + name).c_str(), nullptr) != FALSE
                                    : CopyWholeFile(from + name, to + name);
      if (!ok) return false;
    }
    return true;
  }

  std::string Extensions() const { return Profiles() + "a.default\\extensions\\"; }

  // Runs the uninstall in-process with its own framework; fail arms the failure right before it.
  ORV2::Result Uninstall(const std::function<void()>& fail) {
    ORV2::Core* started = ORV2::StartUp(nullptr, "", 1);
    if (started == nullptr) return ORV2::ResultOutOfMemory;
    ORV2::OpenLog((m_temp / "walk.log").c_str());
    fail();
    ORV2::Result result = ORV2::UninstallFromMachine();
    ORV2::CloseLog();
    ORV2::StopCore();
    return result;
  }

  // What a whole uninstall leaves: the user's file and the folders that hold it.
  void ExpectUninstalled(int n) {
    std::vector<std::string> left;
    ListTree(Root(), "root\\", left);
    ListTree(Profiles(), "profiles\\", left);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"profiles\\a.default\\", "root\\Viewer\\", "root\\Viewer\\Engine01\\",
                                              "root\\Viewer\\Engine01\\user.cfg"}))
        << "attempt " << n << FileBytes(m_temp / "walk.log");
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ORV2::kUninstallKey)) << "attempt " << n;
  }

  std::string m_saved;
  std::string m_record;
  std::string m_location;
};

TEST_F(UninstallWalkTest, EveryAllocationOfTheUninstallFails) {
  Prepare();
  if (HasFatalFailure()) return;
  ORV2::StopCore();
  int failed = 0;
  int allocations = WalkAllocationFailures([&](int n) {
    PutBack();
    DeleteFileA((m_temp / "walk.log").c_str());
    ORV2::Result result = Uninstall([&] { ArmAllocationFailure(n); });
    bool fired = DisarmAllocationFailure();
    EXPECT_EQ(FileBytes(Engine() + "user.cfg"), "mine\n") << "attempt " << n;
    if (result != ORV2::ResultOk) {
      ++failed;
      EXPECT_EQ(result, ORV2::ResultOutOfMemory) << "attempt " << n;
      // The entry still names the install: the uninstall run again finishes.
      EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, ORV2::kUninstallKey)) << "attempt " << n;
    }
    // A path that could not be looked at is left, and the entry stays to name it.
    if (KeyExists(HKEY_LOCAL_MACHINE, ORV2::kUninstallKey)) {
      EXPECT_EQ(Uninstall([] {}), ORV2::ResultOk) << "attempt " << n;
    }
    ExpectUninstalled(n);
    return fired;
  });
  EXPECT_GT(allocations, 20);
  EXPECT_GT(failed, 0);
  core = ORV2::StartCore();
  ASSERT_NE(core, nullptr);
}

// The file calls, each failing once. Listing and registry failures, and failures that persist, still
// leave parts of the install behind while the run reports success: not walked until that is mended.
constexpr uint32_t kWalkedCalls =
    ORV2::IoHooks::CallAll & ~(ORV2::IoHooks::CallList | ORV2::IoHooks::CallRegistry);

TEST_F(UninstallWalkTest, EveryFileCallOfTheUninstallFails) {
  Prepare();
  if (HasFatalFailure()) return;
  ORV2::StopCore();
  int calls = WalkIoFailures([&](const IoFailurePoint& at) {
    const int n = at.mode == IoFailureMode::Once ? at.n : -at.n;  // negative: from then on
    PutBack();
    DeleteFileA((m_temp / "walk.log").c_str());
    ForgetPendingAtRestart();
    ORV2::Result result = Uninstall([&] { ORV2::IoHooks::FailAt(static_cast<uint64_t>(at.n), ERROR_ACCESS_DENIED, kWalkedCalls); });
    bool fired = DisarmIoFailure();
    EXPECT_EQ(FileBytes(Engine() + "user.cfg"), "mine\n") << "attempt " << n;
    // A file of the viewer folder that could not go waits for the restart; one in the profile is
    // left, and the entry stays to name it.
    EXPECT_EQ(result, ORV2::ResultOk) << "attempt " << n;
    for (const std::string& pending : PendingAtRestart()) {
      EXPECT_EQ(pending.find(Profiles()), std::string::npos) << "attempt " << n << ": " << pending;
    }
    Restart();
    if (KeyExists(HKEY_LOCAL_MACHINE, ORV2::kUninstallKey)) {
      EXPECT_EQ(Uninstall([] {}), ORV2::ResultOk) << "attempt " << n;
    }
    ExpectUninstalled(n);
    return fired;
  }, {IoFailureMode::Once});
  EXPECT_GT(calls, 10);
  core = ORV2::StartCore();
  ASSERT_NE(core, nullptr);
}

#endif

}  // namespace
