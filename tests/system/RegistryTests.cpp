#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "SavedKey.h"
#include "common/AllocationWalk.h"
#include "common/CoreTest.h"
#include "core/Memory.h"
#include "platform/IoFailure.h"
#include "platform/RegistryTestHook.h"
#include "platform/WinApi.h"
#include "system/Registry.h"

using namespace ORV2;
using namespace ORV2Test;

namespace {

const char* const TestKey = "Software\\ORV2 System Tests";

RegistryHandle Handle(HKEY key) { return reinterpret_cast<RegistryHandle>(key); }

#define SKIP_WITHOUT_DENIAL(denial)                                                               \
  if (!(denial).Ok()) GTEST_SKIP() << "no key can be made to refuse access here: Wine does not " \
                                      "check access lists on registry keys"

class RegistryTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_TRUE(m_saved.Ok());
    ASSERT_TRUE(SetText(HKEY_CURRENT_USER, TestKey, "Present", "here"));
  }

  // ReadValue through a key opened on TestKey; "<-1>" when it fails.
  std::string Read(const char* name) {
    RegistryKey key(core);
    key.SetRoot(Handle(HKEY_CURRENT_USER));
    if (key.Open(TestKey) != 0) return "<not open>";
    char* text = nullptr;
    if (key.ReadValue(name, &text) != 0) return text == nullptr ? "<-1>" : "<-1 and a text>";
    std::string result = text;
    Free(text);
    return result;
  }

 private:
  SavedKey m_saved{HKEY_CURRENT_USER, TestKey};
};

}  // namespace

TEST_F(RegistryTest, OpenCloseAndRoots) {
  RegistryKey key(core);
  EXPECT_FALSE(key.IsOpen());
  EXPECT_EQ(key.Close(), 0);  // not open: nothing to close

  // The root starts as HKEY_LOCAL_MACHINE.
  EXPECT_EQ(key.Open(TestKey), 1);
  EXPECT_FALSE(key.IsOpen());
  EXPECT_EQ(key.Open("SOFTWARE\\Microsoft\\Windows\\CurrentVersion"), 0);
  EXPECT_TRUE(key.IsOpen());
  // No new root while open; the next open after Close still uses the old one.
  EXPECT_FALSE(key.SetRoot(Handle(HKEY_CURRENT_USER)));
  EXPECT_EQ(key.Close(), 0);
  EXPECT_FALSE(key.IsOpen());
  EXPECT_EQ(key.Open(TestKey), 1);
  EXPECT_TRUE(key.SetRoot(Handle(HKEY_CURRENT_USER)));
  EXPECT_EQ(key.Open(TestKey), 0);
  // Opening again while open neither fails nor loses the key.
  EXPECT_EQ(key.Open(TestKey), 0);
  EXPECT_TRUE(key.IsOpen());
  EXPECT_EQ(key.Open("Software\\ORV2 System Tests\\Missing"), 1);
  EXPECT_TRUE(key.IsOpen());  // a failed open leaves the open key as it was

  // The root numbers of the settings service.
  EXPECT_EQ(RegistryRoot(0), Handle(HKEY_CLASSES_ROOT));
  EXPECT_EQ(RegistryRoot(1), Handle(HKEY_CURRENT_USER));
  EXPECT_EQ(RegistryRoot(2), Handle(HKEY_LOCAL_MACHINE));
  EXPECT_EQ(RegistryRoot(3), Handle(HKEY_USERS));
  EXPECT_EQ(RegistryRoot(7), Handle(HKEY_CURRENT_USER));
  EXPECT_EQ(RegistryRoot(-1), Handle(HKEY_CURRENT_USER));
}

TEST_F(RegistryTest, CreateKeyWorksUnderTheRootOrTheOpenKeyAndKeepsTheKeyAsItWas) {
  RegistryKey key(core);
  key.SetRoot(Handle(HKEY_CURRENT_USER));
  EXPECT_EQ(key.CreateKey("Software\\ORV2 System Tests\\Made\\Deep"), 0);
  EXPECT_FALSE(key.IsOpen());
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\ORV2 System Tests\\Made\\Deep"));
  ASSERT_EQ(key.Open(TestKey), 0);
  EXPECT_EQ(key.CreateKey("Below"), 0);
  EXPECT_TRUE(key.IsOpen());
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\ORV2 System Tests\\Below"));
}

TEST_F(RegistryTest, NamedValuesAreFoundLoosely) {
  ASSERT_TRUE(SetText(HKEY_CURRENT_USER, TestKey, "InstallDir", "plain"));
  ASSERT_TRUE(SetText(HKEY_CURRENT_USER, TestKey, "\"Main Path\"", "quoted"));
  ASSERT_TRUE(SetText(HKEY_CURRENT_USER, TestKey, "Other", "other"));
  EXPECT_EQ(Read("^InstallDir"), "plain");
  EXPECT_EQ(Read("^install dir"), "plain");
  EXPECT_EQ(Read("^\"INSTALL DIR\""), "plain");
  EXPECT_EQ(Read("^mainpath"), "quoted");
  EXPECT_EQ(Read("^Main Path"), "quoted");
  // A name the key does not hold, after walking every value.
  EXPECT_EQ(Read("^Install"), "<-1>");
  EXPECT_EQ(Read("^"), "<-1>");
  // Without the '^' a name is a subkey whose default value is read.
  EXPECT_EQ(Read("InstallDir"), "<-1>");
}

TEST_F(RegistryTest, TextsOfEveryLengthComeBackWhole) {
  // The old walk's 100-byte buffers skipped longer names and texts.
  for (std::size_t length : {1u, 99u, 100u, 101u, 259u, 260u, 1000u, 70000u}) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
    std::string name = "Value" + std::string(length < 200 ? length : 200, 'N');
    ASSERT_TRUE(SetText(HKEY_CURRENT_USER, TestKey, name, text));
    EXPECT_EQ(Read(("^" + name).c_str()), text) << "length " << length;
    ASSERT_TRUE(SetText(HKEY_CURRENT_USER, std::string(TestKey) + "\\Sub" + std::to_string(length), "", text));
    EXPECT_EQ(Read(("Sub" + std::to_string(length)).c_str()), text) << "length " << length;
  }
}

TEST_F(RegistryTest, EveryTextReadIsZeroTerminatedWhateverTheDataHolds) {
  struct Case {
    const char* name;
    DWORD type;
    std::string data;
    std::string text;
  };
  const Case cases[] = {
      {"NoZero", REG_SZ, "no terminator", "no terminator"},
      {"Binary", REG_BINARY, std::string("abc\0def", 7), "abc"},
      {"BinaryNoZero", REG_BINARY, "xyz", "xyz"},
      {"Number", REG_DWORD, std::string("AB\0\0", 4), "AB"},
      {"Empty", REG_SZ, std::string(), ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SetRawValue(HKEY_CURRENT_USER, TestKey, c.name, c.type, c.data));
    // The walk takes any type; ReadValue's text is a new block the caller frees.
    EXPECT_EQ(Read((std::string("^") + c.name).c_str()), c.text) << c.name;
  }
  // A subkey's default value stored without its zero.
  ASSERT_TRUE(SetRawValue(HKEY_CURRENT_USER, std::string(TestKey) + "\\Bare", "", REG_SZ, "bare"));
  EXPECT_EQ(Read("Bare"), "bare");
}

TEST_F(RegistryTest, AKeyThatIsNotOpenFailsAtOnce) {
  // The old walk skipped every failing index and went on for ever on a key that is not open.
  RegistryKey key(core);
  char* text = nullptr;
  EXPECT_EQ(key.ReadValue("^Present", &text), -1);
  EXPECT_EQ(key.ReadValue("Present", &text), -1);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(key.WriteValue("^Present", "x"), -1);
  key.SetRoot(Handle(HKEY_CURRENT_USER));
  ASSERT_EQ(key.Open(TestKey), 0);
  EXPECT_EQ(key.Close(), 0);
  EXPECT_EQ(key.ReadValue("^Present", &text), -1);
  EXPECT_EQ(text, nullptr);
}

TEST_F(RegistryTest, WritingNamedValuesAndSubkeyDefaults) {
  RegistryKey key(core);
  key.SetRoot(Handle(HKEY_CURRENT_USER));
  ASSERT_EQ(key.Open(TestKey), 0);
  EXPECT_EQ(key.WriteValue("^Written", "C:\\Some Folder\\"), 0);
  RawValue raw;
  ASSERT_TRUE(GetRawValue(HKEY_CURRENT_USER, TestKey, "Written", raw));
  EXPECT_EQ(raw.type, REG_SZ);
  EXPECT_EQ(raw.data, std::string("C:\\Some Folder\\\0", 16));
  EXPECT_EQ(Read("^written"), "C:\\Some Folder\\");

  // A null text under a '^' name removes the value.
  EXPECT_EQ(key.WriteValue("^Written", nullptr), 0);
  EXPECT_FALSE(GetRawValue(HKEY_CURRENT_USER, TestKey, "Written", raw));
  EXPECT_EQ(Read("^Written"), "<-1>");
  EXPECT_EQ(key.WriteValue("^Written", nullptr), -1);  // nothing left to remove

  // Any other name writes the default value of that subkey; null deletes the subkey.
  EXPECT_EQ(key.WriteValue("Child", "default text"), 0);
  EXPECT_TRUE(GetRawValue(HKEY_CURRENT_USER, std::string(TestKey) + "\\Child", "", raw));
  EXPECT_EQ(Read("Child"), "default text");
  EXPECT_EQ(key.WriteValue("Child", nullptr), 0);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, std::string(TestKey) + "\\Child"));
  EXPECT_EQ(key.WriteValue("Child", nullptr), -1);
  // A subkey whose default value is empty has no text.
  ASSERT_TRUE(SetText(HKEY_CURRENT_USER, std::string(TestKey) + "\\EmptyDefault", "", ""));
  EXPECT_EQ(Read("EmptyDefault"), "<-1>");
}

TEST_F(RegistryTest, RegistryValueMovesItsTextBetweenItselfAndAKey) {
  RegistryKey key(core);
  key.SetRoot(Handle(HKEY_CURRENT_USER));
  ASSERT_EQ(key.Open(TestKey), 0);

  RegistryValue value("^Present");
  EXPECT_EQ(value.GetText(), nullptr);
  EXPECT_EQ(value.Write(key), 0);  // not valid: nothing is written
  EXPECT_EQ(Read("^Present"), "here");
  EXPECT_EQ(value.Read(key), 0);
  ASSERT_NE(value.GetText(), nullptr);
  EXPECT_STREQ(value.GetText(), "here");

  // A read that fails leaves no text, even after one that succeeded.
  RegistryValue missing("^Missing");
  EXPECT_STREQ(missing.SetText("set"), "set");
  EXPECT_EQ(missing.Read(key), -1);
  EXPECT_EQ(missing.GetText(), nullptr);
  EXPECT_EQ(missing.Write(key), 0);
  EXPECT_EQ(Read("^Missing"), "<-1>");

  // Set and written; SetText(null) then removes it.
  RegistryValue written("^Fresh");
  const char* copy = written.SetText("fresh text");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(written.GetText(), "fresh text");
  EXPECT_EQ(written.Write(key), 0);
  EXPECT_EQ(Read("^Fresh"), "fresh text");
  EXPECT_EQ(written.SetText(nullptr), nullptr);
  EXPECT_EQ(written.GetText(), nullptr);
  EXPECT_EQ(written.Write(key), 0);
  EXPECT_EQ(Read("^Fresh"), "<-1>");
}

TEST_F(RegistryTest, AllocationFailuresReadNothingOrTheWholeText) {
  std::string text(500, 'x');
  ASSERT_TRUE(SetText(HKEY_CURRENT_USER, TestKey, "Long Name Of A Value", text));
  for (const char* name : {"^longnameofavalue", "Present"}) {
    if (std::strcmp(name, "Present") == 0) {
      ASSERT_TRUE(SetText(HKEY_CURRENT_USER, std::string(TestKey) + "\\Present", "", text));
    }
    int count = WalkAllocationFailures([&](int n) {
      RegistryKey key(core);
      key.SetRoot(Handle(HKEY_CURRENT_USER));
      EXPECT_EQ(key.Open(TestKey), 0);
      char* read = nullptr;
      ArmAllocationFailure(n);
      int32_t result = key.ReadValue(name, &read);
      bool fired = DisarmAllocationFailure();
      if (fired) {
        // Told apart from a missing value, so that callers do not take a default instead.
        EXPECT_EQ(result, RegistryOutOfMemory) << name << " n=" << n;
        EXPECT_EQ(read, nullptr);
      } else {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(read != nullptr ? std::string(read) : std::string(), text);
      }
      Free(read);
      return fired;
    });
    EXPECT_GE(count, 1) << name;
  }
  // Setting a text whose copy cannot be had leaves the value as it was.
  RegistryValue value("^x");
  value.SetText("before");
  ArmAllocationFailure(1);
  EXPECT_EQ(value.SetText("after"), nullptr);
  EXPECT_TRUE(DisarmAllocationFailure());
  EXPECT_STREQ(value.GetText(), "before");
}

// A read the system refuses - the key's listing, a value of it, the value itself - is told apart
// from a missing value, so that callers do not take a default instead.
TEST_F(RegistryTest, RefusedReadsAreNoMissingValue) {
  ASSERT_TRUE(SetText(HKEY_CURRENT_USER, TestKey, "Named", "the text"));
  ASSERT_TRUE(SetText(HKEY_CURRENT_USER, std::string(TestKey) + "\\Present", "", "the text"));
  for (const char* name : {"^named", "Present"}) {
    int n = 1;
    for (;; ++n) {
      RegistryKey key(core);
      key.SetRoot(Handle(HKEY_CURRENT_USER));
      ASSERT_EQ(key.Open(TestKey), 0);
      char* read = nullptr;
      IoHooks::FailAt(static_cast<uint64_t>(n), ERROR_ACCESS_DENIED, IoHooks::CallRegistry);
      int32_t result = key.ReadValue(name, &read);
      DWORD error = GetLastError();
      bool fired = IoHooks::Fired();
      IoHooks::Clear();
      if (!fired) {
        EXPECT_EQ(result, 0) << name;
        EXPECT_EQ(read != nullptr ? std::string(read) : std::string(), "the text") << name;
        Free(read);
        break;
      }
      EXPECT_EQ(result, RegistryFailed) << name << " n=" << n;
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED)) << name << " n=" << n;
      EXPECT_EQ(read, nullptr) << name << " n=" << n;
    }
    EXPECT_GT(n, 1) << name;
  }
}

TEST_F(RegistryTest, KeysThatRefuseAccess) {
  const std::string locked = std::string(TestKey) + "\\Locked";
  const std::string readOnly = std::string(TestKey) + "\\ReadOnly";
  ASSERT_TRUE(SetText(HKEY_CURRENT_USER, locked, "Value", "locked"));
  ASSERT_TRUE(SetText(HKEY_CURRENT_USER, readOnly, "Value", "readable"));
  ScopedDenial all(HKEY_CURRENT_USER, locked, Platform::RegistryDenial::All);
  ScopedDenial writes(HKEY_CURRENT_USER, readOnly, Platform::RegistryDenial::Writes);
  SKIP_WITHOUT_DENIAL(all);
  ASSERT_TRUE(writes.Ok());

  RegistryKey key(core);
  key.SetRoot(Handle(HKEY_CURRENT_USER));
  // A key that exists but may not be opened is -1, not "missing".
  EXPECT_EQ(key.Open(locked.c_str()), -1);
  EXPECT_FALSE(key.IsOpen());
  char* text = nullptr;
  EXPECT_EQ(key.ReadValue("^Value", &text), -1);
  EXPECT_EQ(key.CreateKey((locked + "\\Below").c_str()), -1);

  ASSERT_EQ(key.Open(readOnly.c_str()), 0);
  ASSERT_EQ(key.ReadValue("^value", &text), 0);
  EXPECT_STREQ(text, "readable");
  Free(text);
  EXPECT_EQ(key.WriteValue("^Value", "changed"), -1);
  EXPECT_EQ(key.WriteValue("^Value", nullptr), -1);
  EXPECT_EQ(key.WriteValue("Sub", "changed"), -1);
  EXPECT_EQ(key.Close(), 0);
  RawValue raw;
  ASSERT_TRUE(GetRawValue(HKEY_CURRENT_USER, readOnly, "Value", raw));
  EXPECT_EQ(raw.data, std::string("readable\0", 9));
}
