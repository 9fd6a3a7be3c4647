// The I/O failure hook: the armed call fails with the chosen error and does nothing; the calls
// before it and after it work. The same tests run on our Linux layer and, under Wine, through the
// redirects to the Windows API, which this file takes in as the framework's sources do.
#define ORV2_IO_HOOKED_CALLS
#include <functional>
#include <string>

#include "PlatformTest.h"
#include "common/RegistryScratch.h"
#include "platform/IoFailure.h"

namespace ORV2Test {
namespace {

// An error none of these calls would give by itself here.
const DWORD kInjected = ERROR_WRITE_PROTECT;

class IoFailureTest : public PlatformTest {
 protected:
  void TearDown() override { ORV2::IoHooks::Clear(); }

  // Arms the hook for the next call, makes it through `call` (which gives whether the call
  // succeeded) and checks that it failed with the chosen error.
  void ExpectInjected(const char* what, const std::function<bool()>& call) {
    ORV2::IoHooks::FailAt(1, kInjected);
    SetLastError(ERROR_SUCCESS);
    bool succeeded = call();
    DWORD error = GetLastError();
    EXPECT_TRUE(ORV2::IoHooks::Fired()) << what;
    ORV2::IoHooks::Clear();
    EXPECT_FALSE(succeeded) << what;
    EXPECT_EQ(kInjected, error) << what;
  }
};

TEST_F(IoFailureTest, EachHookedCallFailsWithTheChosenErrorAndChangesNothing) {
  Make("f.txt", "0123456789");
  HANDLE file = Open("f.txt", GENERIC_READ | GENERIC_WRITE, 0);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  ASSERT_EQ(4u, SetFilePointer(file, 4, nullptr, FILE_BEGIN));

  char buffer[4] = {};
  DWORD count = 99;
  ExpectInjected("ReadFile", [&] { return ReadFile(file, buffer, 2, &count, nullptr) != FALSE; });
  EXPECT_EQ(0u, count);
  ExpectInjected("WriteFile", [&] { return WriteFile(file, "xy", 2, &count, nullptr) != FALSE; });
  EXPECT_EQ(0u, count);
  ExpectInjected("SetFilePointer", [&] { return SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER; });
  ExpectInjected("SetEndOfFile", [&] { return SetEndOfFile(file) != FALSE; });
  // The position, the contents and the length are as they were, and the calls work again.
  EXPECT_EQ(4u, SetFilePointer(file, 0, nullptr, FILE_CURRENT));
  ASSERT_TRUE(ReadFile(file, buffer, 2, &count, nullptr));
  EXPECT_EQ("45", std::string(buffer, count));
  EXPECT_EQ(10u, GetFileSize(file, nullptr));
  CloseHandle(file);
  EXPECT_EQ("0123456789", Contents("f.txt"));

  ExpectInjected("MoveFileA", [&] { return MoveFileA(At("f.txt").c_str(), At("g.txt").c_str()) != FALSE; });
  ExpectInjected("DeleteFileA", [&] { return DeleteFileA(At("f.txt").c_str()) != FALSE; });
  EXPECT_EQ("0123456789", Contents("f.txt"));
  EXPECT_FALSE(Exists("g.txt"));
  ExpectInjected("CreateDirectoryA", [&] { return CreateDirectoryA(At("dir").c_str(), nullptr) != FALSE; });
  EXPECT_FALSE(Exists("dir"));
  MakeFolder("gone");
  ExpectInjected("RemoveDirectoryA", [&] { return RemoveDirectoryA(At("gone").c_str()) != FALSE; });
  EXPECT_TRUE(Exists("gone"));
}

// A listing fails where it starts or at any later entry, and the search still closes.
TEST_F(IoFailureTest, ListingCallsFailWithTheChosenError) {
  Make("a.txt");
  Make("b.txt");
  WIN32_FIND_DATAA data;
  ExpectInjected("FindFirstFileA", [&] {
    HANDLE search = FindFirstFileA(At("*").c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    return search != INVALID_HANDLE_VALUE;
  });
  HANDLE search = FindFirstFileA(At("*").c_str(), &data);
  ASSERT_NE(INVALID_HANDLE_VALUE, search);
  ExpectInjected("FindNextFileA", [&] { return FindNextFileA(search, &data) != FALSE; });
  EXPECT_TRUE(FindClose(search));
}

// Each registry call the framework makes fails with the chosen error as its result and changes
// nothing; RegCloseKey is never failed.
TEST_F(IoFailureTest, RegistryCallsFailWithTheChosenErrorAndChangeNothing) {
  ScratchKey scratch;
  ASSERT_TRUE(scratch.Ok());
  const BYTE one[] = "1";
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(scratch.Key(), "kept", 0, REG_SZ, one, sizeof one));
  HKEY made = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(scratch.Key(), "sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(made));
  char text[64];
  DWORD size = sizeof text;
  LONG textSize = sizeof text;
  DWORD type = 0;
  DWORD length = sizeof text;
  const std::vector<std::pair<const char*, std::function<LONG()>>> calls = {
      {"RegOpenKeyA", [&] { return RegOpenKeyA(scratch.Key(), "sub", &made); }},
      {"RegOpenKeyExA", [&] { return RegOpenKeyExA(scratch.Key(), "sub", 0, KEY_READ, &made); }},
      {"RegCreateKeyA", [&] { return RegCreateKeyA(scratch.Key(), "new", &made); }},
      {"RegCreateKeyExA",
       [&] { return RegCreateKeyExA(scratch.Key(), "new", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr); }},
      {"RegQueryValueA", [&] { return RegQueryValueA(scratch.Key(), "sub", text, &textSize); }},
      {"RegQueryValueExA", [&] { return RegQueryValueExA(scratch.Key(), "kept", nullptr, &type, reinterpret_cast<BYTE*>(text), &size); }},
      {"RegSetValueA", [&] { return RegSetValueA(scratch.Key(), "sub", REG_SZ, "2", 1); }},
      {"RegSetValueExA", [&] { return RegSetValueExA(scratch.Key(), "kept", 0, REG_SZ, reinterpret_cast<const BYTE*>("2"), 2); }},
      {"RegDeleteKeyA", [&] { return RegDeleteKeyA(scratch.Key(), "sub"); }},
      {"RegDeleteValueA", [&] { return RegDeleteValueA(scratch.Key(), "kept"); }},
      {"RegEnumKeyExA", [&] { return RegEnumKeyExA(scratch.Key(), 0, text, &length, nullptr, nullptr, nullptr, nullptr); }},
      {"RegEnumValueA", [&] { return RegEnumValueA(scratch.Key(), 0, text, &length, nullptr, nullptr, nullptr, nullptr); }},
      {"RegQueryInfoKeyA", [&] {
         return RegQueryInfoKeyA(scratch.Key(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr);
       }},
  };
  for (const auto& call : calls) {
    made = nullptr;
    size = sizeof text;
    textSize = sizeof text;
    length = sizeof text;
    ORV2::IoHooks::FailAt(1, kInjected);
    LONG result = call.second();
    EXPECT_TRUE(ORV2::IoHooks::Fired()) << call.first;
    ORV2::IoHooks::Clear();
    EXPECT_EQ(static_cast<LONG>(kInjected), result) << call.first;
    EXPECT_EQ(nullptr, made) << call.first;
  }
  // Nothing changed: the value, the subkey and no new key.
  size = sizeof text;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(scratch.Key(), "kept", nullptr, &type, reinterpret_cast<BYTE*>(text), &size));
  EXPECT_STREQ("1", text);
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(scratch.Key(), "sub", 0, KEY_READ, &made));
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(made));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(scratch.Key(), "new", 0, KEY_READ, &made));
  // Closing is not counted.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(scratch.Key(), "sub", 0, KEY_READ, &made));
  ORV2::IoHooks::FailAt(1, kInjected);
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(made));
  EXPECT_FALSE(ORV2::IoHooks::Fired());
  ORV2::IoHooks::Clear();
}

// A failure that persists, as a full disk: the Nth counted call and every one after it fail, until
// the hook is disarmed.
TEST_F(IoFailureTest, APersistingFailureFailsEveryCallFromTheNthOn) {
  Make("f.txt", "abc");
  HANDLE file = Open("f.txt", GENERIC_READ | GENERIC_WRITE, 0);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  char c = 0;
  DWORD count = 0;
  ORV2::IoHooks::FailFrom(2, kInjected);
  EXPECT_TRUE(ReadFile(file, &c, 1, &count, nullptr));
  EXPECT_FALSE(ORV2::IoHooks::Fired());
  for (int i = 0; i < 3; ++i) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(WriteFile(file, "x", 1, &count, nullptr)) << i;
    EXPECT_EQ(kInjected, GetLastError()) << i;
    EXPECT_FALSE(ReadFile(file, &c, 1, &count, nullptr)) << i;
  }
  EXPECT_FALSE(CreateDirectoryA(At("dir").c_str(), nullptr));
  EXPECT_TRUE(ORV2::IoHooks::Fired());
  EXPECT_EQ(8u, ORV2::IoHooks::Calls());
  ORV2::IoHooks::Clear();
  // Disarmed, the calls work again, and nothing failed was done.
  EXPECT_TRUE(ReadFile(file, &c, 1, &count, nullptr));
  EXPECT_EQ('b', c);
  CloseHandle(file);
  EXPECT_EQ("abc", Contents("f.txt"));
  EXPECT_FALSE(Exists("dir"));
}

// Natively the failure comes where a late failure of the real call would: after the file is made
// and its sharing marks taken. Either way a failed call leaves no file behind, and an existing
// file keeps its contents.
TEST_F(IoFailureTest, AFailedCreateFileLeavesNoFileAndChangesNone) {
  for (DWORD disposition : {CREATE_NEW, CREATE_ALWAYS, OPEN_ALWAYS}) {
    ExpectInjected("CreateFileA", [&] {
      HANDLE made = Open("new.txt", GENERIC_WRITE, 0, disposition);
      if (made != INVALID_HANDLE_VALUE) CloseHandle(made);
      return made != INVALID_HANDLE_VALUE;
    });
    EXPECT_FALSE(Exists("new.txt")) << disposition;
    EXPECT_FALSE(Exists("NEW.TXT")) << disposition;  // nor does the name linger in a lookup
  }
  Make("old.txt", "keep");
  ExpectInjected("CreateFileA", [&] {
    HANDLE replaced = Open("old.txt", GENERIC_WRITE, 0, CREATE_ALWAYS);
    if (replaced != INVALID_HANDLE_VALUE) CloseHandle(replaced);
    return replaced != INVALID_HANDLE_VALUE;
  });
  EXPECT_EQ("keep", Contents("old.txt"));
  // The file the failed call made is not held: it can be made again at once.
  HANDLE made = Open("new.txt", GENERIC_WRITE, 0, CREATE_NEW);
  EXPECT_NE(INVALID_HANDLE_VALUE, made);
  if (made != INVALID_HANDLE_VALUE) CloseHandle(made);
}

TEST_F(IoFailureTest, TheNthCountedCallFailsAndOnlyTheChosenKindsCount) {
  Make("f.txt", "abc");
  HANDLE file = Open("f.txt", GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  char c = 0;
  DWORD count = 0;
  // The third read fails; the positioning in between is not counted.
  ORV2::IoHooks::FailAt(3, kInjected, ORV2::IoHooks::CallRead);
  EXPECT_TRUE(ReadFile(file, &c, 1, &count, nullptr));
  EXPECT_NE(INVALID_SET_FILE_POINTER, SetFilePointer(file, 1, nullptr, FILE_BEGIN));
  EXPECT_TRUE(ReadFile(file, &c, 1, &count, nullptr));
  EXPECT_FALSE(ORV2::IoHooks::Fired());
  EXPECT_EQ(2u, ORV2::IoHooks::Calls());
  EXPECT_FALSE(ReadFile(file, &c, 1, &count, nullptr));
  EXPECT_EQ(kInjected, GetLastError());
  EXPECT_TRUE(ORV2::IoHooks::Fired());
  // One failure only: the next read goes on where the last good one ended.
  EXPECT_TRUE(ReadFile(file, &c, 1, &count, nullptr));
  EXPECT_EQ('c', c);
  ORV2::IoHooks::Clear();
  CloseHandle(file);
}

}  // namespace
}  // namespace ORV2Test
