// The uninstall in-process with every allocation, and every counted I/O call, failing in turn:
// never a crash or a leak; a run that fails leaves the entry and its record while anything of the
// install is left, a user's file stays, and the uninstall run again finishes; a run that succeeds
// leaves nothing of the install (what it left for the restart goes then).
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "SetupFixture.h"
#include "app/InstallRecord.h"
#include "common/AllocationWalk.h"
#include "common/IoFailureWalk.h"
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
    m_control = RegisteredControl();
    ASSERT_EQ(m_control, Viewer() + "ORVCtrl1.dll");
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
    // The control's registration, as the install made it.
    ASSERT_TRUE(SetRegistryText(HKEY_LOCAL_MACHINE, std::string(kClassKey) + "\\InprocServer32", nullptr, m_control));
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

  // What is below the root and in the profiles.
  std::vector<std::string> Left() {
    std::vector<std::string> left;
    ListTree(Root(), "root\\", left);
    ListTree(Profiles(), "profiles\\", left);
    std::sort(left.begin(), left.end());
    return left;
  }

  // What a whole uninstall leaves: the user's file and the folders that hold it.
  bool Uninstalled() {
    return Left() == std::vector<std::string>{"profiles\\a.default\\", "root\\Viewer\\", "root\\Viewer\\Engine01\\",
                                             "root\\Viewer\\Engine01\\user.cfg"} &&
           RegisteredControl().empty();
  }

  void ExpectUninstalled(int n) {
    EXPECT_TRUE(Uninstalled()) << "attempt " << n << testing::PrintToString(Left()) << "\n"
                               << "registered: " << RegisteredControl() << "\n" << FileBytes(m_temp / "walk.log");
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ORV2::kUninstallKey)) << "attempt " << n;
  }

  std::string m_saved;
  std::string m_record;
  std::string m_location;
  std::string m_control;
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

// Every counted call - files, folders, listings and the registry - failing once, and failing from
// then on as a disk that stays full or a registry that stays locked: the run reports failure, or
// it removed everything (what it left for the restart goes then). After a failure the entry stays
// while anything of the install is left, and the uninstall run again finishes.
TEST_F(UninstallWalkTest, EveryIoCallOfTheUninstallFails) {
  Prepare();
  if (HasFatalFailure()) return;
  ORV2::StopCore();
  int failed = 0;
  int calls = WalkIoFailures([&](const IoFailurePoint& at) {
    const int n = at.mode == IoFailureMode::Once ? at.n : -at.n;  // negative: from then on
    PutBack();
    DeleteFileA((m_temp / "walk.log").c_str());
    ForgetPendingAtRestart();
    ORV2::Result result = Uninstall([&] { ArmIoFailure(at, ERROR_ACCESS_DENIED); });
    bool fired = DisarmIoFailure();
    EXPECT_EQ(FileBytes(Engine() + "user.cfg"), "mine\n") << "attempt " << n;
    // A file of the viewer folder that could not go waits for the restart; one in the profile never does.
    for (const std::string& pending : PendingAtRestart()) {
      EXPECT_EQ(pending.find(Profiles()), std::string::npos) << "attempt " << n << ": " << pending;
    }
    Restart();
    if (result == ORV2::ResultOk) {
      ExpectUninstalled(n);
    } else {
      ++failed;
      EXPECT_EQ(result, ORV2::ResultFailed) << "attempt " << n;
      // The log says what failed and why (a failure that lasts may have taken the log with it).
      std::string log = FileBytes(m_temp / "walk.log");
      if (at.mode == IoFailureMode::Once) {
        EXPECT_TRUE(LogHas(log, "Windows error 5: ") || LogHas(log, "DllUnregisterServer returned 0x8"))
            << "attempt " << n << "\n" << log;
      }
      if (!Uninstalled()) {
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, ORV2::kUninstallKey))
            << "attempt " << n << ": parts are left and no entry names them\n" << FileBytes(m_temp / "walk.log");
      }
      DeleteFileA((m_temp / "walk.log").c_str());
      EXPECT_EQ(Uninstall([] {}), ORV2::ResultOk) << "attempt " << n << "\n" << log << FileBytes(m_temp / "walk.log");
      Restart();
      ExpectUninstalled(n);
    }
    return fired;
  });
  EXPECT_GT(calls, 10);
  EXPECT_GT(failed, 0);
  core = ORV2::StartCore();
  ASSERT_NE(core, nullptr);
}

#endif

}  // namespace
