// The installer end to end, step by step: the drivers (held, missing, changed together), the
// controls under their names, and what interrupted runs left.
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "SetupFixture.h"

using namespace ORV2Test;

namespace {

// No viewer running: the marker is deleted, the other drivers are overwritten, nothing is moved.
TEST_F(InstallerTest, PreviousInstallIsOverwritten) {
  InstallOldDrivers();
  Payload(StandardEntries());
  SetupOutcome outcome = Run();
  EXPECT_EQ(outcome.exitCode, 0u);
  ExpectBoxes(outcome, {});
  ExpectDrivers("new");
  for (const char* driver : kDrivers) EXPECT_FALSE(Exists(Engine() + driver + ".old")) << driver;
}

// A running viewer holds all five drivers: they are moved aside and fresh ones extracted; once it
// lets go, the next run removes what was moved aside.
TEST_F(InstallerTest, DriversInUseAreMovedAsideAndRemovedLater) {
  InstallOldDrivers();
  Payload(StandardEntries());
  for (const char* driver : kDrivers) Hold(Engine() + driver + ".dll");

  SetupOutcome first = Run();
  EXPECT_EQ(first.exitCode, 0u);
  ExpectBoxes(first, {});
  ExpectDrivers("new");
  for (const char* driver : kDrivers) {
    EXPECT_TRUE(SameFile(Engine() + driver + ".old", Fixture(std::string("old\\") + driver + ".dll")))
        << driver;
  }

  ReleaseHeld();
  SetupOutcome second = Run();
  EXPECT_EQ(second.exitCode, 0u);
  ExpectBoxes(second, {});
  ExpectDrivers("new");
  for (const char* driver : kDrivers) EXPECT_FALSE(Exists(Engine() + driver + ".old")) << driver;
  // The first run's control, not held, was deleted and its name taken again.
  EXPECT_EQ(RegisteredControl(), Viewer() + "ORVCtrl1.dll");
  EXPECT_FALSE(Exists(Viewer() + "ORVCtrl2.dll"));
}

// The marker is held and a driver is missing: the missing one needs no room, so the others move
// aside together and the new set installs without asking.
TEST_F(InstallerTest, MissingDriverWhileMarkerHeldInstalls) {
  InstallOldDrivers(false);
  Payload(StandardEntries());
  Hold(Engine() + "Kernel01.dll");

  SetupOutcome outcome = Run();
  ExpectWholeInstall(outcome);
  EXPECT_TRUE(SameFile(Engine() + "Kernel01.old", Fixture("old\\Kernel01.dll")));
  EXPECT_FALSE(Exists(Engine() + "SoundW32.old"));
}

// A driver that cannot be moved aside (a user reads it, sharing nothing else) while the marker is
// held: none is moved, the driver box asks, and Retry, once the reader has gone, moves the set
// aside and installs.
TEST_F(InstallerTest, DriversThatCannotAllMoveAskAndRetryInstalls) {
  BlockDriverMoves();
  Payload(StandardEntries());
  std::string gate = m_temp / "asking";
  MessageBoxAnswerer answerer({HeldAnswer("retry", gate)});
  ASSERT_TRUE(answerer.Ok());
  SetupOutcome outcome;
  std::thread run([&] { outcome = RunInstaller(Setup() + InstallerFileName(), Work(), {}, answerer); });
  bool asking = WaitForHeldBox(gate);
  if (asking) {
    ExpectDrivers("old");
    for (const char* driver : kDrivers) EXPECT_FALSE(Exists(Engine() + driver + ".old")) << driver;
    ReleaseReaders();
    EXPECT_TRUE(DeleteFileA(gate.c_str()));
  }
  run.join();
  ASSERT_TRUE(asking) << "the driver box never showed";
  EXPECT_EQ(outcome.exitCode, 0u);
  ExpectBoxes(outcome, {kDriverBox});
  ExpectDrivers("new");
  EXPECT_TRUE(SameFile(Engine() + "ControlW32.old", Fixture("old\\ControlW32.dll")));
  EXPECT_EQ(RegisteredControl(), Viewer() + "ORVCtrl1.dll");
}

// Browsers hold the first names: the new control goes in under the first free one of the eight
// and is the one registered; the held ones are left as they were. With all eight held, the ActiveX
// dialog (its answers below).
TEST_F(InstallerTest, HeldControlsInstallUnderTheFirstFreeName) {
  struct Case {
    int held;
    const char* registered;  // "" for none
  };
  for (const Case& c : {Case{0, "ORVCtrl1.dll"}, Case{1, "ORVCtrl2.dll"}, Case{7, "ORVCtrl8.dll"}, Case{8, ""}}) {
    SCOPED_TRACE(c.held);
    ReleaseHeld();
    ForgetControl();
    if (Exists(Viewer())) RemoveTree(Viewer());
    Payload(StandardEntries());
    ASSERT_TRUE(CreateDirectoryA(Viewer().c_str(), nullptr));
    for (int n = 1; n <= c.held; ++n) {
      std::string name = Viewer() + "ORVCtrl" + std::to_string(n) + ".dll";
      ASSERT_TRUE(CopyWholeFile(Fixture("old\\RenderGL.dll"), name));
      Hold(name);
    }
    SetupOutcome outcome = Run({"ignore"});
    EXPECT_EQ(outcome.exitCode, 0u);
    if (c.held == 8) {
      ExpectBoxes(outcome, {kActiveXBox});
      EXPECT_EQ(RegisteredControl(), "");
    } else {
      ExpectBoxes(outcome, {});
      EXPECT_TRUE(SameFile(Viewer() + c.registered, Fixture("control\\ORVCtrl1.dll")));
      EXPECT_EQ(RegisteredControl(), Viewer() + c.registered);
    }
    for (int n = 1; n <= c.held; ++n) {
      EXPECT_TRUE(SameFile(Viewer() + "ORVCtrl" + std::to_string(n) + ".dll", Fixture("old\\RenderGL.dll"))) << n;
    }
  }
}

// All eight names held: the ActiveX dialog. Ignore still runs the plug-in step and ends with 0;
// Abort ends with -1 and runs nothing more.
TEST_F(InstallerTest, AllControlNamesHeld) {
  struct Case {
    std::string answer;
    uint32_t exitCode;
    bool plugin;
  };
  for (const Case& c : {Case{"ignore", 0u, true}, Case{"abort", FailedExitCode(), false}}) {
    SCOPED_TRACE(c.answer);
    Payload(StandardEntries());
    MakeProfile(c.answer + ".default");
    ASSERT_TRUE(CreateDirectoryA(Viewer().c_str(), nullptr) || Exists(Viewer()));
    for (int n = 1; n <= 8; ++n) {
      std::string name = Viewer() + "ORVCtrl" + std::to_string(n) + ".dll";
      ASSERT_TRUE(CopyWholeFile(Fixture("old\\RenderGL.dll"), name));
      Hold(name);
    }
    SetupOutcome outcome = Run({c.answer});
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    ExpectBoxes(outcome, {kActiveXBox});
    ExpectPlugin(c.answer + ".default", c.plugin);
    EXPECT_EQ(RegisteredControl(), "");
    ExpectDrivers("new");
    ReleaseHeld();
  }
}

// A control without DllRegisterServer is copied and loaded, and counts as installed; a file that
// is no library does not load, which the ActiveX dialog reports.
TEST_F(InstallerTest, ControlsThatCannotRegister) {
  Payload(StandardEntries("unregistered\\"));
  SetupOutcome quiet = Run();
  EXPECT_EQ(quiet.exitCode, 0u);
  ExpectBoxes(quiet, {});
  EXPECT_TRUE(SameFile(Viewer() + "ORVCtrl1.dll", Fixture("unregistered\\ORVCtrl1.dll")));
  EXPECT_EQ(RegisteredControl(), "");

  Payload(StandardEntries("notalibrary\\"));
  MakeProfile("a.default");
  SetupOutcome refused = Run({"abort"});
  EXPECT_EQ(refused.exitCode, FailedExitCode());
  ExpectBoxes(refused, {kActiveXBox});
  EXPECT_TRUE(SameFile(Viewer() + "ORVCtrl1.dll", Fixture("notalibrary\\ORVCtrl1.dll")));
  ExpectPlugin("a.default", false);
}

// What interrupted runs left beside the drivers: leftovers nobody holds are removed, held ones
// (sixteen for one name) do not stop the install.
TEST_F(InstallerTest, LeftoversOfInterruptedRunsDoNotStopTheInstall) {
  InstallOldDrivers();
  Payload(StandardEntries());
  for (const char* driver : kDrivers) {
    ASSERT_TRUE(CopyWholeFile(Fixture("old\\RenderGL.dll"), Engine() + driver + ".dll.orv-new"));
  }
  std::vector<std::string> held;
  for (int n = 1; n < 16; ++n) {
    std::string name = Engine() + "SoundW32.dll.orv-new" + std::to_string(n);
    ASSERT_TRUE(CopyWholeFile(Fixture("old\\RenderGL.dll"), name));
    Hold(name);
    held.push_back("SoundW32.dll.orv-new" + std::to_string(n));
  }
  Hold(Engine() + "SoundW32.dll.orv-new");
  held.push_back("SoundW32.dll.orv-new");
  SetupOutcome outcome = Run();
  EXPECT_EQ(outcome.exitCode, 0u);
  ExpectBoxes(outcome, {});
  ExpectDrivers("new");
  std::vector<std::string> expected = held;
  for (const char* driver : kDrivers) expected.push_back(std::string(driver) + ".dll");
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> left = NamesIn(Engine());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, expected);
}

// A driver's leftover that a process holds stays and the log names it; a stale numbered one
// beside it goes and is never what gets installed: the driver gets the new contents.
TEST_F(ModesTest, AHeldLeftoverIsLoggedAndTheStaleOneBesideItGoes) {
  InstallOldDrivers();
  Payload(StandardEntries());
  const std::string leftover = Engine() + "Kernel01.dll.orv-new";
  ASSERT_TRUE(CopyWholeFile(Fixture("old\\Kernel01.dll"), leftover));
  ASSERT_TRUE(CopyWholeFile(Fixture("old\\RenderGL.dll"), leftover + "1"));
  Hold(leftover);
  SetupOutcome outcome = RunWith({"/S", "/log=" + Log()});
  EXPECT_EQ(outcome.exitCode, 0u);
  ExpectDrivers("new");
  EXPECT_FALSE(Exists(leftover + "1"));
  EXPECT_TRUE(SameFile(leftover, Fixture("old\\Kernel01.dll")));
  EXPECT_TRUE(LogHas(LogText(), "leftover " + leftover + " of an earlier run kept: it cannot be deleted (Windows error "));
}

// The drivers change together: one that cannot be replaced (held, though not the marker) fails the
// step before any driver is moved in, so the set stays the old one, the marker with it, and
// nothing is left beside it.
TEST_F(InstallerTest, DriversChangeTogether) {
  InstallOldDrivers();
  Payload(StandardEntries());
  Hold(Engine() + "RenderGL.dll");
  SetupOutcome outcome = Run({"cancel"});
  EXPECT_EQ(outcome.exitCode, FailedExitCode());
  ExpectBoxes(outcome, {kDriverBox});
  ExpectDrivers("old");
  for (const std::string& name : NamesIn(Engine())) EXPECT_EQ(name.find(".orv-new"), std::string::npos) << name;
}

}  // namespace
