// The installer end to end: the real program (OrvelloSetup.exe under Wine, orvsetup natively) on
// payloads built here from the fixture libraries, with files held loaded as a running viewer or
// browser holds them, and its message boxes read and answered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SetupRun.h"
#include "app/Installer.h"
#include "app/Modes.h"
#include "archive/Archive.h"
#include "common/AllocationWalk.h"
#include "common/CoreTest.h"
#include "common/HostLink.h"
#include "common/RunProgram.h"
#include "common/TempFolder.h"
#include "core/Ascii.h"
#include "core/ElementRef.h"
#include "kinds/Kinds.h"
#include "platform/RestartRemovals.h"
#include "platform/WinApi.h"
#include "system/SystemApp.h"

#ifndef _WIN32
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#endif

using namespace ORV2Test;

namespace {

const char* const kDrivers[] = {"Kernel01", "SoundW32", "ControlW32", "RenderD3D", "RenderGL"};
constexpr const char* kPluginEntry = "FireFox\\orvello@orvello.com\\plugins\\npOrvello.dll";
constexpr const char* kManifestEntry = "FireFox\\orvello@orvello.com\\install.rdf";
constexpr const char* kClassKey = "Software\\Classes\\CLSID\\" FIXTURE_CLSID;

// The boxes as they must look: caption, text, icon (none for the retry dialogs) and buttons.
const SeenBox kDriverBox{ORV2::SetupText::Caption, ORV2::SetupText::DriversFailed, "", {"retry", "cancel"}, ""};
const SeenBox kActiveXBox{
    ORV2::SetupText::Caption, ORV2::SetupText::ActiveXFailed, "", {"abort", "retry", "ignore"}, ""};
const SeenBox kGeneralError{"Error", ORV2::SetupText::UnknownError, "error", {"ok"}, ""};

// The folder the fixture libraries were built into, beside the test program.
std::string FixtureFolder() {
  std::string beside = ProgramBesideTests("fixtures");
  char path[4096];
  if (beside.empty() || !ORV2::Platform::HostToWindowsPath(beside.c_str(), path, sizeof path)) return std::string();
  std::string folder(path);
  // ProgramBesideTests adds ".exe" on Windows.
  if (folder.size() > 4 && folder.compare(folder.size() - 4, 4, ".exe") == 0) folder.resize(folder.size() - 4);
  return folder + "\\";
}

std::string FileBytes(const std::string& path) {
  std::string bytes;
  return ReadWholeFile(path, bytes) ? bytes : std::string("<missing>");
}

// Whether a file holds what another holds; says which and how they differ when not.
testing::AssertionResult SameFile(const std::string& path, const std::string& expected) {
  std::string bytes;
  std::string wanted;
  if (!ReadWholeFile(path, bytes)) return testing::AssertionFailure() << path << " cannot be read";
  if (!ReadWholeFile(expected, wanted)) return testing::AssertionFailure() << expected << " cannot be read";
  if (bytes != wanted) {
    return testing::AssertionFailure() << path << " (" << bytes.size() << " bytes) differs from " << expected << " ("
                                       << wanted.size() << " bytes)";
  }
  return testing::AssertionSuccess();
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Waits, up to two minutes, until a box held with HeldAnswer shows (its gate file is made); true
// once it does.
bool WaitForHeldBox(const std::string& gate) {
  for (int waited = 0; waited < 120 * 50; ++waited) {
    if (Exists(gate)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Every file below folder, as names relative to it; with folders, the folders too (with a trailing
// backslash).
void ListFiles(const std::string& folder, const std::string& relative, std::vector<std::string>& names,
               bool folders = false) {
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((folder + relative + "*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = entry.cFileName;
    if (name == "." || name == "..") continue;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if (folders) names.push_back(relative + name + "\\");
      ListFiles(folder, relative + name + "\\", names, folders);
    } else {
      names.push_back(relative + name);
    }
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  std::sort(names.begin(), names.end());
}

std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> names;
  ListFiles(folder, "", names);
  return names;
}

// A registry text value, or empty; view: KEY_WOW64_32KEY or KEY_WOW64_64KEY (Windows), else 0.
std::string RegistryText(HKEY root, const std::string& key, const char* name, REGSAM view = 0) {
  HKEY open = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | view, &open) != ERROR_SUCCESS) return std::string();
  char data[1024] = {};
  DWORD size = sizeof data - 1;
  DWORD type = 0;
  LONG read = RegQueryValueExA(open, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(open);
  return read == ERROR_SUCCESS && type == REG_SZ ? std::string(data) : std::string();
}

bool SetRegistryText(HKEY root, const std::string& key, const char* name, const std::string& text) {
  HKEY open = nullptr;
  if (RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &open, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  LONG set = RegSetValueExA(open, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>(text.size() + 1));
  RegCloseKey(open);
  return set == ERROR_SUCCESS;
}

void DeleteRegistryValue(HKEY root, const std::string& key, const char* name) {
  HKEY open = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_WRITE, &open) != ERROR_SUCCESS) return;
  RegDeleteValueA(open, name);
  RegCloseKey(open);
}

// Puts a registry text back as it was (empty: no value).
void RestoreRegistryText(HKEY root, const std::string& key, const char* name, const std::string& text) {
  if (text.empty()) {
    DeleteRegistryValue(root, key, name);
  } else {
    SetRegistryText(root, key, name, text);
  }
}

// The fixture control's registration: gone before a run, read after it.
void ForgetControl() {
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kClassKey) + "\\InprocServer32").c_str());
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kClassKey);
}

// The control registers in the registry view of the installer's bitness, this build's: a 32-bit
// installer on 64-bit Windows in the 32-bit view (HKLM\Software\Wow6432Node\Classes), a 64-bit one
// in the 64-bit view. Read from that view; the other never holds it.
std::string RegisteredControl() {
  std::string key = std::string(kClassKey) + "\\InprocServer32";
#ifdef _WIN32
  const bool bits32 = sizeof(void*) == 4;
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, key, nullptr, bits32 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY), "")
      << "registered in the " << (bits32 ? "64" : "32") << "-bit registry view";
  return RegistryText(HKEY_LOCAL_MACHINE, key, nullptr, bits32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY);
#else
  return RegistryText(HKEY_LOCAL_MACHINE, key, nullptr);
#endif
}

bool CopyWholeFile(const std::string& source, const std::string& target) {
  std::string bytes;
  return ReadWholeFile(source, bytes) && WriteWholeFile(target, bytes);
}

void ExpectBoxes(const SetupOutcome& outcome, const std::vector<SeenBox>& expected) {
  ASSERT_EQ(outcome.boxes.size(), expected.size()) << "boxes shown";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const SeenBox& shown = outcome.boxes[i];
    EXPECT_EQ(shown.caption, expected[i].caption) << "box " << i;
    EXPECT_EQ(shown.text, expected[i].text) << "box " << i;
    EXPECT_EQ(shown.buttons, expected[i].buttons) << "box " << i;
    EXPECT_EQ(shown.icon, expected[i].icon) << "box " << i;
  }
}

class InstallerTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_TRUE(m_temp.Ok());
    m_fixtures = FixtureFolder();
    ASSERT_FALSE(m_fixtures.empty());
    ASSERT_TRUE(Exists(m_fixtures + "new\\Kernel01.dll")) << m_fixtures;
    for (const char* folder : {"setup\\", "work\\", "root\\"}) {
      ASSERT_TRUE(CreateDirectoryA((m_temp / folder).c_str(), nullptr));
    }
    ASSERT_TRUE(CopyProgram(BuiltInstaller(), Setup() + InstallerFileName())) << BuiltInstaller();

    // The install root comes from the machine's "MainPath"; what was there comes back after. The
    // current user's is set elsewhere, to show that it is not what counts.
    m_savedRoot = RegistryText(HKEY_LOCAL_MACHINE, "Software\\Orvello", "MainPath");
    m_savedUserRoot = RegistryText(HKEY_CURRENT_USER, "Software\\Orvello", "MainPath");
    ASSERT_TRUE(CreateDirectoryA(UserRoot().c_str(), nullptr));
    ASSERT_TRUE(SetRegistryText(HKEY_LOCAL_MACHINE, "Software\\Orvello", "MainPath", Root()));
    ASSERT_TRUE(SetRegistryText(HKEY_CURRENT_USER, "Software\\Orvello", "MainPath", UserRoot()));
    ForgetControl();

    char appData[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData)));
    m_appData = appData;
    if (m_appData.back() != '\\') m_appData += '\\';
    // The user's Mozilla folder is the test's for the length of a test: none may be there before.
    ASSERT_FALSE(Exists(m_appData + "Mozilla")) << "a Mozilla folder is in the way in " << m_appData;

    ASSERT_TRUE(WriteWholeFile(m_temp / "npOrvello.dll", "the plug-in\n"));
    ASSERT_TRUE(WriteWholeFile(m_temp / "install.rdf", "<RDF/>\n"));
  }

  void TearDown() override {
    ReleaseHeld();
    ForgetControl();
    // A successful install enters the product in the list of installed programs.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, ORV2::kUninstallKey);
    RestoreRegistryText(HKEY_LOCAL_MACHINE, "Software\\Orvello", "MainPath", m_savedRoot);
    RestoreRegistryText(HKEY_CURRENT_USER, "Software\\Orvello", "MainPath", m_savedUserRoot);
    // Nothing ever goes to the root the current user names.
    EXPECT_EQ(FilesBelow(UserRoot()), std::vector<std::string>{});
    if (Exists(m_appData + "Mozilla")) RemoveTree(m_appData + "Mozilla\\");
    CoreTest::TearDown();
  }

  std::string Setup() const { return m_temp / "setup\\"; }
  std::string Work() const { return m_temp / "work\\"; }
  std::string Root() const { return m_temp / "root\\"; }
  std::string UserRoot() const { return m_temp / "user-root\\"; }
  std::string Viewer() const { return Root() + "Viewer\\"; }
  std::string Engine() const { return Viewer() + "Engine01\\"; }
  std::string Profiles() const { return m_appData + "Mozilla\\Firefox\\Profiles\\"; }
  std::string Fixture(const std::string& name) const { return m_fixtures + name; }

  // Builds the payload beside the installer from (entry name, source file) pairs.
  void Payload(const std::vector<std::pair<std::string, std::string>>& entries) {
    DeleteFileA((Setup() + ORV2::SetupText::PayloadName).c_str());
    ORV2::ElementRef<ORV2::Archive> archive = ORV2::MakeElement<ORV2::Archive>();
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->SetMode(ORV2::Archive::ModeWrite), ORV2::ResultOk);
    ASSERT_EQ(archive->Open((Setup() + ORV2::SetupText::PayloadName).c_str()), ORV2::ResultOk);
    for (const auto& entry : entries) {
      ASSERT_EQ(archive->AddFile(entry.second.c_str(), entry.first.c_str()), ORV2::ResultOk) << entry.first;
    }
    ASSERT_EQ(archive->Close(), ORV2::ResultOk);
  }

  // The drivers of the new generation, the control given and the plug-in.
  std::vector<std::pair<std::string, std::string>> StandardEntries(const std::string& control = "control\\") {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const char* driver : kDrivers) {
      entries.push_back({std::string("Engine01\\") + driver + ".dll", Fixture("new\\") + driver + ".dll"});
    }
    entries.push_back({"ActiveX\\ORVCtrl1.dll", Fixture(control + "ORVCtrl1.dll")});
    entries.push_back({kPluginEntry, m_temp / "npOrvello.dll"});
    entries.push_back({kManifestEntry, m_temp / "install.rdf"});
    return entries;
  }

  // A machine that has the old drivers installed.
  void InstallOldDrivers(bool withSound = true) {
    ASSERT_TRUE(CreateDirectoryA(Viewer().c_str(), nullptr) || Exists(Viewer()));
    ASSERT_TRUE(CreateDirectoryA(Engine().c_str(), nullptr) || Exists(Engine()));
    for (const char* driver : kDrivers) {
      if (!withSound && std::string(driver) == "SoundW32") continue;
      std::string name = std::string(driver) + ".dll";
      ASSERT_TRUE(CopyWholeFile(Fixture("old\\" + name), (Engine() + name))) << name;
    }
  }

  // Holds a file loaded, as a running viewer or browser holds its libraries.
  void Hold(const std::string& path) {
    HMODULE module = LoadLibraryA(path.c_str());
    ASSERT_NE(module, nullptr) << "cannot load " << path;
    m_held.push_back(module);
  }

  void ReleaseHeld() {
    for (HMODULE module : m_held) FreeLibrary(module);
    m_held.clear();
  }

  void MakeProfile(const std::string& name) {
    ASSERT_TRUE(CreateDirectoryA((m_appData + "Mozilla").c_str(), nullptr) || Exists(m_appData + "Mozilla"));
    ASSERT_TRUE(CreateDirectoryA((m_appData + "Mozilla\\Firefox").c_str(), nullptr) ||
                Exists(m_appData + "Mozilla\\Firefox"));
    ASSERT_TRUE(CreateDirectoryA(Profiles().c_str(), nullptr) || Exists(Profiles()));
    ASSERT_TRUE(CreateDirectoryA((Profiles() + name).c_str(), nullptr)) << name;
  }

  SetupOutcome Run(const std::vector<std::string>& answers = {},
                   const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    SetupOutcome outcome = RunInstaller(Setup() + InstallerFileName(), Work(), environment, answers);
    EXPECT_TRUE(outcome.started && outcome.finished) << outcome.detail;
    return outcome;
  }

  // An install that asked nothing and ended with 0: the new drivers, and the control under its first
  // name, registered.
  void ExpectWholeInstall(const SetupOutcome& outcome) {
    EXPECT_EQ(outcome.exitCode, 0u);
    ExpectBoxes(outcome, {});
    ExpectDrivers("new");
    EXPECT_TRUE(SameFile(Viewer() + "ORVCtrl1.dll", Fixture("control\\ORVCtrl1.dll")));
    EXPECT_EQ(RegisteredControl(), Viewer() + "ORVCtrl1.dll");
  }

  void ExpectDrivers(const char* generation) {
    for (const char* driver : kDrivers) {
      std::string name = std::string(driver) + ".dll";
      EXPECT_TRUE(SameFile(Engine() + name, Fixture(std::string(generation) + "\\" + name))) << name;
    }
  }

  void ExpectPlugin(const std::string& profile, bool installed) {
    std::string plugin = Profiles() + profile + "\\extensions\\orvello@orvello.com\\plugins\\npOrvello.dll";
    if (installed) {
      EXPECT_EQ(FileBytes(plugin), "the plug-in\n") << profile;
    } else {
      EXPECT_FALSE(Exists(Profiles() + profile + "\\extensions")) << profile;
    }
  }

  TempFolder m_temp;
  std::string m_fixtures;
  std::string m_appData;
  std::string m_savedRoot;
  std::string m_savedUserRoot;
  std::vector<HMODULE> m_held;
};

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

// The marker is held and a driver is missing: the marker is moved aside, the move stops at the
// missing driver and the driver dialog asks; Retry runs the step again, which now finds no marker
// in the way and installs.
TEST_F(InstallerTest, MissingDriverWhileMarkerHeldAsksAndRetryInstalls) {
  InstallOldDrivers(false);
  Payload(StandardEntries());
  Hold(Engine() + "Kernel01.dll");

  SetupOutcome outcome = Run({"retry"});
  EXPECT_EQ(outcome.exitCode, 0u);
  ExpectBoxes(outcome, {kDriverBox});
  ExpectDrivers("new");
  EXPECT_TRUE(SameFile(Engine() + "Kernel01.old", Fixture("old\\Kernel01.dll")));
  EXPECT_EQ(RegisteredControl(), Viewer() + "ORVCtrl1.dll");
}

// Cancel in the driver dialog: nothing after it runs, the exit code is -1.
TEST_F(InstallerTest, CancelInDriverDialogStopsEverything) {
  InstallOldDrivers(false);
  Payload(StandardEntries());
  MakeProfile("a.default");
  Hold(Engine() + "Kernel01.dll");

  SetupOutcome outcome = Run({"cancel"});
  EXPECT_EQ(outcome.exitCode, FailedExitCode());
  ExpectBoxes(outcome, {kDriverBox});
  EXPECT_FALSE(Exists(Viewer() + "ORVCtrl1.dll"));
  EXPECT_EQ(RegisteredControl(), "");
  ExpectPlugin("a.default", false);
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
    EXPECT_TRUE(RemoveFolderLink(link));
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
  EXPECT_TRUE(RemoveFolderLink(folder + "\\Orvello"));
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
  // The driver dialog shows: the marker is held and a driver is missing.
  InstallOldDrivers(false);
  Hold(Engine() + "Kernel01.dll");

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

#ifndef _WIN32

std::vector<std::string> TextsOf(const std::vector<SeenBox>& boxes) {
  std::vector<std::string> texts;
  for (const SeenBox& box : boxes) texts.push_back(box.text);
  return texts;
}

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

#if __has_include("BoundPayload.h")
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

// ---- Switches, unattended runs, the log, restart removals and the uninstall.

// The SHA-256 of a file's bytes, in lowercase hex, through the system's hashing calls.
std::string Sha256Of(const std::string& bytes) {
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  std::string hex;
  if (CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) {
    BYTE value[32];
    DWORD length = sizeof value;
    if (CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash) &&
        CryptHashData(hash, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()), 0) &&
        CryptGetHashParam(hash, HP_HASHVAL, value, &length, 0)) {
      static const char kDigits[] = "0123456789abcdef";
      for (BYTE b : value) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0x0F];
      }
    }
    if (hash != 0) CryptDestroyHash(hash);
    CryptReleaseContext(provider, 0);
  }
  return hex;
}

// The list of moves a restart carries out, one text per entry.
std::vector<std::string> PendingAtRestart() {
  std::vector<std::string> texts;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ORV2::Platform::kPendingKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return texts;
  }
  std::vector<char> data(64 * 1024, '\0');
  DWORD size = static_cast<DWORD>(data.size() - 2);
  DWORD type = 0;
  if (RegQueryValueExA(key, ORV2::Platform::kPendingValue, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                       &size) == ERROR_SUCCESS) {
    for (std::size_t at = 0; at < size && data[at] != '\0';) {
      std::string text(data.data() + at);
      texts.push_back(text);
      at += text.size() + 1;
      // A removal's empty second half.
      if (at < size && data[at] == '\0') ++at;
    }
  }
  RegCloseKey(key);
  return texts;
}

void ForgetPendingAtRestart() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ORV2::Platform::kPendingKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, ORV2::Platform::kPendingValue);
  RegCloseKey(key);
}

bool PendingHas(const std::vector<std::string>& pending, const std::string& path) {
  for (const std::string& text : pending) {
    std::string bare = text.compare(0, 4, "\\??\\") == 0 ? text.substr(4) : text;
    if (ORV2::AsciiEqualNoCase(bare.c_str(), path.c_str())) return true;
  }
  return false;
}

// The next start of the machine: Windows' own processing of the list under Wine, the platform
// layer's natively.
void Restart() {
#ifdef _WIN32
  char system[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryA(system, sizeof system), 0u);
  std::string program = std::string(system) + "\\wineboot.exe";
  std::string commandLine = "\"" + program + "\" --restart";
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  ASSERT_TRUE(CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                             &process))
      << program;
  CloseHandle(process.hThread);
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 120000), WAIT_OBJECT_0);
  CloseHandle(process.hProcess);
#else
  ORV2::Platform::RunRestartRemovals();
#endif
}

bool KeyExists(HKEY root, const std::string& key) {
  HKEY open = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &open) != ERROR_SUCCESS) return false;
  RegCloseKey(open);
  return true;
}

DWORD RegistryNumber(HKEY root, const std::string& key, const char* name) {
  HKEY open = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &open) != ERROR_SUCCESS) return 0xFFFFFFFFu;
  DWORD number = 0xFFFFFFFFu;
  DWORD size = sizeof number;
  DWORD type = 0;
  if (RegQueryValueExA(open, name, nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) != ERROR_SUCCESS ||
      type != REG_DWORD) {
    number = 0xFFFFFFFFu;
  }
  RegCloseKey(open);
  return number;
}

// Every file and folder below folder, each name after label.
void ListTree(const std::string& folder, const std::string& label, std::vector<std::string>& names) {
  std::vector<std::string> below;
  ListFiles(folder, "", below, true);
  for (const std::string& name : below) names.push_back(label + name);
}

class ModesTest : public InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    if (HasFatalFailure()) return;
    ForgetPendingAtRestart();
  }

  void TearDown() override {
    ReleaseHeld();
    ForgetPendingAtRestart();
    InstallerTest::TearDown();
  }

  std::string Log() const { return m_temp / "setup.log"; }
  std::string LogText() const { return FileBytes(Log()); }
  std::string Copy() const { return Viewer() + ORV2::kProgramCopyName; }

  SetupOutcome RunWith(const std::vector<std::string>& arguments, const std::vector<std::string>& answers = {},
                       const std::string& program = std::string()) {
    SetupOutcome outcome =
        RunInstaller(program.empty() ? Setup() + InstallerFileName() : program, arguments, Work(), {}, answers);
    EXPECT_TRUE(outcome.started && outcome.finished) << outcome.detail;
    return outcome;
  }

  // What the installer could leave behind: files and folders below the root and in the profiles,
  // the control's class, the product's keys and its entry in the list of installed programs.
  std::vector<std::string> MachineState() {
    std::vector<std::string> state;
    ListTree(Root(), "root\\", state);
    ListTree(Profiles(), "profiles\\", state);
    // Listings come in the file system's order, which Wine does not fix.
    std::sort(state.begin(), state.end());
    state.push_back("class: " + RegisteredControl());
    state.push_back("user MainPath: " + RegistryText(HKEY_CURRENT_USER, "Software\\Orvello", "MainPath"));
    state.push_back(std::string("machine key: ") + (KeyExists(HKEY_LOCAL_MACHINE, "Software\\Orvello") ? "yes" : "no"));
    state.push_back(std::string("entry: ") + (KeyExists(HKEY_LOCAL_MACHINE, ORV2::kUninstallKey) ? "yes" : "no"));
    return state;
  }

  void HoldAllControlNames() {
    ASSERT_TRUE(CreateDirectoryA(Viewer().c_str(), nullptr) || Exists(Viewer()));
    for (int n = 1; n <= 8; ++n) {
      std::string name = Viewer() + "ORVCtrl" + std::to_string(n) + ".dll";
      ASSERT_TRUE(CopyWholeFile(Fixture("old\\RenderGL.dll"), name));
      Hold(name);
    }
  }
};

testing::AssertionResult LogHas(const std::string& log, const std::string& text) {
  if (log.find(text) != std::string::npos) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the log lacks \"" << text << "\":\n" << log;
}

// Unattended installs take the answer that changes least and show nothing; the log says what was
// done, line by line with the time, appended to what the file held.
TEST_F(ModesTest, UnattendedInstallsAndLogs) {
  struct Case {
    const char* name;
    const char* silentSwitch;
    const char* held;  // "drivers", "control", "controls" (all eight) or ""
    uint32_t exitCode;
    std::vector<std::string> logged;
  };
  const std::vector<Case> cases = {
      {"clean machine", "/S", "", 0u,
       {"control name ORVCtrl1.dll chosen", "registered: DllRegisterServer returned 0x00000000",
        "profile a.default\\: plug-in written", "exit code 0"}},
      {"drivers held", "/silent", "drivers", 0u,
       {"Kernel01.dll moved aside to Kernel01.old", "RenderGL.old is held: removed at the next restart",
        "control name ORVCtrl1.dll chosen", "exit code 0"}},
      {"control held", "/SILENT", "control", 0u, {"control name ORVCtrl2.dll chosen", "exit code 0"}},
      {"all eight control names held", "-s", "controls", FailedExitCode(),
       {"no free control name", ": Abort", "exit code -1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseHeld();
    RemoveTree(Viewer());
    RemoveTree(Profiles());
    ForgetControl();
    ForgetPendingAtRestart();
    ASSERT_TRUE(WriteWholeFile(Log(), "an earlier line\r\n"));
    Payload(StandardEntries());
    MakeProfile("a.default");
    std::string held = c.held;
    if (held == "drivers") {
      InstallOldDrivers();
      for (const char* driver : kDrivers) Hold(Engine() + driver + ".dll");
    } else if (held == "control") {
      ASSERT_TRUE(CreateDirectoryA(Viewer().c_str(), nullptr));
      ASSERT_TRUE(CopyWholeFile(Fixture("old\\RenderGL.dll"), Viewer() + "ORVCtrl1.dll"));
      Hold(Viewer() + "ORVCtrl1.dll");
    } else if (held == "controls") {
      HoldAllControlNames();
    }

    SetupOutcome outcome = RunWith({c.silentSwitch, "/log=" + Log()});
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    ExpectBoxes(outcome, {});
    ExpectDrivers("new");
    ExpectPlugin("a.default", c.exitCode == 0u);

    std::string log = LogText();
    EXPECT_EQ(log.rfind("an earlier line\r\n", 0), 0u) << "the log was not appended to";
    std::string payload;
    ASSERT_TRUE(ReadWholeFile(Setup() + ORV2::SetupText::PayloadName, payload));
    EXPECT_TRUE(LogHas(log, "RuntimeW32.DAT opened, SHA-256 " + Sha256Of(payload)));
    EXPECT_TRUE(LogHas(log, "driver " + Engine() + "RenderGL.dll written"));
    for (const std::string& text : c.logged) EXPECT_TRUE(LogHas(log, text));
    // Every line after the earlier one begins with its time.
    std::size_t lines = 0;
    for (std::size_t at = log.find("\r\n") + 2; at < log.size(); at = log.find("\r\n", at) + 2, ++lines) {
      std::string stamp = log.substr(at, 27);
      EXPECT_TRUE(stamp.size() == 27 && stamp[4] == '-' && stamp[10] == ' ' && stamp[19] == '.' &&
                  stamp.compare(23, 4, " UTC") == 0)
          << stamp;
    }
    EXPECT_GE(lines, c.logged.size() + 2);
    // Held drivers were moved aside, and each goes at the next restart.
    std::vector<std::string> pending = PendingAtRestart();
    for (const char* driver : kDrivers) {
      EXPECT_EQ(PendingHas(pending, Engine() + driver + ".old"), held == "drivers") << driver;
    }
  }
}

// The marker held and a driver missing: unattended, the driver box takes Cancel and nothing after
// it runs; a .old left by an earlier run and still held goes at the next restart.
TEST_F(ModesTest, UnattendedCancelAndHeldLeftoverGoesAtRestart) {
  InstallOldDrivers(false);
  ASSERT_TRUE(CopyWholeFile(Fixture("old\\RenderD3D.dll"), Engine() + "RenderD3D.old"));
  Hold(Engine() + "RenderD3D.old");
  Hold(Engine() + "Kernel01.dll");
  Payload(StandardEntries());
  SetupOutcome outcome = RunWith({"/S", "/log=" + Log()});
  EXPECT_EQ(outcome.exitCode, FailedExitCode());
  ExpectBoxes(outcome, {});
  EXPECT_FALSE(Exists(Viewer() + "ORVCtrl1.dll"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ORV2::kUninstallKey));
  EXPECT_TRUE(LogHas(LogText(), std::string("not asked \"") + ORV2::SetupText::DriversFailed + "\": Cancel"));
  // The marker, moved aside because it is held, goes at the restart too.
  EXPECT_TRUE(SameFile(Engine() + "Kernel01.old", Fixture("old\\Kernel01.dll")));
  std::vector<std::string> pending = PendingAtRestart();
  EXPECT_TRUE(PendingHas(pending, Engine() + "RenderD3D.old"));
  EXPECT_TRUE(PendingHas(pending, Engine() + "Kernel01.old"));

  ReleaseHeld();
  Restart();
  EXPECT_FALSE(Exists(Engine() + "RenderD3D.old"));
  EXPECT_FALSE(Exists(Engine() + "Kernel01.old"));
  EXPECT_TRUE(Exists(Engine() + "RenderGL.dll"));
  EXPECT_EQ(PendingAtRestart(), std::vector<std::string>{});
}

// A switch that is not one of the installer's: the general error (none under /S) and -1, and
// nothing installed, whatever else the line asks for.
TEST_F(ModesTest, UnknownSwitchesInstallNothing) {
  Payload(StandardEntries());
  struct Case {
    std::vector<std::string> arguments;
    std::vector<SeenBox> boxes;
  };
  const std::vector<Case> cases = {
      {{"/x"}, {kGeneralError}},
      {{"/silnet"}, {kGeneralError}},
      {{"/S", "/lg=" + Log()}, {}},
      {{"/log="}, {kGeneralError}},
      {{"install"}, {kGeneralError}},
      {{"/uninstall", "/S", "/force"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    SetupOutcome outcome = RunWith(c.arguments);
    EXPECT_EQ(outcome.exitCode, FailedExitCode());
    ExpectBoxes(outcome, c.boxes);
    EXPECT_FALSE(Exists(Viewer()));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ORV2::kUninstallKey));
  }
  // With a log, the refusal is in it.
  SetupOutcome logged = RunWith({"/S", "/Log=" + Log(), "/typo"});
  EXPECT_EQ(logged.exitCode, FailedExitCode());
  EXPECT_TRUE(LogHas(LogText(), "unknown switch /typo: nothing done"));
  EXPECT_TRUE(LogHas(LogText(), "exit code -1"));
  EXPECT_FALSE(Exists(Viewer()));
}

// /? lists the switches (in a box on Windows, on standard output natively), installs nothing and
// ends with 0.
TEST_F(ModesTest, QuestionMarkListsTheSwitches) {
  Payload(StandardEntries());
#ifdef _WIN32
  SetupOutcome outcome = RunWith({"/?"});
  EXPECT_EQ(outcome.exitCode, 0u);
  ASSERT_EQ(outcome.boxes.size(), 1u);
  const SeenBox& box = outcome.boxes[0];
  EXPECT_EQ(box.caption, ORV2::SetupText::Caption);
  EXPECT_EQ(box.icon, "information");
  EXPECT_EQ(box.buttons, std::vector<std::string>{"ok"});
  for (const char* name : {"/S", "/silent", "/log=FILE", "/uninstall", "/?"}) {
    EXPECT_NE(box.text.find(name), std::string::npos) << name;
  }
#else
  char host[4096];
  ASSERT_TRUE(ORV2::Platform::WindowsToHostPath((Setup() + InstallerFileName()).c_str(), host, sizeof host));
  ProgramRun run = RunProgram(host, {"/?"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, std::string(ORV2::kSwitchesText) + "\n");
  EXPECT_EQ(run.err, "");
#endif
  EXPECT_FALSE(Exists(Viewer()));
}

// A log that cannot be opened does not stop the install; natively one line on standard error
// says so.
TEST_F(ModesTest, UnwritableLogDoesNotStopTheInstall) {
  Payload(StandardEntries());
  std::string log = m_temp / "no such folder\\setup.log";
#ifdef _WIN32
  SetupOutcome outcome = RunWith({"/S", "/log=" + log});
  EXPECT_EQ(outcome.exitCode, 0u);
  ExpectBoxes(outcome, {});
#else
  char host[4096];
  ASSERT_TRUE(ORV2::Platform::WindowsToHostPath((Setup() + InstallerFileName()).c_str(), host, sizeof host));
  ProgramRun run = RunProgram(host, {"/S", "/log=" + log});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find(log), std::string::npos) << run.err;
#endif
  ExpectDrivers("new");
  EXPECT_FALSE(Exists(log));
}

// A normal install enters the product in Windows' list of installed programs, with a copy of the
// installer in the viewer folder to uninstall it by.
TEST_F(ModesTest, InstallEntersTheProductInTheList) {
  Payload(StandardEntries());
  SetupOutcome outcome = Run();
  EXPECT_EQ(outcome.exitCode, 0u);
  ExpectBoxes(outcome, {});
  EXPECT_TRUE(SameFile(Copy(), Setup() + InstallerFileName()));
  const std::string key = ORV2::kUninstallKey;
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, key, "DisplayName"), "Orvello Viewer");
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, key, "DisplayVersion"), ORV2_PRODUCT_VERSION);
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, key, "Publisher"), "Orvello");
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, key, "InstallLocation"), Viewer());
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, key, "UninstallString"), "\"" + Copy() + "\" /uninstall");
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, key, "QuietUninstallString"), "\"" + Copy() + "\" /uninstall /S");
  EXPECT_EQ(RegistryNumber(HKEY_LOCAL_MACHINE, key, "NoModify"), 1u);
  EXPECT_EQ(RegistryNumber(HKEY_LOCAL_MACHINE, key, "NoRepair"), 1u);
  // The drivers, the control and the copy, in KiB.
  std::size_t bytes = FileBytes(Copy()).size() + FileBytes(Viewer() + "ORVCtrl1.dll").size();
  for (const char* driver : kDrivers) bytes += FileBytes(Engine() + driver + ".dll").size();
  EXPECT_EQ(RegistryNumber(HKEY_LOCAL_MACHINE, key, "EstimatedSize"), static_cast<DWORD>((bytes + 1023) / 1024));
}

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
  EXPECT_EQ(uninstall.exitCode, 0u);
  ExpectBoxes(uninstall, {});
  std::string log = LogText();
  EXPECT_TRUE(LogHas(log, "DllUnregisterServer returned 0x00000000"));
  EXPECT_TRUE(LogHas(log, "SoundW32.dll is held: removed at the next restart"));
  EXPECT_TRUE(LogHas(log, ORV2::kProgramCopyName + std::string(" is held: removed at the next restart")));
  EXPECT_TRUE(LogHas(log, "exit code 0"));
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
    EXPECT_TRUE(RemoveFolderLink(link));
  }
}

// The names of the run folders ("ORV...") in the system's temporary folder.
std::vector<std::string> RunFoldersIn(const std::string& temp) {
  std::vector<std::string> names;
  for (const std::string& name : NamesIn(temp)) {
    if (name.compare(0, 3, "ORV") == 0) names.push_back(name);
  }
  return names;
}

#ifndef _WIN32
std::string HostOf(const std::string& windows) {
  char host[4096];
  std::string path = windows;
  if (!path.empty() && path.back() == '\\') path.pop_back();
  return ORV2::Platform::WindowsToHostPath(path.c_str(), host, sizeof host) ? host : "";
}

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
    // The driver box shows: a driver is missing while the marker is held.
    ReleaseHeld();
    if (Exists(Root())) {
      ASSERT_TRUE(RemoveTree(Root()));
    }
    ASSERT_TRUE(CreateDirectoryA(Root().c_str(), nullptr));
    InstallOldDrivers(false);
    Hold(Engine() + "Kernel01.dll");
    const std::vector<std::string> before = RunFoldersIn(temp);
    auto isNew = [&](const std::string& name) { return std::find(before.begin(), before.end(), name) == before.end(); };
    const std::string aside = m_temp / "aside";
    std::string swapped;  // the folder put aside, as the installer named it
    std::string failure;  // why the swap could not be made

#ifndef _WIN32
    // The watcher swaps the first new run folder as soon as it sees it. It makes host calls only:
    // every path is mapped here, as the platform layer is this thread's.
    std::atomic<bool> stop{false};
    std::thread watcher;
    const std::string hostTemp = HostOf(temp) + "/";
    const std::string hostAside = HostOf(aside);
    const std::string hostSystem = HostOf(system);
    if (c.when == When::AsItAppears) {
      watcher = std::thread([&] {
        while (!stop) {
          DIR* listing = opendir(hostTemp.c_str());
          if (listing == nullptr) continue;
          std::string found;
          while (dirent* entry = readdir(listing)) {
            std::string name = entry->d_name;
            if (name.compare(0, 3, "ORV") == 0 && isNew(name)) found = name;
          }
          closedir(listing);
          if (!found.empty()) {
            failure = SwapForLink(hostTemp + found, hostAside, hostSystem);
            if (failure.empty()) swapped = temp + found;
            return;
          }
        }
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
        failure = SwapForLink(HostOf(folder), HostOf(aside), HostOf(system));
        if (failure.empty()) swapped = folder;
#endif
      }
    }
    if (asking) {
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
      EXPECT_EQ(unlink(HostOf(swapped).c_str()), 0);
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
