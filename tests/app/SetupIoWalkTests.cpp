// The installer with each of its I/O calls failing in turn (file, folder,
// listing and registry calls), alone and then with every call after it, as a disk that stays full.
// The runs are in-process, as the allocation walk's: natively only, where a run is quick and the
// boxes are answered without windows.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "SetupFixture.h"
#include "common/IoFailureWalk.h"
#include "kinds/Kinds.h"
#include "system/SystemApp.h"

using namespace ORV2Test;

namespace {

#ifndef _WIN32

// Runs `run` in a framework of its own started as the installer starts it, with the payload's
// folder as the program's; ResultFailed when the start fails.
ORV2::Result InProcess(const std::string& programFolder, const std::function<ORV2::Result(ORV2::SystemApp*)>& run) {
  ORV2::Result result = ORV2::ResultFailed;
  if (ORV2::Core* started = ORV2::StartUp(nullptr, "", 1)) {
    ORV2::SystemApp* app = static_cast<ORV2::SystemApp*>(started->GetService(ORV2::TypeSystemApp));
    if (app->SetModuleFolder(programFolder.c_str()) == ORV2::ResultOk) result = run(app);
    ORV2::StopCore();
  }
  return result;
}

// Every counted I/O call of a whole install fails in turn, start-up and teardown included: each
// run ends with the drivers and the control installed whole and no box, or with a failure the
// user is told of (the general error, or a step's dialog answered with its safe button); never a
// crash, a leak, or success with a driver or the control missing or cut short.
TEST_F(InstallerTest, IoWalkOverWholeInstall) {
  Payload(StandardEntries());
  MakeProfile("a.default");
  // The in-process runs start their own framework.
  ORV2::StopCore();
  const std::vector<std::string> stepDialogs = {ORV2::SetupText::DriversFailed, ORV2::SetupText::ActiveXFailed,
                                                ORV2::SetupText::GeckoFailed};
  int succeeded = 0;
  int calls = WalkIoFailures([&](const IoFailurePoint& at) {
    RemoveTree(Root());
    CreateDirectoryA(Root().c_str(), nullptr);
    RemoveTree(Profiles() + "a.default\\extensions\\");
    ForgetControl();
    // Every box takes its safe answer: Cancel or Abort, OK.
    MessageBoxAnswerer answerer({});
    EXPECT_TRUE(answerer.Ok());

    bool ran = false;
    std::string installedTo;
    ArmIoFailure(at, ERROR_DISK_FULL);
    ORV2::Result result = InProcess(Setup(), [&](ORV2::SystemApp* app) {
      ran = true;
      ORV2::Result installed = ORV2::InstallFromProgramFolder();
      // Where it installed: the root worked out at start-up.
      const char* viewer = app->GetViewerFolder();
      installedTo = viewer != nullptr ? viewer : "";
      return installed;
    });
    bool fired = DisarmIoFailure();
    answerer.Stop();

    std::vector<std::string> boxes = TextsOf(answerer.Seen());
    if (result == ORV2::ResultOk) {
      ++succeeded;
      EXPECT_EQ(boxes, std::vector<std::string>{});
      for (const char* driver : kDrivers) {
        std::string name = std::string(driver) + ".dll";
        EXPECT_TRUE(SameFile(installedTo + "Engine01\\" + name, Fixture("new\\" + name))) << name;
      }
      EXPECT_TRUE(SameFile(installedTo + "ORVCtrl1.dll", Fixture("control\\ORVCtrl1.dll")));
      // The plug-in step passes over a profile it cannot write to (and a profiles folder it cannot
      // list): the plug-in is whole there or absent, never cut short.
      std::string plugin =
          FileBytes(Profiles() + "a.default\\extensions\\orvello@orvello.com\\plugins\\npOrvello.dll");
      EXPECT_TRUE(plugin == "the plug-in\n" || plugin == "<missing>") << plugin;
      if (installedTo != Viewer()) RemoveTree(installedTo);
    } else if (ran) {
      // A failure the user did not choose is named; a step's failure asked first.
      EXPECT_FALSE(boxes.empty()) << "failed silently with " << result;
      if (!boxes.empty()) {
        const std::string& last = boxes.back();
        bool named = (result == ORV2::ResultCancelled &&
                      std::find(stepDialogs.begin(), stepDialogs.end(), last) != stepDialogs.end()) ||
                     (result != ORV2::ResultCancelled && last == ORV2::SetupText::UnknownError);
        EXPECT_TRUE(named) << "result " << result << ", last box " << last;
      }
    }
    return fired;
  });
  EXPECT_GT(calls, 20);
  EXPECT_GE(succeeded, 1);
  core = ORV2::StartCore();
  ASSERT_NE(core, nullptr);
}

#endif

}  // namespace
