// The installer end to end: the whole install and the order of its steps, what stops them, and
// start-up that fails.
#include <algorithm>
#include <string>
#include <vector>

#include "SetupFixture.h"
#include "common/AllocationWalk.h"
#include "kinds/Kinds.h"
#include "system/SystemApp.h"
#include "common/AllocationWalk.h"
#include "kinds/Kinds.h"
#include "system/SystemApp.h"

using namespace ORV2Test;

namespace {


// A clean machine: every step installs, the control registers under its first name, and of the
// profiles folder's entries only the visible top-level folders take the plug-in.
TEST_F(InstallerTest, CleanMachineInstallsEverything) {
  Payload(StandardEntries());
  MakeProfile("a.default");
  MakeProfile("b.work");
  MakeProfile("a.default\\nested");
  MakeProfile(".hidden");
#ifdef _WIN32
  // Natively a name beginning with '.' is hidden.
  ASSERT_TRUE(SetFileAttributesA((Profiles() + ".hidden").c_str(), FILE_ATTRIBUTE_HIDDEN));
#endif
  ASSERT_TRUE(WriteWholeFile(Profiles() + "profiles.ini", "[General]\n"));

  SetupOutcome outcome = Run();
  ExpectWholeInstall(outcome);
  ExpectPlugin("a.default", true);
  ExpectPlugin("b.work", true);
  ExpectPlugin(".hidden", false);
  ExpectPlugin("a.default\\nested", false);
  EXPECT_EQ(FileBytes(Profiles() + "profiles.ini"), "[General]\n");
  // Nothing lands in the current folder, and no ".old" on a first install.
  EXPECT_EQ(FilesBelow(Work()), std::vector<std::string>{});
  EXPECT_FALSE(Exists(Engine() + "Kernel01.old"));
}

TEST_F(InstallerTest, NoProfilesFolderIsNoFailure) {
  Payload(StandardEntries());
  SetupOutcome outcome = Run();
  EXPECT_EQ(outcome.exitCode, 0u);
  ExpectBoxes(outcome, {});
  EXPECT_FALSE(Exists(m_appData + "Mozilla"));
  ExpectDrivers("new");
}


// Cancel in the driver dialog: nothing after it runs, the exit code is -1.
TEST_F(InstallerTest, CancelInDriverDialogStopsEverything) {
  BlockDriverMoves();
  Payload(StandardEntries());
  MakeProfile("a.default");

  SetupOutcome outcome = Run({"cancel"});
  EXPECT_EQ(outcome.exitCode, FailedExitCode());
  ExpectBoxes(outcome, {kDriverBox});
  EXPECT_FALSE(Exists(Viewer() + "ORVCtrl1.dll"));
  EXPECT_EQ(RegisteredControl(), "");
  ExpectPlugin("a.default", false);
}

// Retry repeats only the step that failed. The drivers were held, so the driver step moved them
// aside; run again, it would remove the ".old" files that are no longer held: they stay. The
// plug-in step runs once the user gives up on the control.
TEST_F(InstallerTest, RetryRepeatsOnlyTheFailedStep) {
  InstallOldDrivers();
  Payload(StandardEntries());
  MakeProfile("a.default");
  Hold(Engine() + "Kernel01.dll");
  ASSERT_TRUE(CreateDirectoryA(Viewer().c_str(), nullptr) || Exists(Viewer()));
  for (int n = 1; n <= 8; ++n) {
    std::string name = Viewer() + "ORVCtrl" + std::to_string(n) + ".dll";
    ASSERT_TRUE(CopyWholeFile(Fixture("old\\RenderGL.dll"), name));
    Hold(name);
  }
  SetupOutcome outcome = Run({"retry", "retry", "ignore"});
  EXPECT_EQ(outcome.exitCode, 0u);
  ExpectBoxes(outcome, {kActiveXBox, kActiveXBox, kActiveXBox});
  ExpectDrivers("new");
  for (const char* driver : kDrivers) {
    EXPECT_TRUE(SameFile(Engine() + driver + ".old", Fixture(std::string("old\\") + driver + ".dll")))
        << driver;
  }
  ExpectPlugin("a.default", true);
  EXPECT_EQ(RegisteredControl(), "");
}

// A payload that is missing or is no archive is the general error, and no step runs. One cut short
// inside its table still opens (the reader takes the records it finds), and its contents fail the
// driver step, which asks; Cancel ends it.
TEST_F(InstallerTest, MissingOrDamagedPayload) {
  Payload(StandardEntries());
  std::string whole;
  ASSERT_TRUE(ReadWholeFile(Setup() + ORV2::SetupText::PayloadName, whole));
  ASSERT_GT(whole.size(), 64u);
  struct Case {
    const char* name;
    std::string bytes;  // empty: no payload at all
    std::vector<SeenBox> boxes;
  };
  const std::vector<Case> cases = {
      {"missing", "", {kGeneralError}},
      {"not an archive", "MZ this is no archive at all", {kGeneralError}},
      {"no table after the header", whole.substr(0, 8) + "ZIP" + whole.substr(11), {kGeneralError}},
      // After the first record's name (Engine01\Kernel01.dll, 22 bytes after its 2-byte length and
      // the 20-byte header), in its offset: the driver's data cannot be found.
      {"cut inside its table", whole.substr(0, 46), {kDriverBox}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileA((Setup() + ORV2::SetupText::PayloadName).c_str());
    if (!c.bytes.empty()) {
      ASSERT_TRUE(WriteWholeFile(Setup() + ORV2::SetupText::PayloadName, c.bytes));
    }
    SetupOutcome outcome = Run({"cancel"});
    EXPECT_EQ(outcome.exitCode, FailedExitCode());
    ExpectBoxes(outcome, c.boxes);
    EXPECT_FALSE(Exists(Viewer() + "ORVCtrl1.dll"));
  }
}

// A payload packed with orvpack --best (fixtures/best/RuntimeW32.DAT, packed when the tests were
// built; in the Windows builds by the native orvpack, as theirs has no --best) installs as any other.
TEST_F(InstallerTest, PayloadPackedWithBestInstalls) {
  std::string packed;
  if (!ReadWholeFile(Fixture("best\\") + ORV2::SetupText::PayloadName, packed)) {
    GTEST_SKIP() << "no payload packed with --best: the Windows builds pack it with build/native's orvpack, "
                 << "so build the native preset first (or set ORV2_HOST_ORVPACK)";
  }
  // The same entries as the Archive element packs them, into more bytes.
  Payload(StandardEntries());
  EXPECT_LT(packed.size(), FileBytes(Setup() + ORV2::SetupText::PayloadName).size());
  ASSERT_TRUE(WriteWholeFile(Setup() + ORV2::SetupText::PayloadName, packed));
  MakeProfile("a.default");

  SetupOutcome outcome = Run();
  ExpectWholeInstall(outcome);
  ExpectPlugin("a.default", true);
}

#ifndef _WIN32

// Every allocation of a whole install fails in turn, start-up and teardown included: each run
// ends with 0 and everything installed, or with -1 and a box that says why (the memory message,
// the general error, or a step's dialog answered with Cancel or Abort); never a crash or a leak.
TEST_F(InstallerTest, AllocationWalkOverWholeInstall) {
  Payload(StandardEntries());
  MakeProfile("a.default");
  // The in-process runs start their own framework.
  ORV2::StopCore();
  const std::vector<std::string> stepDialogs = {ORV2::SetupText::DriversFailed, ORV2::SetupText::ActiveXFailed,
                                                ORV2::SetupText::GeckoFailed};
  int succeeded = 0;
  int allocations = WalkAllocationFailures([&](int n) {
    RemoveTree(Root());
    CreateDirectoryA(Root().c_str(), nullptr);
    RemoveTree(Profiles() + "a.default\\extensions\\");
    ForgetControl();
    // Every box takes its safe answer: Cancel or Abort, OK.
    MessageBoxAnswerer answerer({});
    EXPECT_TRUE(answerer.Ok());

    ArmAllocationFailure(n);
    ORV2::Core* started = ORV2::StartUp(nullptr, "", 1);
    ORV2::Result result = ORV2::ResultOutOfMemory;
    bool moved = false;
    std::string installedTo;
    if (started != nullptr) {
      ORV2::SystemApp* app = static_cast<ORV2::SystemApp*>(started->GetService(ORV2::TypeSystemApp));
      // The payload lies in the test's folder, not beside the test program. When the test's own
      // setting is what failed, the install is not run.
      moved = app->SetModuleFolder(Setup().c_str()) == ORV2::ResultOk;
      if (moved) result = ORV2::InstallFromProgramFolder();
      // Where it installed: the root worked out at start-up (a registry read that ran out of
      // storage falls back to the default root).
      const char* viewer = app->GetViewerFolder();
      installedTo = viewer != nullptr ? viewer : "";
      ORV2::StopCore();
    }
    bool fired = DisarmAllocationFailure();
    answerer.Stop();

    std::vector<std::string> boxes = TextsOf(answerer.Seen());
    if (result == ORV2::ResultOk) {
      ++succeeded;
      EXPECT_EQ(boxes, std::vector<std::string>{}) << "allocation " << n;
      EXPECT_TRUE(SameFile(installedTo + "Engine01\\RenderGL.dll", Fixture("new\\RenderGL.dll"))) << n;
      EXPECT_TRUE(SameFile(installedTo + "ORVCtrl1.dll", Fixture("control\\ORVCtrl1.dll"))) << n;
      if (installedTo != Viewer()) RemoveTree(installedTo);
    } else if (moved) {
      // A failure the user did not choose is named; a step's failure asked first.
      EXPECT_FALSE(boxes.empty()) << "allocation " << n << " failed silently with " << result;
      if (!boxes.empty()) {
        const std::string& last = boxes.back();
        bool named = (result == ORV2::ResultOutOfMemory && last == ORV2::SetupText::OutOfMemory) ||
                     (result == ORV2::ResultCancelled &&
                      std::find(stepDialogs.begin(), stepDialogs.end(), last) != stepDialogs.end()) ||
                     (result != ORV2::ResultOutOfMemory && result != ORV2::ResultCancelled &&
                      last == ORV2::SetupText::UnknownError);
        EXPECT_TRUE(named) << "allocation " << n << ": result " << result << ", last box " << last;
      }
    }
    return fired;
  });
  EXPECT_GT(allocations, 100);
  EXPECT_GE(succeeded, 1);
  core = ORV2::StartCore();
  ASSERT_NE(core, nullptr);
}


// Start-up that cannot get its storage is a failure, reported with the memory message: exit -1,
// never the silent 0 of a program that installed nothing.
TEST_F(InstallerTest, FailedStartUpIsReported) {
  ORV2::StopCore();
  MessageBoxAnswerer answerer({});
  ASSERT_TRUE(answerer.Ok());
  ArmAllocationFailure(1);
  int exitCode = ORV2::SetupMain(nullptr, "", 1);
  EXPECT_TRUE(DisarmAllocationFailure());
  answerer.Stop();
  EXPECT_EQ(exitCode, -1);
  EXPECT_EQ(TextsOf(answerer.Seen()), std::vector<std::string>{ORV2::SetupText::OutOfMemory});
  core = ORV2::StartCore();
  ASSERT_NE(core, nullptr);
}

#endif

}  // namespace
