// The installer end to end against what another program of the user could do: links on its way,
// roots it must refuse, payloads other than its own, planted libraries, and its temporary folder.
#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "SetupFixture.h"
#include "common/HostPaths.h"
#include "common/Links.h"
#include "kinds/Kinds.h"

#ifndef _WIN32
#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#endif

using namespace ORV2Test;

namespace {

// A link (a junction on Windows) anywhere on the way to what the installer writes: on the plug-in's
// way it passes the profile over (or every profile, for the profiles folder) silently; on the
// drivers' way it fails the driver step, whose box asks. Nothing lands in the link's target.
TEST_F(InstallerTest, LinksOnTheWayAreNotWrittenThrough) {
  struct Case {
    const char* name;
    bool belowRoot;        // the link lies below the install root, else below the application data
    const char* link;      // where the link is put
    bool workProfile;      // whether b.work still gets the plug-in
  };
  const Case cases[] = {
      {"Profiles", false, "Mozilla\\Firefox\\Profiles", false},
      {"profile", false, "Mozilla\\Firefox\\Profiles\\a.default", true},
      {"extensions", false, "Mozilla\\Firefox\\Profiles\\a.default\\extensions", true},
      {"add-on folder", false, "Mozilla\\Firefox\\Profiles\\a.default\\extensions\\orvello@orvello.com", true},
      {"plugins", false, "Mozilla\\Firefox\\Profiles\\a.default\\extensions\\orvello@orvello.com\\plugins", true},
      {"Viewer", true, "Viewer", false},
      {"Engine01", true, "Viewer\\Engine01", false},
  };
  Payload(StandardEntries());
  std::string outside = m_temp / "outside\\";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveTree(m_appData + "Mozilla\\");
    RemoveTree(Root());
    ASSERT_TRUE(CreateDirectoryA(Root().c_str(), nullptr));
    RemoveTree(outside);
    ASSERT_TRUE(CreateDirectoryA(outside.c_str(), nullptr));
    // What a linked profiles folder would offer as a profile.
    ASSERT_TRUE(CreateDirectoryA((outside + "x.default").c_str(), nullptr));
    MakeProfile("a.default");
    MakeProfile("b.work");
    ForgetControl();
    std::string link = (c.belowRoot ? Root() : m_appData) + c.link;
    // Every folder above the link is a real one.
    for (std::size_t at = link.find('\\', (c.belowRoot ? Root() : m_appData).size()); at != std::string::npos;
         at = link.find('\\', at + 1)) {
      std::string above = link.substr(0, at);
      if (!Exists(above)) {
        ASSERT_TRUE(CreateDirectoryA(above.c_str(), nullptr)) << above;
      }
    }
    if (Exists(link)) RemoveTree(link + "\\");
    if (!MakeFolderLink(link, outside.substr(0, outside.size() - 1))) GTEST_SKIP() << "no links here";

    SetupOutcome outcome = Run({"cancel"});
    EXPECT_EQ(FilesBelow(outside), std::vector<std::string>{}) << "written through the link";
    EXPECT_EQ(NamesIn(outside), std::vector<std::string>{"x.default"});
    if (c.belowRoot) {
      EXPECT_EQ(outcome.exitCode, FailedExitCode());
      ExpectBoxes(outcome, {kDriverBox});
      EXPECT_EQ(RegisteredControl(), "");
      ExpectPlugin("b.work", false);
    } else {
      EXPECT_EQ(outcome.exitCode, 0u);
      ExpectBoxes(outcome, {});
      ExpectDrivers("new");
      EXPECT_EQ(RegisteredControl(), Viewer() + "ORVCtrl1.dll");
      ExpectPlugin("b.work", c.workProfile);
    }
    EXPECT_TRUE(RemoveLink(link));
  }
}

// Registry values that a registry read hands back as they are: saved, set or deleted, and put
// back when the test ends.
class SavedRegistryText {
 public:
  SavedRegistryText(HKEY root, std::string key, const char* name)
      : m_root(root), m_key(std::move(key)), m_name(name), m_saved(RegistryText(root, m_key, name)) {}
  ~SavedRegistryText() { RestoreRegistryText(m_root, m_key, m_name, m_saved); }
  SavedRegistryText(const SavedRegistryText&) = delete;
  SavedRegistryText& operator=(const SavedRegistryText&) = delete;
  // Empty: no value.
  void Set(const std::string& text) { RestoreRegistryText(m_root, m_key, m_name, text); }

 private:
  HKEY m_root;
  std::string m_key;
  const char* m_name;
  std::string m_saved;
};

constexpr const char* kVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

// A root that is no local drive path named in full, or names a file, and a Program Files folder
// recorded empty or relative, are refused before any step: the general error, exit -1, nothing
// written anywhere.
TEST_F(InstallerTest, RefusedRootsWriteNothing) {
  Payload(StandardEntries());
  MakeProfile("a.default");
  ASSERT_TRUE(WriteWholeFile(m_temp / "afile", "a file\n"));
  SavedRegistryText programFiles(HKEY_LOCAL_MACHINE, kVersionKey, "ProgramFilesDir");
  std::string slashed = Root();
  std::replace(slashed.begin() + 3, slashed.end(), '\\', '/');
  struct Case {
    const char* name;
    std::string mainPath;      // empty: none recorded
    std::string programFiles;  // used when no root is recorded
  };
  const std::vector<Case> cases = {
      {"relative", "Apps\\", ""},
      {"drive-relative", "C:Apps\\", ""},
      {"forward slashes", slashed, ""},
      {"UNC", "\\\\server\\share\\", ""},
      {"long-path form", "\\\\?\\" + Root(), ""},
      {"dots", Root() + "..\\root\\", ""},
      {"doubled backslash", Root() + "\\", ""},
      {"stream name", Root() + "x:y\\", ""},
      {"too long", Root() + std::string(250, 'n') + "\\", ""},
      {"a file", m_temp / "afile\\", ""},
      {"Program Files empty", "", "="},
      {"Program Files relative", "", "Program Files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRegistryText(HKEY_LOCAL_MACHINE, "Software\\Orvello", "MainPath", c.mainPath);
    if (c.mainPath.empty()) DeleteRegistryValue(HKEY_LOCAL_MACHINE, "Software\\Orvello", "MainPath");
    if (!c.programFiles.empty()) {
      ASSERT_TRUE(SetRegistryText(HKEY_LOCAL_MACHINE, kVersionKey, "ProgramFilesDir",
                                  c.programFiles == "=" ? std::string() : c.programFiles));
    }
    SetupOutcome outcome = Run({"retry", "retry"});
    EXPECT_EQ(outcome.exitCode, FailedExitCode());
    ExpectBoxes(outcome, {kGeneralError});
    EXPECT_EQ(FilesBelow(Root()), std::vector<std::string>{});
    EXPECT_EQ(FilesBelow(Work()), std::vector<std::string>{});
    EXPECT_EQ(RegisteredControl(), "");
    ExpectPlugin("a.default", false);
    programFiles.Set(RegistryText(HKEY_LOCAL_MACHINE, kVersionKey, "ProgramFilesDir"));
  }
}

// Without a recorded root the default one below the Program Files folder is taken, and the trust
// starts there: a link at the product's folder fails the driver step.
TEST_F(InstallerTest, DefaultRootBelowProgramFiles) {
  Payload(StandardEntries());
  SavedRegistryText programFiles(HKEY_LOCAL_MACHINE, kVersionKey, "ProgramFilesDir");
  std::string folder = m_temp / "pf";
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  programFiles.Set(folder);
  DeleteRegistryValue(HKEY_LOCAL_MACHINE, "Software\\Orvello", "MainPath");
  SetupOutcome outcome = Run();
  EXPECT_EQ(outcome.exitCode, 0u);
  ExpectBoxes(outcome, {});
  std::string viewer = folder + "\\Orvello\\Viewer\\";
  EXPECT_TRUE(SameFile(viewer + "Engine01\\Kernel01.dll", Fixture("new\\Kernel01.dll")));
  EXPECT_EQ(RegisteredControl(), viewer + "ORVCtrl1.dll");

  RemoveTree(folder + "\\Orvello\\");
  std::string outside = m_temp / "outside";
  ASSERT_TRUE(CreateDirectoryA(outside.c_str(), nullptr));
  if (!MakeFolderLink(folder + "\\Orvello", outside)) GTEST_SKIP() << "no links here";
  SetupOutcome linked = Run({"cancel"});
  EXPECT_EQ(linked.exitCode, FailedExitCode());
  ExpectBoxes(linked, {kDriverBox});
  EXPECT_EQ(FilesBelow(outside + "\\"), std::vector<std::string>{});
  EXPECT_TRUE(RemoveLink(folder + "\\Orvello"));
}

// The installer bound to its payload (built with the digest of fixtures/bound/RuntimeW32.DAT).
class BoundInstallerTest : public InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    if (HasFatalFailure()) return;
    // In place of the unbound program copied there.
    ASSERT_TRUE(DeleteFileA((Setup() + InstallerFileName()).c_str()));
    ASSERT_TRUE(CopyProgram(BuiltBoundInstaller(), Setup() + InstallerFileName())) << BuiltBoundInstaller();
    ASSERT_TRUE(ReadWholeFile(Fixture("bound\\") + ORV2::SetupText::PayloadName, m_bound));
    ASSERT_GT(m_bound.size(), 64u);
  }

  std::string PayloadPath() const { return Setup() + ORV2::SetupText::PayloadName; }

  std::string m_bound;
};

TEST_F(BoundInstallerTest, ItsOwnPayloadInstalls) {
  ASSERT_TRUE(WriteWholeFile(PayloadPath(), m_bound));
  SetupOutcome outcome = Run();
  ExpectWholeInstall(outcome);
}

// Any other payload is the general error before anything is written, valid archive or not.
TEST_F(BoundInstallerTest, OtherPayloadsAreRefused) {
  Payload(StandardEntries());
  std::string other;
  ASSERT_TRUE(ReadWholeFile(PayloadPath(), other));
  ASSERT_NE(other, m_bound);
  std::string oneByte = m_bound;
  oneByte[oneByte.size() / 2] = static_cast<char>(oneByte[oneByte.size() / 2] ^ 0x01);
  std::string longer = m_bound + '\0';
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {{"one byte changed", oneByte}, {"another valid payload", other},
                                   {"one byte appended", longer}, {"empty", ""}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteWholeFile(PayloadPath(), c.bytes));
    std::string profile = "p" + std::to_string(i);
    MakeProfile(profile);
    SetupOutcome outcome = Run({"retry"});
    EXPECT_EQ(outcome.exitCode, FailedExitCode());
    ExpectBoxes(outcome, {kGeneralError});
    EXPECT_FALSE(Exists(Viewer()));
    EXPECT_EQ(RegisteredControl(), "");
    ExpectPlugin(profile, false);
  }
}

// The payload swapped while the bound program waits at a retry dialog: it holds the file it checked,
// so no swap takes, neither writing it, deleting it, renaming it nor moving another payload over it.
// Where the system lets the whole folder be moved aside (Wine and Linux do) and another payload put
// in its place, the program still reads what it checked: it installs its own payload and nothing of
// the other.
TEST_F(BoundInstallerTest, PayloadSwappedWhileAskingIsNotInstalled) {
  // The other payload: the old drivers under the new ones' names.
  std::vector<std::pair<std::string, std::string>> entries = StandardEntries();
  for (std::size_t i = 0; i < std::size(kDrivers); ++i) entries[i].second = Fixture("old\\") + kDrivers[i] + ".dll";
  Payload(entries);
  std::string other;
  ASSERT_TRUE(ReadWholeFile(PayloadPath(), other));
  std::string otherPath = m_temp / "other.dat";
  ASSERT_TRUE(WriteWholeFile(otherPath, other));
  ASSERT_TRUE(WriteWholeFile(PayloadPath(), m_bound));
  // The driver dialog shows: the marker is held and a user's reader keeps a driver from moving.
  BlockDriverMoves();

  std::string gate = m_temp / "asking";
  MessageBoxAnswerer answerer({HeldAnswer("retry", gate)});
  ASSERT_TRUE(answerer.Ok());
  SetupOutcome outcome;
  std::thread run([&] { outcome = RunInstaller(Setup() + InstallerFileName(), Work(), {}, answerer); });
  bool asking = WaitForHeldBox(gate);
  if (asking) {
    HANDLE writer = CreateFileA(PayloadPath().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "opened for writing";
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_FALSE(DeleteFileA(PayloadPath().c_str())) << "deleted";
    EXPECT_FALSE(MoveFileExA(otherPath.c_str(), PayloadPath().c_str(), MOVEFILE_REPLACE_EXISTING)) << "replaced";
    EXPECT_FALSE(MoveFileA(PayloadPath().c_str(), (m_temp / "aside.dat").c_str())) << "renamed";
    EXPECT_EQ(FileBytes(PayloadPath()), m_bound);
    std::string setup = Setup();
    setup.pop_back();
    if (MoveFileA(setup.c_str(), (m_temp / "setup-aside").c_str())) {
      EXPECT_TRUE(CreateDirectoryA(setup.c_str(), nullptr));
      EXPECT_TRUE(WriteWholeFile(PayloadPath(), other));
    }
    ReleaseReaders();
    EXPECT_TRUE(DeleteFileA(gate.c_str()));
  }
  run.join();
  ASSERT_TRUE(asking) << "the driver dialog never showed";
  EXPECT_TRUE(outcome.started && outcome.finished) << outcome.detail;
  EXPECT_EQ(outcome.exitCode, 0u);
  ExpectBoxes(outcome, {kDriverBox});
  ExpectDrivers("new");
  EXPECT_EQ(RegisteredControl(), Viewer() + "ORVCtrl1.dll");
}

#ifdef _WIN32

// The libraries planted beside the installer and in its current folder (fixtures/planted).
std::vector<std::string> PlantedLibraries(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((folder + "*.dll").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back(entry.cFileName);
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  return names;
}

// A downloads folder full of libraries named as system ones, preferred over the system's own
// (WINEDLLOVERRIDES, as Windows would take a library from the program's folder): the installer
// loads none of them, neither through a run that shows a box nor through a whole install.
TEST_F(InstallerTest, PlantedLibrariesNeverLoad) {
  std::string planted = Fixture("planted\\");
  std::vector<std::string> names = PlantedLibraries(planted);
  ASSERT_GE(names.size(), 10u);
  std::string marks = m_temp / "marks";
  ASSERT_TRUE(CreateDirectoryA(marks.c_str(), nullptr));
  for (const std::string& name : names) {
    ASSERT_TRUE(CopyWholeFile(planted + name, Setup() + name)) << name;
    ASSERT_TRUE(CopyWholeFile(planted + name, Work() + name)) << name;
  }
  // Under Wine the preference has to come with the test program's own start (see CMakeLists.txt).
  if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr) {
    char given[4096] = {};
    GetEnvironmentVariableA("WINEDLLOVERRIDES", given, sizeof given);
    for (const std::string& name : names) {
      if (std::string(given).find(name.substr(0, name.size() - 4)) == std::string::npos) {
        GTEST_SKIP() << "Wine does not prefer a planted " << name << ": run through ctest, which sets WINEDLLOVERRIDES";
      }
    }
  }
  std::vector<std::pair<std::string, std::string>> environment = {{"ORV_PLANT_MARKS", marks}};

  // The mark works: a planted library that is loaded says so (under a name no system library has).
  ASSERT_TRUE(CopyWholeFile((planted + names[0]), (m_temp / "probe.dll")));
  ASSERT_TRUE(SetEnvironmentVariableA("ORV_PLANT_MARKS", marks.c_str()));
  HMODULE probe = LoadLibraryA((m_temp / "probe.dll").c_str());
  SetEnvironmentVariableA("ORV_PLANT_MARKS", nullptr);
  ASSERT_NE(probe, nullptr);
  FreeLibrary(probe);
  ASSERT_EQ(FilesBelow(marks + "\\"), std::vector<std::string>{"probe.dll"});
  ASSERT_TRUE(DeleteFileA((marks + "\\probe.dll").c_str()));

  SetupOutcome error = Run({}, environment);
  EXPECT_EQ(error.exitCode, FailedExitCode());
  ExpectBoxes(error, {kGeneralError});

  Payload(StandardEntries());
  MakeProfile("a.default");
  SetupOutcome install = Run({}, environment);
  EXPECT_EQ(install.exitCode, 0u);
  ExpectBoxes(install, {});
  EXPECT_EQ(RegisteredControl(), Viewer() + "ORVCtrl1.dll");

  EXPECT_EQ(FilesBelow(marks + "\\"), std::vector<std::string>{}) << "planted libraries were loaded";
}

#endif

#if !defined(_WIN32) && __has_include("BoundPayload.h")
#include "BoundPayload.h"

// Only the whole digest binds: its prefixes and the digest with more after it are refused before
// any step runs; the whole digest (in capitals too) installs.
TEST_F(InstallerTest, OnlyTheWholeDigestBinds) {
  const std::string digest = ORV2_BOUND_PAYLOAD_SHA256;
  ASSERT_EQ(digest.size(), 64u);
  std::string capitals = digest;
  for (char& c : capitals) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string bound;
    ORV2::Result result;
  };
  const Case cases[] = {
      {digest.substr(0, 63), ORV2::ResultFailed}, {digest.substr(0, 32), ORV2::ResultFailed},
      {digest.substr(0, 1), ORV2::ResultFailed},  {digest + "0", ORV2::ResultFailed},
      {capitals, ORV2::ResultOk},                 {digest, ORV2::ResultOk},
  };
  const std::string payload = Fixture("bound\\") + ORV2::SetupText::PayloadName;
  ORV2::StopCore();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bound);
    RemoveTree(Root());
    ASSERT_TRUE(CreateDirectoryA(Root().c_str(), nullptr));
    ForgetControl();
    MessageBoxAnswerer answerer({});
    ASSERT_TRUE(answerer.Ok());
    ORV2::Core* started = ORV2::StartUp(nullptr, "", 1);
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(ORV2::RunInstall(payload.c_str(), c.bound.c_str()), c.result);
    ORV2::StopCore();
    answerer.Stop();
    EXPECT_EQ(TextsOf(answerer.Seen()), std::vector<std::string>{});
    // A refused payload wrote nothing; the bound one installed its control.
    EXPECT_EQ(Exists(Viewer() + "ORVCtrl1.dll"), c.result == ORV2::ResultOk);
  }
  core = ORV2::StartCore();
  ASSERT_NE(core, nullptr);
}
#endif

// The names of the run folders ("ORV...") in the system's temporary folder.
std::vector<std::string> RunFoldersIn(const std::string& temp) {
  std::vector<std::string> names;
  for (const std::string& name : NamesIn(temp)) {
    if (name.compare(0, 3, "ORV") == 0) names.push_back(name);
  }
  return names;
}

#ifndef _WIN32
// Renames a folder aside and puts a link to target at its name (host paths), with the host's own
// calls (no sharing rule of the platform layer stops them), as another user's program would. Empty
// when done, else what failed.
std::string SwapForLink(const std::string& folder, const std::string& aside, const std::string& target) {
  if (std::rename(folder.c_str(), aside.c_str()) != 0) return "rename: " + std::to_string(errno);
  if (symlink(target.c_str(), folder.c_str()) != 0) return "link: " + std::to_string(errno);
  return std::string();
}
#endif

// While the installer waits at its driver box, another program of the user tries to rename the
// installer's temporary folder and to put a link to a folder the user may not change at its name
// (natively also the moment the folder appears). The rename is refused while the installer holds
// the folder; natively, where nothing stops the host's own rename, the installer's teardown finds
// the link and leaves it alone: the link's target keeps every file.
TEST_F(InstallerTest, TheTemporaryFolderCannotBeSwappedForALink) {
  enum class When { AtTheBox, AsItAppears };
  struct Case {
    const char* what;
    When when;
  };
  std::vector<Case> cases = {{"at the box", When::AtTheBox}};
#ifndef _WIN32
  cases.push_back({"as it appears", When::AsItAppears});
#endif
  char tempPath[MAX_PATH + 1] = {};
  ASSERT_GT(GetTempPathA(MAX_PATH, tempPath), 0u);
  const std::string temp = tempPath;
  const std::string system = m_temp / "system\\";
  ASSERT_TRUE(CreateDirectoryA(system.c_str(), nullptr));
  const std::vector<std::string> systemFiles = {"config.ini", "kernel.dll"};
  for (const std::string& name : systemFiles) ASSERT_TRUE(WriteWholeFile(system + name, name));
  Payload(StandardEntries());

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The driver box shows: the marker is held and a user's reader keeps a driver from moving.
    ReleaseHeld();
    if (Exists(Root())) {
      ASSERT_TRUE(RemoveTree(Root()));
    }
    ASSERT_TRUE(CreateDirectoryA(Root().c_str(), nullptr));
    BlockDriverMoves();
    const std::vector<std::string> before = RunFoldersIn(temp);
    auto isNew = [&](const std::string& name) { return std::find(before.begin(), before.end(), name) == before.end(); };
    const std::string aside = m_temp / "aside";
    std::string swapped;  // the folder put aside, as the installer named it
    std::string failure;  // why the swap could not be made

#ifndef _WIN32
    // The watcher swaps the first new run folder as soon as it sees it. It makes host calls only:
    // every path is mapped here, as the platform layer is this thread's. It wakes on each change
    // in the temporary folder, and once told that the box shows it looks once more before it ends:
    // the folder is there at the latest while the installer waits at the box, so however late the
    // watcher runs under load, the swap is made before the box is let go.
    std::atomic<bool> stop{false};
    std::thread watcher;
    const std::string hostTemp = HostPath(temp) + "/";
    const std::string hostAside = HostPath(aside);
    const std::string hostSystem = HostPath(system);
    if (c.when == When::AsItAppears) {
      const int changes = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
      ASSERT_GE(changes, 0) << errno;
      ASSERT_GE(inotify_add_watch(changes, hostTemp.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR), 0) << errno;
      watcher = std::thread([&, changes] {
        for (;;) {
          const bool last = stop;
          DIR* listing = opendir(hostTemp.c_str());
          std::string found;
          while (dirent* entry = listing != nullptr ? readdir(listing) : nullptr) {
            std::string name = entry->d_name;
            if (name.compare(0, 3, "ORV") == 0 && isNew(name)) found = name;
          }
          if (listing != nullptr) closedir(listing);
          if (!found.empty()) {
            failure = SwapForLink(hostTemp + found, hostAside, hostSystem);
            if (failure.empty()) swapped = temp + found;
            break;
          }
          if (last) break;
          // Sleeps until the folder changes; the wake-up each second only looks at stop.
          pollfd change = {changes, POLLIN, 0};
          if (poll(&change, 1, 1000) > 0) {
            char events[4096];
            while (read(changes, events, sizeof events) > 0) {
            }
          }
        }
        close(changes);
      });
    }
#endif

    std::string gate = m_temp / "asking";
    MessageBoxAnswerer answerer({HeldAnswer("retry", gate)});
    ASSERT_TRUE(answerer.Ok());
    SetupOutcome outcome;
    std::thread run([&] { outcome = RunInstaller(Setup() + InstallerFileName(), Work(), {}, answerer); });
    bool asking = WaitForHeldBox(gate);
#ifndef _WIN32
    stop = true;
    if (watcher.joinable()) watcher.join();
#endif
    std::string folder;  // the installer's own folder, once it waits at the box
    for (const std::string& name : RunFoldersIn(temp)) {
      if (isNew(name) && temp + name != swapped) folder = temp + name;
    }
    if (asking && c.when == When::AtTheBox) {
      EXPECT_FALSE(folder.empty()) << "no run folder in " << temp;
      if (!folder.empty()) {
        ASSERT_TRUE(WriteWholeFile(folder + "\\own.tmp", "own"));
        EXPECT_FALSE(MoveFileA(folder.c_str(), aside.c_str())) << "renamed while the installer holds it";
#ifndef _WIN32
        failure = SwapForLink(HostPath(folder), HostPath(aside), HostPath(system));
        if (failure.empty()) swapped = folder;
#endif
      }
    }
    if (asking) {
      ReleaseReaders();
      EXPECT_TRUE(DeleteFileA(gate.c_str()));
    }
    run.join();
    ASSERT_TRUE(asking) << "the driver dialog never showed";
    EXPECT_TRUE(outcome.started && outcome.finished) << outcome.detail;
    EXPECT_EQ(outcome.exitCode, 0u);
    ExpectDrivers("new");
    EXPECT_EQ(FilesBelow(system), systemFiles);
#ifndef _WIN32
    EXPECT_FALSE(swapped.empty()) << "the swap was never made: " << failure;
    if (!swapped.empty()) {
      // What was put aside keeps what it held; the link goes before anything is removed.
      if (c.when == When::AtTheBox) {
        EXPECT_EQ(FilesBelow(aside + "\\"), std::vector<std::string>{"own.tmp"});
      }
      EXPECT_EQ(unlink(HostPath(swapped).c_str()), 0);
      EXPECT_TRUE(RemoveTree(aside + "\\"));
    }
#endif
    // The installer's own folder, where it stayed in place, went with it.
    if (!folder.empty() && folder != swapped) {
      EXPECT_FALSE(Exists(folder)) << folder;
    }
  }
}

}  // namespace
