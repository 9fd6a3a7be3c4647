// The log of a run that failed names the file and the cause, so that an administrator who reads
// the log of a machine they cannot see knows what to fix: the link and the folder where it lies,
// the trusted folder that is missing, Windows' error and its text for a file another program holds.
#include <string>
#include <vector>

#include "SetupFixture.h"
#include "common/FileHolder.h"
#include "common/Links.h"

using namespace ORV2Test;

namespace {

constexpr const char* kVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

TEST_F(ModesTest, TheLogNamesWhatFailedAndWhy) {
  const std::string outside = m_temp / "outside";
  ASSERT_TRUE(CreateDirectoryA(outside.c_str(), nullptr));
  // The machine's Program Files folder comes back however the test ends.
  struct ProgramFilesBack {
    std::string saved = RegistryText(HKEY_LOCAL_MACHINE, kVersionKey, "ProgramFilesDir");
    ~ProgramFilesBack() { RestoreRegistryText(HKEY_LOCAL_MACHINE, kVersionKey, "ProgramFilesDir", saved); }
  } programFiles;
  ASSERT_FALSE(programFiles.saved.empty());
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    uint32_t exitCode;
    std::vector<std::string> logged;
  };
  const std::vector<Case> cases = {
      {"a link on the driver path", {"/S"}, FailedExitCode(),
       {Engine() + " not written: " + Viewer() + "Engine01 is a link or junction (below the trusted folder "}},
      {"a missing Program Files folder", {"/S"}, FailedExitCode(),
       {"not written: the trusted folder " + (m_temp / "missing\\") + " is missing (Windows error "}},
      {"a driver another program holds open", {"/S"}, FailedExitCode(),
       {"driver " + Engine() + "ControlW32.dll cannot be moved aside (Windows error 32: "}},
      {"a driver held at uninstall", {"/uninstall", "/S"}, RestartExitCode(),
       {Engine() + "SoundW32.dll not removed now (Windows error "}},
      // The extraction's own cause: the file, the engine's words, Windows' error.
      {"a driver held that cannot be replaced", {"/S"}, FailedExitCode(),
       {"drivers not written to " + Engine() + " (result 1): " + Engine() +
        "RenderGL.dll: cannot be opened for writing (Windows error "}},
      // A link below the driver folder, met by the extraction: the folder that is the link.
      {"a link below the driver folder", {"/S"}, FailedExitCode(),
       {"drivers not written to " + Engine() + " (result 1): " + Engine() +
        "Extra\\Extra02.dll: lies below a link or junction in the destination, not extracted (" + Engine() +
        "Extra is a link or junction)"}},
      // A profile refusing the plug-in is passed over, and the log says which file and why.
      {"a file where a profile's add-on folder goes", {"/S"}, 0u,
       {"profile a.default\\ skipped: the plug-in could not be written to " + Profiles() +
        "a.default\\extensions\\ (result 1): " + Profiles() +
        "a.default\\extensions\\orvello@orvello.com\\plugins\\npOrvello.dll: its folder cannot be created"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetTheCaseBefore();
    DeleteFileA(Log().c_str());
    Payload(StandardEntries());
    const std::string name = c.name;
    FileHolder holder;
    bool linked = false;
    if (name == "a link on the driver path") {
      ASSERT_TRUE(CreateDirectoryA(Viewer().c_str(), nullptr));
      if (!MakeFolderLink(Viewer() + "Engine01", outside)) GTEST_SKIP() << "this system makes no links here";
      linked = true;
    } else if (name == "a missing Program Files folder") {
      DeleteRegistryValue(HKEY_LOCAL_MACHINE, "Software\\Orvello", "MainPath");
      ASSERT_TRUE(SetRegistryText(HKEY_LOCAL_MACHINE, kVersionKey, "ProgramFilesDir", m_temp / "missing\\"));
    } else if (name == "a driver held that cannot be replaced") {
      InstallOldDrivers();
      Hold(Engine() + "RenderGL.dll");
    } else if (name == "a link below the driver folder") {
      std::vector<std::pair<std::string, std::string>> entries = StandardEntries();
      entries.push_back({"Engine01\\Extra\\Extra02.dll", Fixture("new\\RenderGL.dll")});
      Payload(entries);
      InstallOldDrivers();
      if (!MakeFolderLink(Engine() + "Extra", outside)) GTEST_SKIP() << "this system makes no links here";
      linked = true;
    } else if (name == "a file where a profile's add-on folder goes") {
      MakeProfile("a.default");
      ASSERT_TRUE(CreateDirectoryA((Profiles() + "a.default\\extensions").c_str(), nullptr));
      ASSERT_TRUE(CopyWholeFile(Fixture("old\\RenderGL.dll"), Profiles() + "a.default\\extensions\\orvello@orvello.com"));
    } else if (name == "a driver another program holds open") {
      InstallOldDrivers();
      Hold(Engine() + "Kernel01.dll");
      ASSERT_TRUE(holder.Open(Engine() + "ControlW32.dll", GENERIC_READ, FILE_SHARE_READ)) << holder.Error();
    } else {
      ASSERT_EQ(Run().exitCode, 0u);
      Hold(Engine() + "SoundW32.dll");
    }
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("/log=" + Log());
    SetupOutcome outcome = RunWith(arguments);
    holder.Release();
    if (name == "a missing Program Files folder") {
      RestoreRegistryText(HKEY_LOCAL_MACHINE, kVersionKey, "ProgramFilesDir", programFiles.saved);
      ASSERT_TRUE(SetRegistryText(HKEY_LOCAL_MACHINE, "Software\\Orvello", "MainPath", Root()));
    }
    if (linked) {
      EXPECT_TRUE(RemoveLink(name == "a link on the driver path" ? Viewer() + "Engine01" : Engine() + "Extra"));
    }
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    std::string log = LogText();
    for (const std::string& text : c.logged) EXPECT_TRUE(LogHas(log, text));
  }
  // Nothing went through the link.
  EXPECT_EQ(FilesBelow(outside + "\\"), std::vector<std::string>{});
}

}  // namespace
