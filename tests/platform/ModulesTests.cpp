// Loaded modules: the fixture library (a DLL on Windows, a shared object named like one natively)
// copied into a test folder, loaded, called, held while loaded and let go when freed. Also OLE's
// counting and ShellExecuteA's refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PlatformTest.h"
#include "common/RunProgram.h"
#include "platform/HostPath.h"
#include "platform/WinApi.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace ORV2Test {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

class ModulesTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    std::string bytes;
    char fixture[4096];
    ASSERT_TRUE(ORV2::Platform::HostToWindowsPath(ProgramBesideTests("orv2_fixture").c_str(), fixture, sizeof fixture));
    // The library has a DLL's name on both sides (the name of a program beside the tests has ".exe" on Windows).
    std::string path(fixture);
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".exe") == 0) path.resize(path.size() - 4);
    path += ".dll";
    ASSERT_TRUE(ReadWholeFile(path, bytes)) << path;
    Make("Control.dll", bytes);
  }
};

typedef int(WINAPI* AnswerCall)();
typedef long(WINAPI* RegisterCall)();

// An export as the function it is (through void(*)(), the cast that says the types differ on purpose).
template <typename Call>
Call Export(HMODULE module, const char* name) {
  return reinterpret_cast<Call>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

TEST_F(ModulesTest, ALoadedLibraryIsCalledAndItsFileHeldUntilFreed) {
  HMODULE module = LoadLibraryA(At("Control.dll").c_str());
  ASSERT_NE(nullptr, module) << GetLastError();
  AnswerCall answer = Export<AnswerCall>(module, "FixtureAnswer");
  ASSERT_NE(nullptr, answer);
  EXPECT_EQ(42, answer());
  RegisterCall registerServer = Export<RegisterCall>(module, "DllRegisterServer");
  ASSERT_NE(nullptr, registerServer);
  EXPECT_EQ(1, registerServer());
  EXPECT_EQ(nullptr, GetProcAddress(module, "NoSuchExport"));
  EXPECT_EQ(ERROR_PROC_NOT_FOUND, GetLastError());

  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(module, path, sizeof path);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(Lower(At("Control.dll")), Lower(path));

  // Held as Windows holds a loaded DLL: read and renamed, not deleted or written.
  EXPECT_FALSE(DeleteFileA(At("Control.dll").c_str()));
  EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open("Control.dll", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
  EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
  HANDLE reader = Open("Control.dll", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  EXPECT_NE(INVALID_HANDLE_VALUE, reader);
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  ASSERT_TRUE(MoveFileA(At("Control.dll").c_str(), At("Control.old").c_str()));
  EXPECT_FALSE(DeleteFileA(At("Control.old").c_str()));

  // A second load counts: the file stays held until the last free.
  HMODULE again = LoadLibraryA(At("Control.old").c_str());
  EXPECT_EQ(module, again);
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_FALSE(DeleteFileA(At("Control.old").c_str()));
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_TRUE(DeleteFileA(At("Control.old").c_str())) << GetLastError();
}

TEST_F(ModulesTest, WhatCannotBeLoadedIsTold) {
  EXPECT_EQ(nullptr, LoadLibraryA(At("Missing.dll").c_str()));
  EXPECT_EQ(ERROR_MOD_NOT_FOUND, GetLastError());
  Make("Text.dll", "not a library at all, only some text that is long enough to be read as one");
  EXPECT_EQ(nullptr, LoadLibraryA(At("Text.dll").c_str()));
  EXPECT_EQ(ERROR_BAD_EXE_FORMAT, GetLastError());
  // A file that someone has open for writing is not loaded.
  HANDLE writer = Open("Control.dll", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_NE(INVALID_HANDLE_VALUE, writer);
  HMODULE module = LoadLibraryA(At("Control.dll").c_str());
  EXPECT_EQ(nullptr, module);
  if (module != nullptr) FreeLibrary(module);
  CloseHandle(writer);
}

TEST(OleTest, InitialisationIsCountedPerThread) {
  EXPECT_EQ(S_OK, OleInitialize(nullptr));
  EXPECT_EQ(S_FALSE, OleInitialize(nullptr));
  OleUninitialize();
  OleUninitialize();
  EXPECT_EQ(S_OK, OleInitialize(nullptr));
  OleUninitialize();
}

TEST_F(ModulesTest, ShellExecuteRefusesWhatDoesNotExist) {
  HINSTANCE result = ShellExecuteA(nullptr, nullptr, At("Missing.txt").c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  EXPECT_LE(reinterpret_cast<intptr_t>(result), 32);
}

#ifndef _WIN32
// Natively a program file is started with its parameters, without waiting for it.
TEST_F(ModulesTest, ShellExecuteStartsAProgramWithItsParameters) {
  Make("run.sh", "#!/bin/sh\necho \"$1 $2\" > \"$3.tmp\" && mv \"$3.tmp\" \"$3\"\n");
  char host[4096];
  ASSERT_TRUE(ORV2::Platform::WindowsToHostPath(At("run.sh").c_str(), host, sizeof host));
  ASSERT_EQ(0, chmod(host, 0755));
  std::string marker = std::string(host) + ".out";
  std::string parameters = "one two " + marker;
  HINSTANCE result = ShellExecuteA(nullptr, "open", At("run.sh").c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL);
  EXPECT_GT(reinterpret_cast<intptr_t>(result), 32);
  std::string written;
  for (int i = 0; i < 100 && !ReadWholeFile(At("run.sh.out"), written); ++i) MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLEVENTS);
  EXPECT_EQ("one two\n", written);
}
#endif

}  // namespace
}  // namespace ORV2Test
