// Application objects in a child process of this test program: natively, a store that no run has
// touched yet, and a program whose own path is too long for its 260-byte buffer. Under Wine a new
// prefix takes about a minute to make, and no program can be started from a path beyond 260
// characters, so these run natively only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "SavedKey.h"
#include "common/CoreTest.h"
#include "common/HostPaths.h"
#include "common/RunProgram.h"
#include "common/ScopedEnvironment.h"
#include "common/TempFolder.h"
#include "platform/WinApi.h"
#include "system/SystemApp.h"

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace ORV2;
using namespace ORV2Test;

namespace {

// Set in the child's environment to the case it is to run.
const char* const ChildCase = "ORV2TEST_SYSTEM_CHILD";

bool IsChild(const char* which) {
  const char* value = std::getenv(ChildCase);
  return value != nullptr && std::strcmp(value, which) == 0;
}

class SystemAppChildTest : public CoreTest {};

#ifndef _WIN32
// Runs one child case of this program; its output when it fails.
void RunChild(const std::string& program, const char* which, const char* filter) {
  ScopedEnvironment child(ChildCase, which);
  ProgramRun run = RunProgram(program, {std::string("--gtest_filter=") + filter});
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
}
#endif

}  // namespace

// The child side of AFreshStore.
TEST_F(SystemAppChildTest, FreshStoreChild) {
  if (!IsChild("fresh")) GTEST_SKIP() << "runs in a child started by AFreshStore";
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Orvello"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvello"));
  SystemApp* app = ConstructSystemApp(core, nullptr, nullptr, 0);
  ASSERT_NE(app, nullptr);
  app->AddRef();
  EXPECT_EQ(app->Initialise(), ResultOk);
  // As on a fresh Windows installation: the program-files folder, no recorded root.
  EXPECT_STREQ(app->GetInstallRoot(SystemApp::InstallRoot), "C:\\Program Files\\Orvello\\");
  EXPECT_STREQ(app->GetViewerFolder(), "C:\\Program Files\\Orvello\\Viewer\\");
  EXPECT_STREQ(app->GetInstallRoot(SystemApp::RecordedInstallRoot), "");
  EXPECT_NE(app->GetOsName(), nullptr);
  EXPECT_NE(app->GetTempFolder(), nullptr);
  EXPECT_NE(app->GetAppDataFolder(), nullptr);
  // Reading the root left the empty product key under both roots.
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    EXPECT_TRUE(KeyExists(root, "Software\\Orvello"));
    RawValue raw;
    EXPECT_FALSE(GetRawValue(root, "Software\\Orvello", "MainPath", raw));
  }
  app->Release();
}

TEST_F(SystemAppChildTest, AFreshStore) {
#ifdef _WIN32
  GTEST_SKIP() << "a new Wine prefix takes about a minute to make; the build's prefix is used throughout";
#else
  if (std::getenv(ChildCase) != nullptr) GTEST_SKIP() << "the child runs one case only";
  TempFolder drives;
  ASSERT_TRUE(drives.Ok());
  std::string root = HostPath(drives.Path()) + "/";
  ASSERT_NE(root, "/");
  ScopedEnvironment fresh("ORV2_DRIVE_ROOT", root.c_str());
  RunChild(ProgramBesideTests("system_tests"), "fresh", "SystemAppChildTest.FreshStoreChild");
#endif
}

// The child side of ALongProgramPath.
TEST_F(SystemAppChildTest, LongProgramPathChild) {
  if (!IsChild("long")) GTEST_SKIP() << "runs in a child started by ALongProgramPath";
  // The product keys that reading the install root creates go again with the test.
  SavedKey user(HKEY_CURRENT_USER, "Software\\Orvello", false);
  SavedKey machine(HKEY_LOCAL_MACHINE, "Software\\Orvello", false);
  char buffer[MAX_PATH] = {};
  ASSERT_EQ(GetModuleFileNameA(nullptr, buffer, MAX_PATH), static_cast<DWORD>(MAX_PATH));
  SystemApp* app = ConstructSystemApp(core, nullptr, nullptr, 0);
  ASSERT_NE(app, nullptr);
  app->AddRef();
  EXPECT_EQ(app->Initialise(), ResultOk);
  // A cut name is not the program's folder.
  EXPECT_EQ(app->GetModuleFolder(), nullptr);
  EXPECT_NE(app->GetViewerFolder(), nullptr);
  app->Release();
}

TEST_F(SystemAppChildTest, ALongProgramPath) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows starts no program from a path beyond 260 characters";
#else
  if (std::getenv(ChildCase) != nullptr) GTEST_SKIP() << "the child runs one case only";
  TempFolder folder;
  ASSERT_TRUE(folder.Ok());
  std::string deep = folder / (std::string(200, 'd') + "\\");
  ASSERT_TRUE(CreateDirectoryA(deep.substr(0, deep.size() - 1).c_str(), nullptr));
  deep += std::string(100, 'e') + "\\";
  ASSERT_TRUE(CreateDirectoryA(deep.substr(0, deep.size() - 1).c_str(), nullptr));
  std::string program = HostPath(deep) + "/system_tests";
  ASSERT_GT(deep.size() + std::strlen("system_tests"), static_cast<std::size_t>(MAX_PATH));
  // A link of its own, not a symbolic one: the path the program finds for itself is this one.
  ASSERT_EQ(link(ProgramBesideTests("system_tests").c_str(), program.c_str()), 0) << program;
  RunChild(program, "long", "SystemAppChildTest.LongProgramPathChild");
  unlink(program.c_str());
#endif
}
