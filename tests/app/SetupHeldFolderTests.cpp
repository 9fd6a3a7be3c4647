// The installer end to end against what a standard user of the machine can do while it runs
// elevated: links and hard links at the log's name, renaming the running program, read handles
// that would break the driver set half-way.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "SetupFixture.h"
#include "common/FileHolder.h"
#include "common/Links.h"

#include "platform/FolderSecurity.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#endif

using namespace ORV2Test;

namespace {

// The log is written only into a plain file of its own: a hard link, a link to a file elsewhere,
// a dangling link and a folder at its name leave everything they lead to as it was, and the run
// goes on without a log (natively one line on standard error says so), its exit code unchanged.
TEST_F(ModesTest, TheLogIsWrittenOnlyIntoAPlainFileOfItsOwn) {
  Payload(StandardEntries());
  const std::string victim = m_temp / "victim.txt";
  const std::string missing = m_temp / "missing.txt";
  const std::string folder = m_temp / "a folder";
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  struct Case {
    const char* name;
    bool (*make)(const std::string& log, const std::string& victim, const std::string& missing);
  };
  const Case cases[] = {
      {"hard link", [](const std::string& log, const std::string& target, const std::string&) {
         return MakeHardLink(log, target);
       }},
      {"link to a file", [](const std::string& log, const std::string& target, const std::string&) {
         return MakeSymbolicLink(log, target, false);
       }},
      {"dangling link", [](const std::string& log, const std::string&, const std::string& gone) {
         return MakeSymbolicLink(log, gone, false);
       }},
  };
  std::vector<std::string> logs;
  for (const Case& c : cases) logs.push_back(m_temp / (std::string(c.name) + ".log"));
  logs.push_back(folder);
  for (std::size_t i = 0; i < logs.size(); ++i) {
    SCOPED_TRACE(logs[i]);
    ASSERT_TRUE(WriteWholeFile(victim, "the user's choice\n"));
    if (i < std::size(cases) && !cases[i].make(logs[i], victim, missing)) {
      // Wine makes no file links, and Windows only with the privilege.
      continue;
    }
#ifdef _WIN32
    SetupOutcome outcome = RunWith({"/S", "/log=" + logs[i]});
    EXPECT_EQ(outcome.exitCode, 0u);
    ExpectBoxes(outcome, {});
#else
    char host[4096];
    ASSERT_TRUE(ORV2::Platform::WindowsToHostPath((Setup() + InstallerFileName()).c_str(), host, sizeof host));
    ProgramRun run = RunProgram(host, {"/S", "/log=" + logs[i]});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(logs[i]), std::string::npos) << run.err;
#endif
    ExpectDrivers("new");
    EXPECT_EQ(FileBytes(victim), "the user's choice\n");
    EXPECT_FALSE(Exists(missing));
    DeleteFileA(logs[i].c_str());
  }
  EXPECT_EQ(FilesBelow(folder + "\\"), std::vector<std::string>{});
}

// The running program's file is held from the start: while the installer waits at a box, the
// user can neither rename it nor put another program at its name, and the copy in the viewer
// folder is the program that ran. The drivers meanwhile: a user's read handle on Kernel01.dll
// (sharing deletes) marks them in use, another on ControlW32.dll (sharing nothing but reading)
// keeps that one from moving, so none is moved aside and the driver box asks; once that handle
// goes, Retry moves the set aside and installs.
TEST_F(ModesTest, TheProgramIsHeldAndCopiedFromItselfWhileTheDriversWaitTogether) {
  InstallOldDrivers();
  Payload(StandardEntries());
  FileHolder marker;
  ASSERT_TRUE(marker.Open(Engine() + "Kernel01.dll", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE))
      << marker.Error();
  FileHolder reader;
  ASSERT_TRUE(reader.Open(Engine() + "ControlW32.dll", GENERIC_READ, FILE_SHARE_READ)) << reader.Error();

  const std::string program = Setup() + InstallerFileName();
  const std::string renamed = Setup() + "renamed.exe";
  std::string gate = m_temp / "asking";
  MessageBoxAnswerer answerer({HeldAnswer("retry", gate)});
  ASSERT_TRUE(answerer.Ok());
  SetupOutcome outcome;
  std::thread run([&] { outcome = RunInstaller(program, {}, Work(), {}, answerer); });
  bool asking = WaitForHeldBox(gate);
  if (asking) {
    // Nothing was moved aside, and nothing waits for the restart.
    for (const char* driver : kDrivers) {
      EXPECT_TRUE(SameFile(Engine() + driver + ".dll", Fixture(std::string("old\\") + driver + ".dll"))) << driver;
      EXPECT_FALSE(Exists(Engine() + driver + ".old")) << driver;
    }
    EXPECT_EQ(PendingAtRestart(), std::vector<std::string>{});
    EXPECT_FALSE(MoveFileA(program.c_str(), renamed.c_str())) << "the running program was renamed";
    EXPECT_FALSE(MoveFileExA(Fixture("old\\RenderGL.dll").c_str(), program.c_str(), MOVEFILE_REPLACE_EXISTING))
        << "the running program was replaced";
    reader.Release();
    DeleteFileA(gate.c_str());
  }
  run.join();
  ASSERT_TRUE(asking) << "the driver box never showed";
  EXPECT_EQ(outcome.exitCode, 0u);
  ExpectBoxes(outcome, {kDriverBox});
  ExpectDrivers("new");
  EXPECT_TRUE(SameFile(Engine() + "Kernel01.old", Fixture("old\\Kernel01.dll")));
  EXPECT_TRUE(SameFile(Copy(), BuiltInstaller()));
  EXPECT_TRUE(SameFile(program, BuiltInstaller()));
}

// The same read handles with Cancel, or with /S, which takes it: the run ends with -1 and the old
// drivers stay whole at their names, with nothing moved aside and nothing left for the restart to
// remove, before and after it.
TEST_F(ModesTest, DriversThatCannotAllMoveStayWholeWhenTheRunEnds) {
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "/S" : "Cancel");
    InstallOldDrivers();
    Payload(StandardEntries());
    FileHolder marker;
    ASSERT_TRUE(marker.Open(Engine() + "Kernel01.dll", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE))
        << marker.Error();
    FileHolder reader;
    ASSERT_TRUE(reader.Open(Engine() + "ControlW32.dll", GENERIC_READ, FILE_SHARE_READ)) << reader.Error();
    SetupOutcome outcome = silent ? RunWith({"/S"}) : RunWith({}, {"cancel"});
    EXPECT_EQ(outcome.exitCode, FailedExitCode());
    ExpectBoxes(outcome, silent ? std::vector<SeenBox>{} : std::vector<SeenBox>{kDriverBox});
    std::vector<std::string> pending = PendingAtRestart();
    marker.Release();
    reader.Release();
    Restart();
    ExpectDrivers("old");
    for (const char* driver : kDrivers) {
      EXPECT_FALSE(Exists(Engine() + driver + ".old")) << driver;
      EXPECT_FALSE(PendingHas(pending, Engine() + driver + ".dll")) << driver;
      EXPECT_FALSE(PendingHas(pending, Engine() + driver + ".old")) << driver;
    }
    ForgetPendingAtRestart();
  }
}

// A viewer holds the drivers, so the set is moved aside; the extraction then fails after the moves
// (a file stands where a driver's folder must be made): the drivers moved aside go back to their
// names, so the run leaves the old set whole, nothing moved aside and nothing for the restart.
TEST_F(ModesTest, DriversMovedAsideGoBackWhenTheExtractionFails) {
  InstallOldDrivers();
  std::vector<std::pair<std::string, std::string>> entries = StandardEntries();
  entries.push_back({"Engine01\\Extra\\Extra02.dll", Fixture("new\\RenderGL.dll")});
  Payload(entries);
  ASSERT_TRUE(CopyWholeFile(Fixture("old\\RenderGL.dll"), Engine() + "Extra"));
  Hold(Engine() + "Kernel01.dll");
  SetupOutcome outcome = RunWith({"/S", "/log=" + Log()});
  EXPECT_EQ(outcome.exitCode, FailedExitCode());
  std::vector<std::string> pending = PendingAtRestart();
  ReleaseHeld();
  ExpectDrivers("old");
  const std::string log = LogText();
  for (const char* driver : kDrivers) {
    EXPECT_FALSE(Exists(Engine() + driver + ".old")) << driver;
    EXPECT_FALSE(PendingHas(pending, Engine() + driver + ".old")) << driver;
    EXPECT_TRUE(LogHas(log, std::string("driver ") + Engine() + driver + ".dll moved aside to ")) << driver;
    EXPECT_TRUE(LogHas(log, std::string("driver ") + Engine() + driver + ".dll put back")) << driver;
  }
  EXPECT_TRUE(LogHas(log, "drivers not written to " + Engine() + " (result 1): " + Engine() +
                              "Extra\\Extra02.dll: its folder cannot be created"));
}

}  // namespace

namespace {

const SeenBox kGeckoBox{ORV2::SetupText::Caption, ORV2::SetupText::GeckoFailed, "", {"abort", "retry", "ignore"}, ""};

// A plug-in entry damaged in the payload fails the plug-in step with its box (Abort ends the run
// with -1, Ignore with 0), where every profile's refusal was once passed over as a success. A
// profile that refuses the plug-in itself (a user holds its file) is still passed over silently.
TEST_F(ModesTest, ADamagedPlugInEntryFailsItsStepWhereARefusingProfileIsPassedOver) {
  MakeProfile("a.default");
  const std::string plugin = Profiles() + "a.default\\extensions\\orvello@orvello.com\\plugins\\npOrvello.dll";
  // The profile refuses: its plug-in file is held by a reader that shares nothing else.
  Payload(StandardEntries());
  ASSERT_TRUE(Run().exitCode == 0u);
  ASSERT_TRUE(WriteWholeFile(plugin, "the user's own\n"));
  {
    FileHolder reader;
    ASSERT_TRUE(reader.Open(plugin, GENERIC_READ, FILE_SHARE_READ)) << reader.Error();
    SetupOutcome refused = Run({"abort"});
    EXPECT_EQ(refused.exitCode, 0u);
    ExpectBoxes(refused, {});
  }
  EXPECT_EQ(FileBytes(plugin), "the user's own\n");
  RemoveTree(Profiles() + "a.default\\extensions\\");

  // The payload's last frame (install.rdf, a plug-in entry) loses its checksum.
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(Setup() + ORV2::SetupText::PayloadName, bytes));
  bytes.back() = static_cast<char>(bytes.back() ^ 0x5A);
  ASSERT_TRUE(WriteWholeFile(Setup() + ORV2::SetupText::PayloadName, bytes));
  struct Case {
    const char* answer;
    uint32_t exitCode;
  };
  for (const Case& c : {Case{"abort", FailedExitCode()}, Case{"ignore", 0u}}) {
    SCOPED_TRACE(c.answer);
    SetupOutcome outcome = Run({c.answer});
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    ExpectBoxes(outcome, {kGeckoBox});
    ExpectDrivers("new");
  }
}

// The copy of the program is not written through a link at its own name: a link there (to a
// folder the user chose) stays a link, nothing lands where it leads, and the log says why there
// is no copy.
TEST_F(ModesTest, NoCopyOfTheProgramThroughALinkAtItsName) {
  Payload(StandardEntries());
  std::string outside = m_temp / "outside";
  ASSERT_TRUE(CreateDirectoryA(outside.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(Viewer().c_str(), nullptr));
  if (!MakeFolderLink(Copy(), outside)) GTEST_SKIP() << "no links here";
  SetupOutcome outcome = RunWith({"/log=" + Log()});
  EXPECT_EQ(outcome.exitCode, 0u);
  ExpectBoxes(outcome, {});
  ExpectDrivers("new");
  EXPECT_NE(GetFileAttributesA(Copy().c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u) << "the link was replaced";
  EXPECT_EQ(FilesBelow(outside + "\\"), std::vector<std::string>{});
  EXPECT_TRUE(LogHas(LogText(), Copy() + " is a link: the installer is not copied there"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ORV2::kUninstallKey));
  EXPECT_TRUE(RemoveLink(Copy()));
}

// A user's handle on the installer's file that could rename or delete it (opened for deleting,
// sharing everything) keeps the run from holding its own file: it still installs, but copies
// nothing it cannot vouch for and enters nothing in the list of installed programs.
TEST_F(ModesTest, NoCopyOfAProgramFileItCannotHold) {
  Payload(StandardEntries());
  FileHolder user;
  ASSERT_TRUE(user.Open(Setup() + InstallerFileName(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
      << user.Error();
  SetupOutcome outcome = RunWith({"/S", "/log=" + Log()});
  EXPECT_EQ(outcome.exitCode, 0u);
  ExpectBoxes(outcome, {});
  ExpectDrivers("new");
  EXPECT_FALSE(Exists(Copy()));
  const std::string log = LogText();
  // A sharing violation: the user's handle, named as such.
  EXPECT_TRUE(LogHas(log, "could not be held (Windows error 32: ")) << log;
  EXPECT_TRUE(LogHas(log, "it is not copied")) << log;
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ORV2::kUninstallKey));
}

}  // namespace

namespace {

// A root outside Program Files that the installer makes gets an access list of its own (natively:
// others read and enter, nothing more); one whose folder another user made first (natively, a
// folder another host user owns; Wine gives every file the one Wine user, so only the first part
// shows there) is refused before any step: the general error, -1, nothing written.
TEST_F(InstallerTest, ARootOutsideProgramFilesIsTheAdministrators) {
  Payload(StandardEntries());
  const std::string made = m_temp / "made\\deeper\\";
  ASSERT_TRUE(SetRegistryText(HKEY_LOCAL_MACHINE, "Software\\Orvello", "MainPath", made));
  SetupOutcome outcome = Run();
  EXPECT_EQ(outcome.exitCode, 0u);
  ExpectBoxes(outcome, {});
  EXPECT_TRUE(SameFile(made + "Viewer\\Engine01\\Kernel01.dll", Fixture("new\\Kernel01.dll")));
  for (const std::string& folder : {m_temp / "made", m_temp / "made\\deeper"}) {
    EXPECT_EQ(ORV2::Platform::GetFolderOwner(folder.c_str()), ORV2::Platform::FolderOwner::Administrators) << folder;
#ifndef _WIN32
    char host[4096];
    ASSERT_TRUE(ORV2::Platform::WindowsToHostPath(folder.c_str(), host, sizeof host));
    struct stat info;
    ASSERT_EQ(stat(host, &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u) << folder;
#endif
  }
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, ORV2::kUninstallKey);
  ForgetControl();

#ifndef _WIN32
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can give a folder to another user";
  const std::string theirs = m_temp / "theirs\\";
  ASSERT_TRUE(CreateDirectoryA(theirs.c_str(), nullptr));
  char host[4096];
  ASSERT_TRUE(ORV2::Platform::WindowsToHostPath(theirs.c_str(), host, sizeof host));
  ASSERT_EQ(chown(host, 4321, 4321), 0);
  for (const std::string& root : {theirs, theirs + "Orvello\\"}) {
    SCOPED_TRACE(root);
    ASSERT_TRUE(SetRegistryText(HKEY_LOCAL_MACHINE, "Software\\Orvello", "MainPath", root));
    SetupOutcome refused = Run({"retry"});
    EXPECT_EQ(refused.exitCode, FailedExitCode());
    ExpectBoxes(refused, {kGeneralError});
    EXPECT_EQ(FilesBelow(theirs), std::vector<std::string>{});
    EXPECT_EQ(RegisteredControl(), "");
  }
#endif
}

}  // namespace

namespace {

// A root that fits a Windows path by itself but not with the longest name the steps write below
// it (a driver's side name) is refused like any root that is too long: the general error, -1,
// nothing written.
TEST_F(InstallerTest, ARootTooLongForWhatLiesBelowItIsRefused) {
  Payload(StandardEntries());
  std::string root = m_temp / "long\\";
  ASSERT_LT(root.size(), 200u) << "the test folder's path is too long for this test";
  root += std::string(MAX_PATH - 30 - root.size() - 1, 'n') + "\\";
  ASSERT_EQ(root.size(), static_cast<std::size_t>(MAX_PATH - 30));
  ASSERT_TRUE(SetRegistryText(HKEY_LOCAL_MACHINE, "Software\\Orvello", "MainPath", root));
  SetupOutcome outcome = Run({"retry"});
  EXPECT_EQ(outcome.exitCode, FailedExitCode());
  ExpectBoxes(outcome, {kGeneralError});
  EXPECT_FALSE(Exists(m_temp / "long"));
  EXPECT_EQ(RegisteredControl(), "");
}

}  // namespace
