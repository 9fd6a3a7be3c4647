// The uninstall end to end: the machine as it was, what it did not install, and links in the
// profiles.
#include <algorithm>
#include <string>
#include <vector>

#include "SetupFixture.h"
#include "common/Links.h"

using namespace ORV2Test;

namespace {

// Install, then uninstall with the list's quiet command (the copy in the viewer folder, which runs
// and so cannot remove itself before the restart): the machine is as it was, but for what a held
// file keeps until the restart, which then removes it. A user's own file in the viewer folder and
// its folder stay. A second uninstall changes nothing.
TEST_F(ModesTest, InstallThenUninstallLeavesTheMachineAsItWas) {
  MakeProfile("a.default");
  MakeProfile("b.work");
  ASSERT_TRUE(CreateDirectoryA((Profiles() + "b.work\\extensions").c_str(), nullptr));
  ASSERT_TRUE(WriteWholeFile(Profiles() + "b.work\\extensions\\other@example.com.xpi", "another extension\n"));
  std::vector<std::string> before = MachineState();
  Payload(StandardEntries());
  SetupOutcome install = Run();
  ASSERT_EQ(install.exitCode, 0u);
  EXPECT_NE(MachineState(), before);

  // A running viewer holds a driver.
  Hold(Engine() + "SoundW32.dll");
  ASSERT_TRUE(MakeRunnable(Copy()));
  SetupOutcome uninstall = RunWith({"/uninstall", "/S", "/log=" + Log()}, {}, Copy());
  EXPECT_EQ(uninstall.exitCode, RestartExitCode());
  ExpectBoxes(uninstall, {});
  std::string log = LogText();
  EXPECT_TRUE(LogHas(log, "DllUnregisterServer returned 0x00000000"));
  EXPECT_TRUE(LogHas(log, "SoundW32.dll is held: removed at the next restart"));
  EXPECT_TRUE(LogHas(log, ORV2::kProgramCopyName + std::string(" is held: removed at the next restart")));
  EXPECT_TRUE(LogHas(log, "exit code 3010: done, the restart completes it"));
  std::vector<std::string> pending = PendingAtRestart();
  EXPECT_TRUE(PendingHas(pending, Engine() + "SoundW32.dll"));
  EXPECT_TRUE(PendingHas(pending, Copy()));
  EXPECT_EQ(RegisteredControl(), "");
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ORV2::kUninstallKey));
  EXPECT_FALSE(Exists(Viewer() + "ORVCtrl1.dll"));
  EXPECT_FALSE(Exists(Engine() + "Kernel01.dll"));
  EXPECT_FALSE(Exists(Profiles() + "a.default\\extensions"));
  EXPECT_EQ(FileBytes(Profiles() + "b.work\\extensions\\other@example.com.xpi"), "another extension\n");

  ReleaseHeld();
  Restart();
  EXPECT_EQ(MachineState(), before);

  SetupOutcome again = RunWith({"/uninstall"});
  EXPECT_EQ(again.exitCode, 0u);
  ExpectBoxes(again, {});
  EXPECT_EQ(MachineState(), before);
  EXPECT_EQ(PendingAtRestart(), std::vector<std::string>{});
}

// What a user put in the viewer folder stays, with the folder; held files are named in one box
// at the end of an uninstall with boxes.
TEST_F(ModesTest, UninstallKeepsWhatItDidNotInstall) {
  Payload(StandardEntries());
  ASSERT_EQ(Run().exitCode, 0u);
  ASSERT_TRUE(WriteWholeFile(Viewer() + "notes.txt", "mine\n"));
  ASSERT_TRUE(WriteWholeFile(Engine() + "custom.cfg", "mine too\n"));
  Hold(Viewer() + "ORVCtrl1.dll");
  SetupOutcome outcome = RunWith({"/UNINSTALL"});
  EXPECT_EQ(outcome.exitCode, 0u);
  ExpectBoxes(outcome, {SeenBox{ORV2::SetupText::Caption,
                                "Some files of the Orvello Viewer are in use. They will be removed when Windows "
                                "restarts.",
                                "information",
                                {"ok"},
                                ""}});
  ReleaseHeld();
  Restart();
  std::vector<std::string> left;
  ListTree(Root(), "", left);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Viewer\\", "Viewer\\Engine01\\", "Viewer\\Engine01\\custom.cfg",
                                             "Viewer\\notes.txt"}));
}

// An uninstall where nothing is installed changes nothing and ends with 0.
TEST_F(ModesTest, UninstallOfACleanMachineChangesNothing) {
  MakeProfile("a.default");
  std::vector<std::string> before = MachineState();
  SetupOutcome outcome = RunWith({"/uninstall", "/S"});
  EXPECT_EQ(outcome.exitCode, 0u);
  ExpectBoxes(outcome, {});
  EXPECT_EQ(MachineState(), before);
  EXPECT_EQ(PendingAtRestart(), std::vector<std::string>{});
}

// The profiles lie in a folder the user controls: an uninstall removes nothing through a link,
// wherever the link lies on the way to or inside a plug-in folder, and the folder it leads to
// keeps its files.
TEST_F(ModesTest, UninstallRemovesNothingThroughALink) {
  struct Case {
    const char* name;
    std::string link;    // made in place of this path, leading to the outside folder
    std::string inside;  // the path below the link at which the outside folder's file is seen
  };
  const std::vector<Case> cases = {
      {"a profile", "evil", "evil\\extensions\\orvello@orvello.com\\plugins\\npOrvello.dll"},
      {"the plug-in folder", "a.default\\extensions\\orvello@orvello.com",
       "a.default\\extensions\\orvello@orvello.com\\plugins\\npOrvello.dll"},
      {"inside the plug-in folder", "a.default\\extensions\\orvello@orvello.com\\plugins",
       "a.default\\extensions\\orvello@orvello.com\\plugins\\plugins\\npOrvello.dll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveTree(Profiles());
    RemoveTree(m_temp / "outside\\");
    MakeProfile("a.default");
    ASSERT_TRUE(CreateDirectoryA((m_temp / "outside").c_str(), nullptr));
    std::string outside = m_temp / "outside\\";
    for (const char* folder : {"extensions", "extensions\\orvello@orvello.com",
                               "extensions\\orvello@orvello.com\\plugins", "plugins"}) {
      ASSERT_TRUE(CreateDirectoryA((outside + folder).c_str(), nullptr));
    }
    for (const char* file : {"extensions\\orvello@orvello.com\\plugins\\npOrvello.dll", "plugins\\npOrvello.dll",
                             "npOrvello.dll"}) {
      ASSERT_TRUE(WriteWholeFile(outside + file, "not the installer's\n"));
    }
    std::string link = Profiles() + c.link;
    // The plug-in's own folders where the link does not take their place.
    std::string plugins = Profiles() + "a.default\\extensions\\orvello@orvello.com\\";
    if (c.link != "evil") {
      ASSERT_TRUE(CreateDirectoryA((Profiles() + "a.default\\extensions").c_str(), nullptr));
      if (c.link != "a.default\\extensions\\orvello@orvello.com") {
        ASSERT_TRUE(CreateDirectoryA(plugins.c_str(), nullptr));
        ASSERT_TRUE(WriteWholeFile(plugins + "install.rdf", "<RDF/>\n"));
      }
    }
    std::string target = c.link == "a.default\\extensions\\orvello@orvello.com"
                             ? outside + "extensions\\orvello@orvello.com"
                             : outside.substr(0, outside.size() - 1);
    if (!MakeFolderLink(link, target)) GTEST_SKIP() << "this system makes no links here";
    ASSERT_TRUE(Exists(Profiles() + c.inside)) << Profiles() + c.inside;

    SetupOutcome outcome = RunWith({"/uninstall", "/S", "/log=" + Log()});
    EXPECT_EQ(outcome.exitCode, 0u);
    EXPECT_EQ(FileBytes(Profiles() + c.inside), "not the installer's\n");
    EXPECT_EQ(FileBytes(outside + "extensions\\orvello@orvello.com\\plugins\\npOrvello.dll"), "not the installer's\n");
    EXPECT_EQ(FileBytes(outside + "plugins\\npOrvello.dll"), "not the installer's\n");
    EXPECT_TRUE(Exists(link));
    // What was the installer's beside the link went.
    EXPECT_FALSE(Exists(plugins + "install.rdf"));
    // The link goes by itself, never through to what it leads to.
    EXPECT_TRUE(RemoveLink(link));
  }
}

}  // namespace
