// The installer's switches: unattended runs, the log, restart removals, and its entry in the list
// of installed programs.
#include <algorithm>
#include <string>
#include <vector>

#include "SetupFixture.h"

using namespace ORV2Test;

namespace {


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
      {"drivers held", "/silent", "drivers", RestartExitCode(),
       {"Kernel01.dll moved aside to Kernel01.old", "RenderGL.old is held: removed at the next restart",
        "control name ORVCtrl1.dll chosen", "exit code 3010: done, the restart completes it"}},
      {"control held", "/SILENT", "control", RestartExitCode(),
       {"ORVCtrl1.dll is held: a running browser keeps this earlier control until the next restart",
        "control name ORVCtrl2.dll chosen", "exit code 3010: done, the restart completes it"}},
      {"all eight control names held", "-s", "controls", FailedExitCode(),
       {"no free control name", ": Abort", "exit code -1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetTheCaseBefore();
    RemoveTree(Profiles());
    ASSERT_TRUE(WriteWholeFile(Log(), "an earlier line\r\n"));
    Payload(StandardEntries());
    MakeProfile("a.default");
    std::string held = c.held;
    HoldAsRunning(held);

    SetupOutcome outcome = RunWith({c.silentSwitch, "/log=" + Log()});
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    ExpectBoxes(outcome, {});
    ExpectDrivers("new");
    ExpectPlugin("a.default", c.exitCode != FailedExitCode());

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

// The marker held and a held leftover .old in the way of a driver's move: unattended, the driver
// box takes Cancel and nothing after it runs; no driver was moved aside, so the old set stays whole
// and only the leftover goes at the next restart.
TEST_F(ModesTest, UnattendedCancelAndHeldLeftoverGoesAtRestart) {
  InstallOldDrivers();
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
  ExpectDrivers("old");
  EXPECT_FALSE(Exists(Engine() + "Kernel01.old"));
  std::vector<std::string> pending = PendingAtRestart();
  EXPECT_TRUE(PendingHas(pending, Engine() + "RenderD3D.old"));
  EXPECT_FALSE(PendingHas(pending, Engine() + "Kernel01.old"));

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

}  // namespace
