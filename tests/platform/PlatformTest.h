#pragma once
// What the platform tests share: a fresh folder per test and short forms of the calls they repeat.
#include <gtest/gtest.h>

#include <string>

#include "common/TempFolder.h"
#include "platform/WinApi.h"

namespace ORV2Test {

// Wine differs from Windows in a few details; the tests that meet one say so and accept Wine's way.
inline bool RunningUnderWine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

class PlatformTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp.Ok()); }

  std::string At(const std::string& name) const { return temp / name; }

  HANDLE Open(const std::string& name, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING) const {
    return CreateFileA(At(name).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  // Creates (or replaces) a file with the given contents.
  void Make(const std::string& name, const std::string& bytes = std::string()) const {
    ASSERT_TRUE(WriteWholeFile(At(name), bytes)) << name;
  }

  void MakeFolder(const std::string& name) const { ASSERT_TRUE(CreateDirectoryA(At(name).c_str(), nullptr)) << name; }

  std::string Contents(const std::string& name) const {
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(At(name), bytes)) << name;
    return bytes;
  }

  bool Exists(const std::string& name) const { return GetFileAttributesA(At(name).c_str()) != INVALID_FILE_ATTRIBUTES; }

  TempFolder temp;
};

}  // namespace ORV2Test
