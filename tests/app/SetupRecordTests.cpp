// The record of what was installed, kept in the product's entry, and the uninstall that follows it:
// what the payload brought beyond the usual names goes, what a user put beside it stays, the
// uninstall works where the install went, and an install made before the record still comes off.
#include <algorithm>
#include <string>
#include <vector>

#include "SetupFixture.h"
#include "app/InstallRecord.h"
#include "common/FileHolder.h"
#include "common/Links.h"

using namespace ORV2Test;

namespace {

// The entry's record, one path a line, sorted.
std::vector<std::string> RecordLines() {
  std::vector<std::string> lines;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ORV2::kUninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return lines;
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExA(key, ORV2::kRecordValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      type == REG_MULTI_SZ) {
    std::string bytes(size + 2, '\0');
    if (RegQueryValueExA(key, ORV2::kRecordValue, nullptr, &type, reinterpret_cast<BYTE*>(&bytes[0]), &size) ==
        ERROR_SUCCESS) {
      for (std::size_t at = 0; at < size && bytes[at] != '\0'; at = bytes.find('\0', at) + 1) {
        lines.push_back(bytes.c_str() + at);
      }
    }
  }
  RegCloseKey(key);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// An install made before the record was kept: its entry names none.
void ForgetRecord() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ORV2::kUninstallKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, ORV2::kRecordValue);
  RegCloseKey(key);
}

class RecordTest : public ModesTest {
 protected:
  // The usual payload with a sixth driver and a plug-in file outside the add-on's own folder.
  std::vector<std::pair<std::string, std::string>> WiderEntries() {
    std::vector<std::pair<std::string, std::string>> entries = StandardEntries();
    entries.push_back({"Engine01\\Extra02.dll", Fixture("new\\RenderGL.dll")});
    entries.push_back({"FireFox\\plugins\\npOrvello.dll", m_temp / "npOrvello.dll"});
    return entries;
  }

  // What the install of WiderEntries writes and makes in a profile's folder (ending with a
  // backslash); the extensions folder too when the install made it.
  std::vector<std::string> ProfileLines(const std::string& profile, bool madeExtensions) {
    std::string extensions = profile + "extensions\\";
    std::vector<std::string> lines = {
        extensions + "orvello@orvello.com\\",
        extensions + "orvello@orvello.com\\install.rdf",
        extensions + "orvello@orvello.com\\plugins\\",
        extensions + "orvello@orvello.com\\plugins\\npOrvello.dll",
        extensions + "plugins\\",
        extensions + "plugins\\npOrvello.dll",
    };
    if (madeExtensions) lines.push_back(extensions);
    return lines;
  }

  std::vector<std::string> ViewerLines(const std::string& control = "ORVCtrl1.dll") {
    std::vector<std::string> lines = {Viewer(), Engine(), Engine() + "Extra02.dll", Viewer() + control, Copy()};
    for (const char* driver : kDrivers) lines.push_back(Engine() + driver + ".dll");
    return lines;
  }
};

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The record names every file the install wrote (the sixth driver and the plug-in file outside the
// add-on's folder too) and every folder it made, nothing that was there before; the uninstall then
// removes exactly that: a user's files beside them stay, with the folders that hold them.
TEST_F(RecordTest, UninstallRemovesWhatTheRecordNamesAndNothingElse) {
  MakeProfile("a.default");
  MakeProfile("b.work");
  ASSERT_TRUE(CreateDirectoryA((Profiles() + "b.work\\extensions").c_str(), nullptr));
  ASSERT_TRUE(WriteWholeFile(Profiles() + "b.work\\extensions\\other@example.com.xpi", "another extension\n"));
  Payload(WiderEntries());
  ASSERT_EQ(Run().exitCode, 0u);

  std::vector<std::string> expected = ViewerLines();
  for (const std::string& line : ProfileLines(Profiles() + "a.default\\", true)) expected.push_back(line);
  for (const std::string& line : ProfileLines(Profiles() + "b.work\\", false)) expected.push_back(line);
  EXPECT_EQ(RecordLines(), Sorted(expected));

  // A user's own files at names the record does not hold.
  const std::string addOn = Profiles() + "a.default\\extensions\\orvello@orvello.com\\";
  ASSERT_TRUE(WriteWholeFile(Engine() + "user.cfg", "mine\n"));
  ASSERT_TRUE(WriteWholeFile(addOn + "user.js", "mine too\n"));

  SetupOutcome outcome = RunWith({"/uninstall", "/S", "/log=" + Log()});
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_TRUE(LogHas(LogText(), "the folder " + addOn.substr(0, addOn.size() - 1) + " is kept"));
  std::vector<std::string> left;
  ListTree(Root(), "root\\", left);
  ListTree(Profiles(), "profiles\\", left);
  EXPECT_EQ(Sorted(left), Sorted({"root\\Viewer\\", "root\\Viewer\\Engine01\\", "root\\Viewer\\Engine01\\user.cfg",
                                  "profiles\\a.default\\", "profiles\\a.default\\extensions\\",
                                  "profiles\\a.default\\extensions\\orvello@orvello.com\\",
                                  "profiles\\a.default\\extensions\\orvello@orvello.com\\user.js",
                                  "profiles\\b.work\\", "profiles\\b.work\\extensions\\",
                                  "profiles\\b.work\\extensions\\other@example.com.xpi"}));
  EXPECT_EQ(RegisteredControl(), "");
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ORV2::kUninstallKey));
}

// MainPath changed between install and uninstall: the uninstall works where the install went (the
// entry's InstallLocation), and another folder's files of the same names at the new root stay.
TEST_F(RecordTest, UninstallWorksWhereTheInstallWent) {
  Payload(StandardEntries());
  ASSERT_EQ(Run().exitCode, 0u);
  const std::string other = m_temp / "other\\";
  for (const std::string& folder : {other, other + "Viewer\\", other + "Viewer\\Engine01\\"}) {
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  }
  const std::vector<std::string> names = {"Viewer\\ORVCtrl1.dll", "Viewer\\Engine01\\Kernel01.dll",
                                          "Viewer\\" + std::string(ORV2::kProgramCopyName)};
  for (const std::string& name : names) ASSERT_TRUE(WriteWholeFile(other + name, "another product's\n"));
  ASSERT_TRUE(SetRegistryText(HKEY_LOCAL_MACHINE, "Software\\Orvello", "MainPath", other));

  SetupOutcome outcome = RunWith({"/uninstall", "/S"});
  EXPECT_EQ(outcome.exitCode, 0u);
  for (const std::string& name : names) EXPECT_EQ(FileBytes(other + name), "another product's\n") << name;
  EXPECT_FALSE(Exists(Viewer()));
  EXPECT_EQ(RegisteredControl(), "");
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ORV2::kUninstallKey));
}

// An install made before the record was kept: the uninstall removes the usual names; an install
// over it records those of the usual names that are there with what it writes, so the uninstall
// after it takes both (here an earlier control under a second name).
TEST_F(RecordTest, InstallWithoutARecordComesOff) {
  struct Case {
    const char* name;
    bool reinstall;
  };
  for (const Case& c : {Case{"uninstalled as it is", false}, Case{"installed over, then uninstalled", true}}) {
    SCOPED_TRACE(c.name);
    RemoveTree(Viewer());
    RemoveTree(Profiles());
    ForgetControl();
    MakeProfile("a.default");
    std::vector<std::string> before = MachineState();
    Payload(StandardEntries());
    ASSERT_EQ(Run().exitCode, 0u);
    ForgetRecord();
    ASSERT_EQ(RecordLines(), std::vector<std::string>{});
    ASSERT_TRUE(CopyWholeFile(Viewer() + "ORVCtrl1.dll", Viewer() + "ORVCtrl2.dll"));
    if (c.reinstall) {
      Payload(WiderEntries());
      ASSERT_EQ(Run().exitCode, 0u);
      std::vector<std::string> lines = RecordLines();
      for (const std::string& name : {Viewer() + "ORVCtrl2.dll", Engine() + "Extra02.dll"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), name), lines.end()) << name;
      }
    }
    SetupOutcome outcome = RunWith({"/uninstall", "/S"});
    EXPECT_EQ(outcome.exitCode, 0u);
    EXPECT_EQ(MachineState(), before);
  }
}

// The control installed under the last of its names (the seven before held by running browsers)
// is unregistered and removed, with a record and without one; with a record the seven files that
// were not the install's stay.
TEST_F(RecordTest, UninstallTakesTheControlUnderItsLastName) {
  for (bool recorded : {true, false}) {
    SCOPED_TRACE(recorded ? "with a record" : "without a record");
    RemoveTree(Viewer());
    ForgetControl();
    ASSERT_TRUE(CreateDirectoryA(Viewer().c_str(), nullptr));
    for (int n = 1; n <= 7; ++n) {
      std::string name = Viewer() + "ORVCtrl" + std::to_string(n) + ".dll";
      ASSERT_TRUE(CopyWholeFile(Fixture("old\\RenderGL.dll"), name));
      Hold(name);
    }
    Payload(StandardEntries());
    ASSERT_EQ(Run().exitCode, 0u);
    ASSERT_EQ(RegisteredControl(), Viewer() + "ORVCtrl8.dll");
    ReleaseHeld();
    if (!recorded) ForgetRecord();
    SetupOutcome outcome = RunWith({"/uninstall", "/S"});
    EXPECT_EQ(outcome.exitCode, 0u);
    EXPECT_EQ(RegisteredControl(), "");
    EXPECT_FALSE(Exists(Viewer() + "ORVCtrl8.dll"));
    EXPECT_EQ(Exists(Viewer() + "ORVCtrl1.dll"), recorded);
  }
}

// The profiles are the user's: a recorded file or folder that has since become a link (or lies
// below one) is left alone, and the folder it leads to keeps every file.
TEST_F(RecordTest, RecordedPathsThatBecameLinksAreLeftAlone) {
  const std::vector<std::string> cases = {"a.default\\extensions\\orvello@orvello.com\\plugins",
                                          "a.default\\extensions\\orvello@orvello.com", "a.default"};
  const std::string outside = m_temp / "outside\\";
  for (const std::string& swapped : cases) {
    SCOPED_TRACE(swapped);
    RemoveTree(Profiles());
    RemoveTree(outside);
    RemoveTree(m_temp / "aside\\");
    MakeProfile("a.default");
    Payload(StandardEntries());
    ASSERT_EQ(Run().exitCode, 0u);
    // The folder goes aside and a link to a folder of the same shape takes its name.
    ASSERT_TRUE(MoveFileA((Profiles() + swapped).c_str(), (m_temp / "aside").c_str()));
    std::vector<std::string> names;
    ListFiles(m_temp / "aside\\", "", names, true);
    ASSERT_TRUE(CreateDirectoryA(outside.c_str(), nullptr));
    for (const std::string& name : names) {
      if (name.back() == '\\') {
        ASSERT_TRUE(CreateDirectoryA((outside + name).c_str(), nullptr)) << name;
      } else {
        ASSERT_TRUE(WriteWholeFile(outside + name, "not the installer's\n")) << name;
      }
    }
    std::string link = Profiles() + swapped;
    if (!MakeFolderLink(link, outside.substr(0, outside.size() - 1))) GTEST_SKIP() << "this system makes no links here";

    SetupOutcome outcome = RunWith({"/uninstall", "/S", "/log=" + Log()});
    EXPECT_EQ(outcome.exitCode, 0u);
    EXPECT_TRUE(LogHas(LogText(), link + " is a link or junction"));
    std::vector<std::string> kept;
    ListFiles(outside, "", kept, true);
    EXPECT_EQ(Sorted(kept), Sorted(names));
    for (const std::string& name : names) {
      if (name.back() != '\\') {
        EXPECT_EQ(FileBytes(outside + name), "not the installer's\n") << name;
      }
    }
    for (const std::string& pending : PendingAtRestart()) {
      EXPECT_EQ(pending.find(m_appData), std::string::npos) << pending;
    }
    EXPECT_TRUE(RemoveLink(link));
  }
}

// What the uninstall cannot remove in a profile (a plug-in file another program holds, and so its
// folders) is left and logged, never left for the restart: the user could put a link at its path by
// then; the run fails and says so, and the entry keeps naming it for a second uninstall, with the
// copy of the installer it runs: the uninstall started from the list's entry (that copy) keeps it,
// and leaves nothing for the restart. After the restart a profile swapped for a link to another
// folder loses nothing.
TEST_F(RecordTest, WhatCannotBeRemovedInAProfileIsNeverLeftForTheRestart) {
  MakeProfile("a.default");
  Payload(StandardEntries());
  ASSERT_EQ(Run().exitCode, 0u);
  const std::string plugin = Profiles() + "a.default\\extensions\\orvello@orvello.com\\plugins\\npOrvello.dll";
  FileHolder holder;
  ASSERT_TRUE(holder.Open(plugin, GENERIC_READ, FILE_SHARE_READ)) << holder.Error();

  ASSERT_TRUE(MakeRunnable(Copy()));
  SetupOutcome outcome = RunWith({"/uninstall", "/S", "/log=" + Log()}, {}, Copy());
  EXPECT_EQ(outcome.exitCode, FailedExitCode());
  std::string log = LogText();
  EXPECT_TRUE(LogHas(log, plugin + " left in place (Windows error "));
  EXPECT_TRUE(LogHas(log, Copy() + " stays while the entry does"));
  EXPECT_TRUE(LogHas(log, "exit code -1"));
  EXPECT_EQ(PendingAtRestart(), std::vector<std::string>{});
  EXPECT_EQ(FileBytes(plugin), "the plug-in\n");
  EXPECT_FALSE(Exists(Engine()));
  // The entry stays and names what is left: once nothing holds it, a second uninstall from the
  // entry's copy finishes, the copy itself going at the restart.
  EXPECT_EQ(RecordLines(), Sorted({plugin, plugin.substr(0, plugin.rfind('\\') + 1),
                                   Profiles() + "a.default\\extensions\\orvello@orvello.com\\",
                                   Profiles() + "a.default\\extensions\\", Copy(), Viewer()}));
  holder.Release();
  EXPECT_EQ(RunWith({"/uninstall", "/S"}, {}, Copy()).exitCode, RestartExitCode());
  EXPECT_FALSE(Exists(Profiles() + "a.default\\extensions"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ORV2::kUninstallKey));
  EXPECT_TRUE(PendingHas(PendingAtRestart(), Copy()));
  Restart();
  EXPECT_FALSE(Exists(Viewer()));

  // The profile becomes a link to a folder that holds a file of the plug-in's name.
  const std::string outside = m_temp / "outside\\";
  const std::string inside = "extensions\\orvello@orvello.com\\plugins\\";
  ASSERT_TRUE(MoveFileA((Profiles() + "a.default").c_str(), (m_temp / "aside").c_str()));
  for (const std::string& folder : {outside, outside + "extensions\\", outside + "extensions\\orvello@orvello.com\\",
                                    outside + inside}) {
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  }
  ASSERT_TRUE(WriteWholeFile(outside + inside + "npOrvello.dll", "a system file\n"));
  if (!MakeFolderLink(Profiles() + "a.default", outside.substr(0, outside.size() - 1))) {
    GTEST_SKIP() << "this system makes no links here";
  }
  Restart();
  EXPECT_EQ(FileBytes(outside + inside + "npOrvello.dll"), "a system file\n");
  EXPECT_TRUE(RemoveLink(Profiles() + "a.default"));
}

}  // namespace
