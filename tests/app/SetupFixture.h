#pragma once
// The installer end to end: the real program (OrvelloSetup.exe under Wine, orvsetup natively) on
// payloads built here from the fixture libraries, with files held loaded as a running viewer or
// browser holds them, and its message boxes read and answered. The fixtures and helpers that the
// Setup*Tests.cpp files share.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "SetupRun.h"
#include "app/Installer.h"
#include "app/Modes.h"
#include "archive/Archive.h"
#include "common/CoreTest.h"
#include "common/RunProgram.h"
#include "common/TempFolder.h"
#include "core/ElementRef.h"
#include "platform/WinApi.h"

namespace ORV2Test {

inline const char* const kDrivers[] = {"Kernel01", "SoundW32", "ControlW32", "RenderD3D", "RenderGL"};
inline constexpr const char* kPluginEntry = "FireFox\\orvello@orvello.com\\plugins\\npOrvello.dll";
inline constexpr const char* kManifestEntry = "FireFox\\orvello@orvello.com\\install.rdf";
inline constexpr const char* kClassKey = "Software\\Classes\\CLSID\\" FIXTURE_CLSID;

// The boxes as they must look: caption, text, icon (none for the retry dialogs) and buttons.
inline const SeenBox kDriverBox{ORV2::SetupText::Caption, ORV2::SetupText::DriversFailed, "", {"retry", "cancel"}, ""};
inline const SeenBox kActiveXBox{
    ORV2::SetupText::Caption, ORV2::SetupText::ActiveXFailed, "", {"abort", "retry", "ignore"}, ""};
inline const SeenBox kGeneralError{"Error", ORV2::SetupText::UnknownError, "error", {"ok"}, ""};

// The folder the fixture libraries were built into, beside the test program.
std::string FixtureFolder();
// A file's bytes, or "<missing>".
std::string FileBytes(const std::string& path);
// Whether a file holds what another holds; says which and how they differ when not.
testing::AssertionResult SameFile(const std::string& path, const std::string& expected);
bool Exists(const std::string& path);
// Waits, up to two minutes, until a box held with HeldAnswer shows (its gate file is made); true
// once it does.
bool WaitForHeldBox(const std::string& gate);
// Every file below folder, as names relative to it; with folders, the folders too (with a trailing
// backslash).
void ListFiles(const std::string& folder, const std::string& relative, std::vector<std::string>& names,
               bool folders = false);
std::vector<std::string> FilesBelow(const std::string& folder);
// A registry text value, or empty; view: KEY_WOW64_32KEY or KEY_WOW64_64KEY (Windows), else 0.
std::string RegistryText(HKEY root, const std::string& key, const char* name, REGSAM view = 0);
bool SetRegistryText(HKEY root, const std::string& key, const char* name, const std::string& text);
void DeleteRegistryValue(HKEY root, const std::string& key, const char* name);
// Puts a registry text back as it was (empty: no value).
void RestoreRegistryText(HKEY root, const std::string& key, const char* name, const std::string& text);
// The fixture control's registration: gone before a run, read after it (from the registry view of
// this build's bitness; the other never holds it).
void ForgetControl();
std::string RegisteredControl();
bool CopyWholeFile(const std::string& source, const std::string& target);
void ExpectBoxes(const SetupOutcome& outcome, const std::vector<SeenBox>& expected);
// The texts of the boxes shown.
std::vector<std::string> TextsOf(const std::vector<SeenBox>& boxes);

// The list of moves a restart carries out, one text per entry.
std::vector<std::string> PendingAtRestart();
void ForgetPendingAtRestart();
bool PendingHas(const std::vector<std::string>& pending, const std::string& path);
// The next start of the machine: Windows' own processing of the list under Wine, the platform
// layer's natively.
void Restart();
bool KeyExists(HKEY root, const std::string& key);
DWORD RegistryNumber(HKEY root, const std::string& key, const char* name);
// Every file and folder below folder, each name after label.
void ListTree(const std::string& folder, const std::string& label, std::vector<std::string>& names);
testing::AssertionResult LogHas(const std::string& log, const std::string& text);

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
    ReleaseReaders();
  }

  // Opens a file for reading as a user may, sharing nothing but reading: it can then be neither
  // renamed nor deleted, by anyone, until ReleaseReaders.
  void HoldForReading(const std::string& path) {
    HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE) << "cannot open " << path;
    m_readers.push_back(reader);
  }

  void ReleaseReaders() {
    for (HANDLE reader : m_readers) CloseHandle(reader);
    m_readers.clear();
  }

  // Old drivers that cannot all be moved aside: the marker held as a running viewer holds it, and
  // ControlW32.dll open for reading by a user who shares nothing else. The driver step then moves
  // none aside and fails, and the driver box asks.
  void BlockDriverMoves() {
    InstallOldDrivers();
    Hold(Engine() + "Kernel01.dll");
    HoldForReading(Engine() + "ControlW32.dll");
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
  std::vector<HANDLE> m_readers;
};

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

  // One case of a table on a machine with nothing held and no viewer folder, control or restart
  // removal left by the case before.
  void ForgetTheCaseBefore() {
    ReleaseHeld();
    RemoveTree(Viewer());
    ForgetControl();
    ForgetPendingAtRestart();
  }

  // What a running viewer or browser holds: "drivers" (an old set, every one loaded), "control"
  // (an old control at the first name, loaded), "controls" (every control name taken and loaded);
  // anything else holds nothing.
  void HoldAsRunning(const std::string& what) {
    if (what == "drivers") {
      InstallOldDrivers();
      for (const char* driver : kDrivers) Hold(Engine() + driver + ".dll");
    } else if (what == "control") {
      ASSERT_TRUE(CreateDirectoryA(Viewer().c_str(), nullptr));
      ASSERT_TRUE(CopyWholeFile(Fixture("old\\RenderGL.dll"), Viewer() + "ORVCtrl1.dll"));
      Hold(Viewer() + "ORVCtrl1.dll");
    } else if (what == "controls") {
      HoldAllControlNames();
    }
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

}  // namespace ORV2Test
