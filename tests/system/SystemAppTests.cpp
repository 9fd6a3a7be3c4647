#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SavedKey.h"
#include "common/AllocationWalk.h"
#include "common/CoreTest.h"
#include "common/HostPaths.h"
#include "common/TempFolder.h"
#include "kinds/Kinds.h"
#include "platform/WinApi.h"
#include "system/SystemApp.h"

#ifndef _WIN32
#include <unistd.h>

#include <cstdio>
#endif

using namespace ORV2;
using namespace ORV2Test;

namespace {

const char* const ProductKey = "Software\\Orvello";
const char* const FilesKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const char* const ProductNameKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

std::string Text(const char* text) { return text != nullptr ? text : "<null>"; }

bool FolderExists(const std::string& folder) {
  std::string path = folder;
  if (!path.empty() && path.back() == '\\') path.pop_back();
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The application object in a scope: constructed as the entry code does, claimed, and torn down
// through Release when the scope ends.
class App {
 public:
  explicit App(bool initialise = true, const char* command = "setup.exe /quiet", int32_t show = 1)
      : m_app(ConstructSystemApp(GetCore(), nullptr, command, show)) {
    if (m_app == nullptr) return;
    m_app->AddRef();
    if (initialise) m_initialised = m_app->Initialise();
  }
  ~App() { Reset(); }
  void Reset() {
    if (m_app != nullptr) m_app->Release();
    m_app = nullptr;
  }
  SystemApp* operator->() const { return m_app; }
  SystemApp* Get() const { return m_app; }
  Result Initialised() const { return m_initialised; }

 private:
  SystemApp* m_app;
  Result m_initialised = ResultOk;
};

// The install root's registry values and the system facts the tests change are saved and put
// back afterwards; the product key starts missing under both roots.
class SystemAppTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    for (SavedKey* saved : {&m_user, &m_machine}) ASSERT_TRUE(saved->Ok());
    ASSERT_TRUE(SetText(HKEY_LOCAL_MACHINE, FilesKey, "ProgramFilesDir", "C:\\Program Files"));
  }

 private:
  SavedKey m_user{HKEY_CURRENT_USER, ProductKey};
  SavedKey m_machine{HKEY_LOCAL_MACHINE, ProductKey};
  SavedValue m_files{HKEY_LOCAL_MACHINE, FilesKey, "ProgramFilesDir"};
  SavedValue m_product{HKEY_LOCAL_MACHINE, ProductNameKey, "ProductName"};
};

}  // namespace

TEST_F(SystemAppTest, ConstructionKeepsTheCommandTextOnlyForAPositiveShowFlag) {
  struct Case {
    int32_t show;
    const char* command;
    std::string kept;
  };
  const Case cases[] = {{0, "setup.exe /x", "<null>"}, {-1, "setup.exe /x", "<null>"}, {1, "setup.exe /x", "setup.exe /x"},
                        {10, "", ""},                   {1, nullptr, "<null>"}};
  for (const Case& c : cases) {
    App app(false, c.command, c.show);
    ASSERT_NE(app.Get(), nullptr);
    EXPECT_EQ(Text(app->GetCommandText()), c.kept) << c.show;
  }
  App app(false);
  ASSERT_NE(app.Get(), nullptr);
  EXPECT_EQ(app->GetType(), TypeSystemApp);
  EXPECT_EQ(app->GetParameter(), 0);
  EXPECT_EQ(app->SetParameter(4), ResultFailed);
  EXPECT_EQ(app->QueryInterface(25), nullptr);
  EXPECT_EQ(app->GetInstance(), nullptr);
  int marker = 0;
  app->SetInstance(&marker);
  EXPECT_EQ(app->GetInstance(), &marker);
  EXPECT_EQ(app->GetOsMajorVersion(), 0);  // nothing is known before Initialise
  EXPECT_EQ(app->GetViewerFolder(), nullptr);
  // The factory builds no application object.
  EXPECT_EQ(core->Create(TypeSystemApp, 0), nullptr);
}

TEST_F(SystemAppTest, TextSettersReplaceAndNullEmpties) {
  App app(false);
  ASSERT_NE(app.Get(), nullptr);
  using Getter = const char* (SystemApp::*)();
  using Setter = Result (SystemApp::*)(const char*);
  struct Field {
    const char* name;
    Getter get;
    Setter set;
  };
  const Field fields[] = {
      {"command", &SystemApp::GetCommandText, &SystemApp::SetCommandText},
      {"module", &SystemApp::GetModuleFolder, &SystemApp::SetModuleFolder},
      {"machine", &SystemApp::GetMachineName, &SystemApp::SetMachineName},
      {"os", &SystemApp::GetOsName, &SystemApp::SetOsName},
      {"toolbox", &SystemApp::GetToolboxFolder, &SystemApp::SetToolboxFolder},
      {"viewer", &SystemApp::GetViewerFolder, &SystemApp::SetViewerFolder},
      {"plugin", &SystemApp::GetPluginFolder, &SystemApp::SetPluginFolder},
      {"temp", &SystemApp::GetTempFolder, &SystemApp::SetTempFolder},
      {"desktop", &SystemApp::GetDesktopFolder, &SystemApp::SetDesktopFolder},
      {"appdata", &SystemApp::GetAppDataFolder, &SystemApp::SetAppDataFolder},
  };
  SystemApp* a = app.Get();
  for (const Field& f : fields) {
    EXPECT_EQ((a->*f.set)("C:\\first\\"), ResultOk) << f.name;
    EXPECT_EQ(Text((a->*f.get)()), "C:\\first\\") << f.name;
    EXPECT_EQ((a->*f.set)("D:\\second\\"), ResultOk) << f.name;
    EXPECT_EQ(Text((a->*f.get)()), "D:\\second\\") << f.name;
    EXPECT_EQ((a->*f.set)(nullptr), ResultOk) << f.name;
    EXPECT_EQ((a->*f.get)(), nullptr) << f.name;
    // A String that cannot be made: 1, and the field stays empty.
    ArmAllocationFailure(1);
    EXPECT_EQ((a->*f.set)("E:\\third\\"), ResultFailed) << f.name;
    EXPECT_TRUE(DisarmAllocationFailure());
    EXPECT_EQ((a->*f.get)(), nullptr) << f.name;
  }
  // The temporary folder set by hand is torn down with the application: leave it empty.
}

TEST_F(SystemAppTest, InstallRootFromTheRegistryOrTheProgramFilesFolder) {
  const std::string longRoot = "D:\\" + std::string(300, 'r') + "\\";
  struct Case {
    const char* what;
    const char* userRoot;     // "MainPath" under the current user, or none
    const char* machineRoot;  // under the machine
    const char* programFiles;
    std::string root;
  };
  const Case cases[] = {
      {"nothing recorded", nullptr, nullptr, "C:\\Program Files", "C:\\Program Files\\Orvello\\"},
      {"the user's", "D:\\Apps\\", "E:\\Other\\", "C:\\Program Files", "D:\\Apps\\"},
      {"the machine's", nullptr, "E:\\Other\\", "C:\\Program Files", "E:\\Other\\"},
      {"an empty user value", "", "E:\\Other\\", "C:\\Program Files", "E:\\Other\\"},
      {"as stored, without its backslash", "D:\\Apps", nullptr, "C:\\Program Files", "D:\\Apps"},
      // The old lookup skipped a value of 100 bytes or more and took the default root.
      {"a long recorded root", longRoot.c_str(), nullptr, "C:\\Program Files", longRoot},
      {"program files ending in a backslash", nullptr, nullptr, "X:\\Programs\\", "X:\\Programs\\\\Orvello\\"},
      {"program files empty", nullptr, nullptr, "", "Orvello\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveKeyTree(HKEY_CURRENT_USER, ProductKey);
    RemoveKeyTree(HKEY_LOCAL_MACHINE, ProductKey);
    if (c.userRoot != nullptr) {
      ASSERT_TRUE(SetText(HKEY_CURRENT_USER, ProductKey, "MainPath", c.userRoot));
    }
    if (c.machineRoot != nullptr) {
      ASSERT_TRUE(SetText(HKEY_LOCAL_MACHINE, ProductKey, "MainPath", c.machineRoot));
    }
    ASSERT_TRUE(SetText(HKEY_LOCAL_MACHINE, FilesKey, "ProgramFilesDir", c.programFiles));
    App app(false);
    ASSERT_NE(app.Get(), nullptr);
    EXPECT_EQ(Text(app->GetInstallRoot(SystemApp::InstallRoot)), c.root);
    // Reading creates the empty product key under the user; the machine's is consulted (and
    // created) only when the user's holds no root.
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, ProductKey));
    bool userHasRoot = c.userRoot != nullptr && c.userRoot[0] != '\0';
    EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, ProductKey), !userHasRoot || c.machineRoot != nullptr);
  }

  // The recorded root alone, the default root alone, and kinds that name nothing.
  RemoveKeyTree(HKEY_CURRENT_USER, ProductKey);
  RemoveKeyTree(HKEY_LOCAL_MACHINE, ProductKey);
  ASSERT_TRUE(SetText(HKEY_LOCAL_MACHINE, FilesKey, "ProgramFilesDir", "C:\\Program Files"));
  App app(false);
  ASSERT_NE(app.Get(), nullptr);
  EXPECT_EQ(Text(app->GetInstallRoot(SystemApp::RecordedInstallRoot)), "");
  EXPECT_EQ(Text(app->GetInstallRoot(SystemApp::DefaultInstallRoot)), "C:\\Program Files\\Orvello\\");
  EXPECT_EQ(app->GetInstallRoot(3), nullptr);
  EXPECT_EQ(app->GetInstallRoot(-1), nullptr);
  // The default root is worked out anew on every call; a root once found stays for the run.
  ASSERT_TRUE(SetText(HKEY_LOCAL_MACHINE, FilesKey, "ProgramFilesDir", "P:\\Files"));
  ASSERT_TRUE(SetText(HKEY_CURRENT_USER, ProductKey, "MainPath", "Q:\\Found\\"));
  EXPECT_EQ(Text(app->GetInstallRoot(SystemApp::DefaultInstallRoot)), "P:\\Files\\Orvello\\");
  EXPECT_EQ(Text(app->GetInstallRoot(SystemApp::InstallRoot)), "Q:\\Found\\");
  ASSERT_TRUE(SetText(HKEY_CURRENT_USER, ProductKey, "MainPath", "R:\\Later\\"));
  EXPECT_EQ(Text(app->GetInstallRoot(SystemApp::RecordedInstallRoot)), "Q:\\Found\\");
}

TEST_F(SystemAppTest, AProgramFilesFolderTooLongForAPathFallsBackToTheUsualOne) {
  // The folder, a backslash, "Orvello\" and the terminator must fit 260 bytes.
  const std::string fits(260 - 1 - 8 - 1, 'f');
  const std::string tooLong = fits + "g";
  App app(false);
  ASSERT_NE(app.Get(), nullptr);
  ASSERT_TRUE(SetText(HKEY_LOCAL_MACHINE, FilesKey, "ProgramFilesDir", fits));
  EXPECT_EQ(Text(app->GetInstallRoot(SystemApp::DefaultInstallRoot)), fits + "\\Orvello\\");
  for (std::size_t length : {tooLong.size(), std::size_t{260}, std::size_t{5000}}) {
    ASSERT_TRUE(SetText(HKEY_LOCAL_MACHINE, FilesKey, "ProgramFilesDir", std::string(length, 'g')));
    EXPECT_EQ(Text(app->GetInstallRoot(SystemApp::DefaultInstallRoot)), "C:\\Program Files\\Orvello\\") << length;
  }
  // A value that is missing gives the usual folder too.
  HKEY files = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, FilesKey, 0, KEY_ALL_ACCESS, &files), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(files, "ProgramFilesDir"), ERROR_SUCCESS);
  RegCloseKey(files);
  EXPECT_EQ(Text(app->GetInstallRoot(SystemApp::DefaultInstallRoot)), "C:\\Program Files\\Orvello\\");
}

TEST_F(SystemAppTest, SetInstallRootKeepsTheDefaultOrRecordsTheRootUnderBothRoots) {
  App app(false);
  ASSERT_NE(app.Get(), nullptr);
  // Kinds 0 and 1 keep the text as the default root until it is worked out again.
  app->SetInstallRoot("K:\\Kept\\", SystemApp::InstallRoot);
  EXPECT_EQ(Text(app->GetInstallRoot(SystemApp::DefaultInstallRoot)), "C:\\Program Files\\Orvello\\");
  app->SetInstallRoot("K:\\Kept\\", 7);  // nothing happens
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, ProductKey));

  app->SetInstallRoot("W:\\Written\\", SystemApp::RecordedInstallRoot);
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    RawValue raw;
    ASSERT_TRUE(GetRawValue(root, ProductKey, "MainPath", raw));
    EXPECT_EQ(raw.type, REG_SZ);
    EXPECT_EQ(raw.data, std::string("W:\\Written\\\0", 12));
  }
  App reader(false);
  ASSERT_NE(reader.Get(), nullptr);
  EXPECT_EQ(Text(reader->GetInstallRoot(SystemApp::InstallRoot)), "W:\\Written\\");
  // Null removes the recorded root again.
  app->SetInstallRoot(nullptr, SystemApp::RecordedInstallRoot);
  RawValue raw;
  EXPECT_FALSE(GetRawValue(HKEY_CURRENT_USER, ProductKey, "MainPath", raw));
  EXPECT_FALSE(GetRawValue(HKEY_LOCAL_MACHINE, ProductKey, "MainPath", raw));
}

TEST_F(SystemAppTest, InitialiseWorksOutEveryLocationAndTheSystemFacts) {
  ASSERT_TRUE(SetText(HKEY_CURRENT_USER, ProductKey, "MainPath", "D:\\Apps\\"));
  App app;
  ASSERT_NE(app.Get(), nullptr);
  EXPECT_EQ(app.Initialised(), ResultOk);
  EXPECT_EQ(Text(app->GetToolboxFolder()), "D:\\Apps\\Toolbox\\");
  EXPECT_EQ(Text(app->GetViewerFolder()), "D:\\Apps\\Viewer\\");
  EXPECT_EQ(Text(app->GetPluginFolder()), "D:\\Apps\\Plugin\\");

  char buffer[MAX_PATH + 1] = {};
  DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  ASSERT_GT(length, 0u);
  std::string module(buffer, length);
  EXPECT_EQ(Text(app->GetModuleFolder()), module.substr(0, module.rfind('\\') + 1));

  ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, buffer), S_OK);
  std::string desktop = buffer;
  if (desktop.back() != '\\') desktop += '\\';
  EXPECT_EQ(Text(app->GetDesktopFolder()), desktop);
  ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer), S_OK);
  std::string appData = buffer;
  if (appData.back() != '\\') appData += '\\';
  appData += "Orvello\\";
  EXPECT_EQ(Text(app->GetAppDataFolder()), appData);
  EXPECT_TRUE(FolderExists(appData));

  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD nameSize = sizeof name;
  ASSERT_TRUE(GetComputerNameA(name, &nameSize));
  EXPECT_EQ(Text(app->GetMachineName()), name);
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  ASSERT_TRUE(GetVersionExA(&version));
  EXPECT_EQ(app->GetOsMajorVersion(), static_cast<int32_t>(version.dwMajorVersion));
  EXPECT_EQ(app->GetOsMinorVersion(), static_cast<int32_t>(version.dwMinorVersion));
  EXPECT_GT(app->GetOsMajorVersion(), 0);
}

TEST_F(SystemAppTest, TheProductNameLosesItsFirstTenCharactersWhenLonger) {
  struct Case {
    const char* stored;
    std::string shown;
  };
  const Case cases[] = {{"Microsoft Windows XP", "Windows XP"}, {"0123456789", "0123456789"}, {"0123456789A", "A"},
                        {"Short", "Short"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(SetText(HKEY_LOCAL_MACHINE, ProductNameKey, "ProductName", c.stored));
    App app;
    ASSERT_NE(app.Get(), nullptr);
    EXPECT_EQ(Text(app->GetOsName()), c.shown) << c.stored;
  }
}

TEST_F(SystemAppTest, TheTemporaryFolderIsNewAndGoesWithTheApplication) {
  char tempPath[MAX_PATH + 1] = {};
  ASSERT_GT(GetTempPathA(MAX_PATH, tempPath), 0u);
  std::string first;
  std::string second;
  {
    // Two applications made in the same millisecond still get different folders.
    App one;
    App two;
    ASSERT_NE(one.Get(), nullptr);
    ASSERT_NE(two.Get(), nullptr);
    first = Text(one->GetTempFolder());
    second = Text(two->GetTempFolder());
    EXPECT_NE(first, second);
    for (const std::string& folder : {first, second}) {
      ASSERT_EQ(folder.compare(0, std::strlen(tempPath), tempPath), 0) << folder;
      std::string name = folder.substr(std::strlen(tempPath));
      EXPECT_EQ(name.compare(0, 3, "ORV"), 0) << name;
      EXPECT_EQ(name.back(), '\\');
      EXPECT_TRUE(FolderExists(folder)) << folder;
    }
    ASSERT_TRUE(WriteWholeFile(first + "a.tmp", "a"));
    ASSERT_TRUE(WriteWholeFile(first + "b.tmp", "b"));
    ASSERT_TRUE(WriteWholeFile(second + "c.tmp", "c"));
    ASSERT_TRUE(CreateDirectoryA((second + "kept").c_str(), nullptr));
    ASSERT_TRUE(WriteWholeFile(second + "kept\\inner.tmp", "inner"));
  }
  // Only files: no trace of the folder. Files and a subfolder: the files go, the rest stays.
  EXPECT_FALSE(FolderExists(first));
  EXPECT_TRUE(FolderExists(second));
  EXPECT_FALSE(FileExists(second + "c.tmp"));
  EXPECT_TRUE(FileExists(second + "kept\\inner.tmp"));
  RemoveTree(second);
}

TEST_F(SystemAppTest, ClearTempFolderDeletesTheFilesDirectlyInside) {
  App app;
  ASSERT_NE(app.Get(), nullptr);
  std::string folder = Text(app->GetTempFolder());
  ASSERT_TRUE(FolderExists(folder));
  ASSERT_TRUE(WriteWholeFile(folder + "one.bin", "1"));
  ASSERT_TRUE(CreateDirectoryA((folder + "sub").c_str(), nullptr));
  ASSERT_TRUE(WriteWholeFile(folder + "sub\\two.bin", "2"));
  EXPECT_EQ(app->ClearTempFolder(), ResultOk);
  EXPECT_FALSE(FileExists(folder + "one.bin"));
  EXPECT_TRUE(FileExists(folder + "sub\\two.bin"));
  ASSERT_TRUE(RemoveTree(folder + "sub\\"));
  // Without a temporary folder there is nothing to clear.
  App bare(false);
  ASSERT_NE(bare.Get(), nullptr);
  EXPECT_EQ(bare->ClearTempFolder(), ResultOk);
}

TEST_F(SystemAppTest, AFolderThatAlreadyExistsIsNeverTakenForThisRunsOwn) {
  // The names depend on a process-wide counter and the millisecond tick. The first application
  // shows the counter; the names the next one may try in the coming seconds are then planted as
  // someone else's folders, each holding a file.
  char tempPath[MAX_PATH + 1] = {};
  ASSERT_GT(GetTempPathA(MAX_PATH, tempPath), 0u);
  DWORD before = timeGetTime();
  App probe;
  DWORD after = timeGetTime();
  ASSERT_NE(probe.Get(), nullptr);
  std::string probeName = Text(probe->GetTempFolder()).substr(std::strlen(tempPath));
  int32_t probeNumber = 0;
  ASSERT_EQ(std::sscanf(probeName.c_str(), "ORV%d", &probeNumber), 1);
  // n = c * 123456789 + ((t + 1224122814) ^ 1932168259): 123456789 is odd, so c follows from n
  // and t through its inverse modulo 2^32.
  uint32_t inverse = 123456789u;
  for (int i = 0; i < 5; ++i) inverse *= 2u - 123456789u * inverse;
  uint32_t counter = 0;
  for (DWORD t = before; t <= after && counter == 0; ++t) {
    uint32_t c = (static_cast<uint32_t>(probeNumber) - ((t + 1224122814u) ^ 1932168259u)) * inverse;
    if (c < 1000000u) counter = c;
  }
  ASSERT_NE(counter, 0u) << "the counter could not be told from " << probeName;

  // The names of a stretch of milliseconds a little ahead are planted, then the next
  // application is made within that stretch.
  const DWORD lead = 2000;
  const DWORD window = 150;
  std::vector<std::string> planted;
  // The planted folders go again however the test ends.
  struct Unplant {
    std::vector<std::string>& folders;
    ~Unplant() {
      for (const std::string& folder : folders) RemoveTree(folder);
    }
  } unplant{planted};
  DWORD start = timeGetTime() + lead;
  for (DWORD t = start; t < start + window; ++t) {
    uint32_t n = (counter + 1) * 123456789u + ((t + 1224122814u) ^ 1932168259u);
    std::string folder = std::string(tempPath) + "ORV" + std::to_string(static_cast<int32_t>(n));
    if (CreateDirectoryA(folder.c_str(), nullptr)) planted.push_back(folder + "\\");
  }
  ASSERT_EQ(planted.size(), window);
  ASSERT_LT(timeGetTime(), start) << "planting took longer than the lead it had";
  while (timeGetTime() < start) {
  }
  std::string next;
  {
    App app;
    DWORD used = timeGetTime();
    ASSERT_NE(app.Get(), nullptr);
    ASSERT_LT(used, start + window) << "the application was made after the planted stretch";
    next = Text(app->GetTempFolder());
    for (const std::string& folder : planted) ASSERT_NE(next, folder);
    EXPECT_TRUE(FolderExists(next));
  }
  // The teardown removed this run's folder and none of the others.
  EXPECT_FALSE(FolderExists(next));
  std::size_t kept = 0;
  for (const std::string& folder : planted) kept += FolderExists(folder) ? 1 : 0;
  EXPECT_EQ(kept, planted.size());
}

TEST_F(SystemAppTest, TheHeldTemporaryFolderCannotBeRenamedOrRemovedByOthers) {
  std::string folder;
  std::string aside;
  {
    App app;
    ASSERT_NE(app.Get(), nullptr);
    folder = Text(app->GetTempFolder());
    ASSERT_TRUE(FolderExists(folder));
    ASSERT_TRUE(WriteWholeFile(folder + "own.tmp", "own"));
    std::string name = folder.substr(0, folder.size() - 1);
    aside = name + "-aside";
    // Refused while the application holds the folder; files inside stay the application's.
    EXPECT_FALSE(MoveFileA(name.c_str(), aside.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(FolderExists(aside));
    EXPECT_TRUE(FileExists(folder + "own.tmp"));
  }
  // Released with the application: its files and the folder are gone.
  EXPECT_FALSE(FolderExists(folder));
  EXPECT_FALSE(FolderExists(aside + "\\"));
}

#ifndef _WIN32
// A standard user renames the temporary folder while the run goes on (no system call of the host
// asks for the hold) and puts something else at its name. Teardown then deletes nothing: not in the
// link's target, not in a folder made at the name, not through a link to the folder itself.
TEST_F(SystemAppTest, TeardownLeavesAloneWhatWasPutAtTheTemporaryFoldersName) {
  enum class Swap { LinkToOtherFolder, LinkToTheFolderMoved, FolderMadeAtTheName };
  struct Case {
    const char* what;
    Swap swap;
  };
  const Case cases[] = {
      {"a link to another folder", Swap::LinkToOtherFolder},
      {"a link to the folder, moved aside", Swap::LinkToTheFolderMoved},
      {"a new folder at the name", Swap::FolderMadeAtTheName},
  };
  TempFolder scratch;
  ASSERT_TRUE(scratch.Ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string victim = scratch / "victim\\";
    ASSERT_TRUE(CreateDirectoryA(victim.c_str(), nullptr));
    ASSERT_TRUE(WriteWholeFile(victim + "system.dll", "system"));
    ASSERT_TRUE(WriteWholeFile(victim + "config.ini", "config"));
    std::string folder;
    std::string aside = scratch / "aside";
    {
      App app;
      ASSERT_NE(app.Get(), nullptr);
      folder = Text(app->GetTempFolder());
      ASSERT_TRUE(FolderExists(folder));
      ASSERT_TRUE(WriteWholeFile(folder + "own.tmp", "own"));
      std::string name = HostPath(folder);
      ASSERT_EQ(std::rename(name.c_str(), HostPath(aside).c_str()), 0);
      switch (c.swap) {
        case Swap::LinkToOtherFolder:
          ASSERT_EQ(symlink(HostPath(victim).c_str(), name.c_str()), 0);
          break;
        case Swap::LinkToTheFolderMoved:
          ASSERT_EQ(symlink(HostPath(aside).c_str(), name.c_str()), 0);
          break;
        case Swap::FolderMadeAtTheName:
          ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
          ASSERT_TRUE(WriteWholeFile(folder + "system.dll", "system"));
          break;
      }
      // Asked for directly, the clearing deletes nothing either.
      EXPECT_EQ(app->ClearTempFolder(), ResultOk);
    }
    EXPECT_EQ(NamesIn(victim), (std::vector<std::string>{"config.ini", "system.dll"}));
    EXPECT_EQ(NamesIn(aside + "\\"), std::vector<std::string>{"own.tmp"});
    std::string name = HostPath(folder);
    if (c.swap == Swap::FolderMadeAtTheName) {
      EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"system.dll"});
      EXPECT_TRUE(RemoveTree(folder));
    } else {
      // The link is left as it was; it goes before anything is removed through it.
      EXPECT_EQ(unlink(name.c_str()), 0);
    }
    EXPECT_TRUE(RemoveTree(aside + "\\"));
    EXPECT_TRUE(RemoveTree(victim));
  }
}
#endif

TEST_F(SystemAppTest, InitialiseUnderAllocationFailuresFillsEachLocationWholeOrNotAtAll) {
  ASSERT_TRUE(SetText(HKEY_CURRENT_USER, ProductKey, "MainPath", "D:\\Apps\\"));
  std::vector<std::string> expected;
  using Getter = const char* (SystemApp::*)();
  const Getter getters[] = {&SystemApp::GetToolboxFolder, &SystemApp::GetViewerFolder, &SystemApp::GetPluginFolder,
                            &SystemApp::GetModuleFolder,  &SystemApp::GetDesktopFolder, &SystemApp::GetAppDataFolder,
                            &SystemApp::GetMachineName,   &SystemApp::GetOsName,        &SystemApp::GetCommandText};
  {
    App reference;
    ASSERT_NE(reference.Get(), nullptr);
    for (Getter get : getters) expected.push_back(Text((reference.Get()->*get)()));
  }
  char tempPath[MAX_PATH + 1] = {};
  ASSERT_GT(GetTempPathA(MAX_PATH, tempPath), 0u);

  int count = WalkAllocationFailures([&](int n) {
    SystemApp* app = ConstructSystemApp(core, nullptr, "setup.exe /quiet", 1);
    EXPECT_NE(app, nullptr);
    if (app == nullptr) return false;
    app->AddRef();
    ArmAllocationFailure(n);
    Result result = app->Initialise();
    bool fired = DisarmAllocationFailure();
    // 1 only when the path buffer could not be had.
    EXPECT_TRUE(result == ResultOk || (fired && result == ResultFailed)) << n;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      std::string got = Text((app->*getters[i])());
      if (fired) {
        EXPECT_TRUE(got == expected[i] || got == "<null>") << "location " << i << " after failure " << n << ": " << got;
      } else {
        EXPECT_EQ(got, expected[i]) << "location " << i;
      }
    }
    // A temporary folder is one this run made, or none.
    std::string temp = Text(app->GetTempFolder());
    if (temp != "<null>") {
      EXPECT_EQ(temp.compare(0, std::strlen(tempPath), tempPath), 0) << temp;
      EXPECT_TRUE(FolderExists(temp)) << temp;
    } else {
      EXPECT_TRUE(fired);
    }
    app->Release();
    if (temp != "<null>") {
      EXPECT_FALSE(FolderExists(temp)) << "left behind after failure " << n;
    }
    return fired;
  });
  EXPECT_GT(count, 10);
}

TEST_F(SystemAppTest, TeardownUnderAllocationFailuresLeavesNoBlockBehind) {
  WalkAllocationFailures([&](int n) {
    SystemApp* app = ConstructSystemApp(core, nullptr, nullptr, 0);
    EXPECT_NE(app, nullptr);
    if (app == nullptr) return false;
    app->AddRef();
    EXPECT_EQ(app->Initialise(), ResultOk);
    std::string temp = Text(app->GetTempFolder());
    EXPECT_TRUE(WriteWholeFile(temp + "one.tmp", "1"));
    EXPECT_TRUE(WriteWholeFile(temp + "two.tmp", "2"));
    ArmAllocationFailure(n);
    app->Release();
    bool fired = DisarmAllocationFailure();
    // A failure may leave files (and so the folder) behind, never a block; without one the folder
    // is gone.
    if (!fired) {
      EXPECT_FALSE(FolderExists(temp));
    } else if (FolderExists(temp)) {
      RemoveTree(temp);
    }
    return fired;
  });
}

TEST_F(SystemAppTest, TheCoresTeardownTakesTheRegisteredApplicationWhateverItsCount) {
  SystemApp* app = ConstructSystemApp(core, nullptr, "x", 1);
  ASSERT_NE(app, nullptr);
  ASSERT_EQ(app->Initialise(), ResultOk);
  app->AddRef();
  app->AddRef();
  core->SetService(TypeSystemApp, app);
  EXPECT_EQ(core->GetService(TypeSystemApp), app);
  std::string temp = Text(app->GetTempFolder());
  ASSERT_TRUE(FolderExists(temp));
  ASSERT_TRUE(WriteWholeFile(temp + "left.tmp", "x"));
  StopCore();
  EXPECT_EQ(GetCore(), nullptr);
  EXPECT_FALSE(FolderExists(temp));
  core = StartCore();
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(core->GetService(TypeSystemApp), nullptr);

  // Released while registered, the application takes its entry with it.
  SystemApp* released = ConstructSystemApp(core, nullptr, nullptr, 0);
  ASSERT_NE(released, nullptr);
  released->AddRef();
  core->SetService(TypeSystemApp, released);
  released->Release();
  EXPECT_EQ(core->GetService(TypeSystemApp), nullptr);
}

TEST_F(SystemAppTest, WaitForInputReturnsWhenTheTimeIsUp) {
  App app(false);
  ASSERT_NE(app.Get(), nullptr);
  DWORD start = timeGetTime();
  EXPECT_EQ(app->WaitForInput(30), WAIT_TIMEOUT);
  EXPECT_GE(timeGetTime() - start, 20u);
  EXPECT_EQ(app->WaitForInput(0), WAIT_TIMEOUT);
}
