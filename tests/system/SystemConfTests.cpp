#include <gtest/gtest.h>

#include <string>

#include "SavedKey.h"
#include "common/AllocationWalk.h"
#include "common/CoreTest.h"
#include "platform/RegistryTestHook.h"
#include "platform/WinApi.h"
#include "system/SystemConf.h"
#include "text/String.h"

using namespace ORV2;
using namespace ORV2Test;

namespace {

const char* const UserKey = "Software\\Orvello";
const char* const MachineKey = "SOFTWARE\\Orvello";

// Both branches of the product key are saved, emptied for the test and put back afterwards.
class SystemConfTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_TRUE(m_user.Ok());
    ASSERT_TRUE(m_machine.Ok());
    conf = MakeElement<SystemConf>();
    ASSERT_TRUE(conf);
  }
  void TearDown() override {
    conf.Reset();
    CoreTest::TearDown();
  }

  // GetString's result and text ("" when it leaves none).
  std::pair<Result, std::string> Get(const char* path) {
    String* out = nullptr;
    Result result = conf->GetString(path, &out);
    std::string text = out != nullptr && out->GetText() != nullptr ? out->GetText() : "";
    Element* element = out;
    core->ReleaseAndClear(&element);
    EXPECT_EQ(conf->IsOpen(), 0) << "a key stayed open after reading " << path;
    return {result, text};
  }

  ElementRef<SystemConf> conf;

 private:
  SavedKey m_user{HKEY_CURRENT_USER, UserKey};
  SavedKey m_machine{HKEY_LOCAL_MACHINE, MachineKey};
};

const char* const NoDenial = "no key can be made to refuse access here: Wine does not check access lists on keys";

}  // namespace

TEST_F(SystemConfTest, ElementBasics) {
  EXPECT_EQ(conf->GetType(), TypeSystemConf);
  EXPECT_EQ(conf->IsOpen(), 0);
  EXPECT_EQ(conf->CloseKey(), ResultOk);
  EXPECT_EQ(conf->QueryInterface(12), nullptr);
  EXPECT_EQ(conf->SetParameter(1), ResultFailed);
  // The reserved places do nothing and succeed.
  EXPECT_EQ(conf->Reserved14(1, 2), ResultOk);
  EXPECT_EQ(conf->Reserved19(1, 2), ResultOk);
  EXPECT_EQ(conf->Reserved21(1, 2), ResultOk);
  EXPECT_EQ(conf->Reserved31(1, 2), ResultOk);
  EXPECT_EQ(conf->IsOpen(), 0);
}

TEST_F(SystemConfTest, ReadsPreferTheUserBranchAndFallBackToTheMachine) {
  ASSERT_TRUE(SetText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvello\\Sub", "Name", "machine sub"));
  ASSERT_TRUE(SetText(HKEY_LOCAL_MACHINE, MachineKey, "Both", "machine both"));
  ASSERT_TRUE(SetText(HKEY_CURRENT_USER, UserKey, "Both", "user both"));
  ASSERT_TRUE(SetText(HKEY_CURRENT_USER, UserKey, "Name", "user name"));
  ASSERT_TRUE(SetText(HKEY_CURRENT_USER, UserKey, "", "user default"));
  ASSERT_TRUE(SetText(HKEY_CURRENT_USER, UserKey, "InstallDir", "plain"));
  ASSERT_TRUE(SetText(HKEY_LOCAL_MACHINE, MachineKey, "\"Data Dir\"", "quoted"));
  ASSERT_TRUE(SetText(HKEY_CURRENT_USER, UserKey, "Empty", ""));
  ASSERT_TRUE(SetNumber(HKEY_CURRENT_USER, UserKey, "Number", 7));
  ASSERT_TRUE(SetRawValue(HKEY_CURRENT_USER, UserKey, "Bare", REG_SZ, "no terminator"));
  const std::string longText(5000, 'L');
  ASSERT_TRUE(SetText(HKEY_LOCAL_MACHINE, MachineKey, "Long", longText));

  struct Case {
    const char* path;
    Result result;
    std::string text;
  };
  const Case cases[] = {
      {"Sub\\Name", ResultOk, "machine sub"},    // the user's open fails, the machine's succeeds
      {"Both", ResultOk, "user both"},           // the machine's value is not consulted
      {"Name", ResultOk, "user name"},
      {"", ResultOk, "user default"},            // the key's default value
      {"^install dir", ResultOk, "plain"},
      {"^data dir", ResultOk, "quoted"},
      {"^DataDir", ResultOk, "quoted"},
      {"Empty", ResultFailed, ""},               // an empty text reads as missing
      {"^Empty", ResultFailed, ""},
      {"Number", ResultFailed, ""},              // a number is no text
      {"Bare", ResultOk, "no terminator"},
      {"^bare", ResultOk, "no terminator"},
      {"Long", ResultOk, longText},
      {"^long", ResultOk, longText},
      {"Missing", ResultFailed, ""},             // the key is there, the value is not
      {"Sub\\Missing", ResultFailed, ""},
      {"Nowhere\\Name", ResultNotFound, ""},     // neither branch has the key
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Get(c.path), std::make_pair(c.result, c.text)) << "path '" << c.path << "'";
  }

  // A String handed in is filled, not replaced.
  ElementRef<String> given = MakeElement<String>();
  ASSERT_TRUE(given);
  String* out = given.Get();
  EXPECT_EQ(conf->GetString("Name", &out), ResultOk);
  EXPECT_EQ(out, given.Get());
  EXPECT_STREQ(given->GetText(), "user name");
  EXPECT_EQ(conf->GetString("Name", nullptr), ResultFailed);
}

TEST_F(SystemConfTest, ReadsNumbers) {
  ASSERT_TRUE(SetNumber(HKEY_CURRENT_USER, UserKey, "Count", 42));
  ASSERT_TRUE(SetNumber(HKEY_LOCAL_MACHINE, MachineKey, "Count", 99));
  ASSERT_TRUE(SetNumber(HKEY_LOCAL_MACHINE, MachineKey, "Machine Count", 77));
  ASSERT_TRUE(SetNumber(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvello\\Sub", "Negative", 0xFFFFFFFEu));
  ASSERT_TRUE(SetNumber(HKEY_CURRENT_USER, UserKey, "\"Loose Count\"", 5));
  ASSERT_TRUE(SetText(HKEY_CURRENT_USER, UserKey, "Text", "12"));
  ASSERT_TRUE(SetRawValue(HKEY_CURRENT_USER, UserKey, "Short", REG_DWORD, std::string("\1\0", 2)));

  struct Case {
    const char* path;
    Result result;
    int32_t number;
  };
  const Case cases[] = {
      {"Count", ResultOk, 42},       {"Sub\\Negative", ResultOk, -2}, {"^loosecount", ResultOk, 5},
      {"Text", ResultFailed, -100},  {"Short", ResultFailed, -100},   {"Missing", ResultFailed, -100},
      {"Nowhere\\Count", ResultNotFound, -100},
      // The user's key is there without the number: the machine's is read.
      {"Machine Count", ResultOk, 77},   {"^machinecount", ResultOk, 77},
  };
  for (const Case& c : cases) {
    int32_t number = -100;  // written only on success
    EXPECT_EQ(conf->GetInt(c.path, &number), c.result) << c.path;
    EXPECT_EQ(number, c.number) << c.path;
    EXPECT_EQ(conf->IsOpen(), 0);
  }
}

TEST_F(SystemConfTest, WritesPreferTheMachineBranch) {
  ElementRef<String> value = MakeElement<String>();
  ASSERT_TRUE(value);
  value->SetText("written");
  EXPECT_EQ(conf->SetString("Sub\\Name", value.Get()), ResultOk);
  EXPECT_EQ(conf->IsOpen(), 0);
  RawValue raw;
  ASSERT_TRUE(GetRawValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvello\\Sub", "Name", raw));
  EXPECT_EQ(raw.type, REG_SZ);
  EXPECT_EQ(raw.data, std::string("written\0", 8));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Orvello\\Sub"));
  EXPECT_EQ(Get("Sub\\Name"), std::make_pair(ResultOk, std::string("written")));

  // The key's default value, and a text of any length.
  const std::string longText(3000, 'w');
  value->SetText(longText.c_str());
  EXPECT_EQ(conf->SetString("", value.Get()), ResultOk);
  EXPECT_EQ(Get(""), std::make_pair(ResultOk, longText));

  // Nothing to write.
  EXPECT_EQ(conf->SetString("Name", nullptr), ResultFailed);
  ElementRef<String> textless = MakeElement<String>();
  ASSERT_TRUE(textless);
  EXPECT_EQ(conf->SetString("Name", textless.Get()), ResultFailed);
  EXPECT_EQ(conf->IsOpen(), 0);
}

TEST_F(SystemConfTest, RefusedKeys) {
  ASSERT_TRUE(SetText(HKEY_CURRENT_USER, UserKey, "Name", "user"));
  ASSERT_TRUE(SetNumber(HKEY_LOCAL_MACHINE, MachineKey, "Count", 3));
  ScopedDenial machineWrites(HKEY_LOCAL_MACHINE, MachineKey, Platform::RegistryDenial::Writes);
  if (!machineWrites.Ok()) GTEST_SKIP() << NoDenial;

  // The machine-wide branch may not be written: the user's takes the value.
  ElementRef<String> value = MakeElement<String>();
  ASSERT_TRUE(value);
  value->SetText("fallback");
  EXPECT_EQ(conf->SetString("Name", value.Get()), ResultOk);
  RawValue raw;
  ASSERT_TRUE(GetRawValue(HKEY_CURRENT_USER, UserKey, "Name", raw));
  EXPECT_EQ(raw.data, std::string("fallback\0", 9));
  EXPECT_FALSE(GetRawValue(HKEY_LOCAL_MACHINE, MachineKey, "Name", raw));

  {
    // Neither branch may be written: nothing is, and the result is still 0; the old value stays.
    ScopedDenial userWrites(HKEY_CURRENT_USER, UserKey, Platform::RegistryDenial::Writes);
    ASSERT_TRUE(userWrites.Ok());
    value->SetText("lost");
    EXPECT_EQ(conf->SetString("Name", value.Get()), ResultOk);
    EXPECT_EQ(Get("Name"), std::make_pair(ResultOk, std::string("fallback")));
  }

  {
    // Reading a branch that refuses access: the user's refusal is passed over, the machine's is
    // reported (26 for texts, 1 for numbers).
    ScopedDenial user(HKEY_CURRENT_USER, UserKey, Platform::RegistryDenial::All);
    ASSERT_TRUE(user.Ok());
    int32_t number = 0;
    EXPECT_EQ(conf->GetInt("Count", &number), ResultOk);
    EXPECT_EQ(number, 3);
    EXPECT_EQ(Get("Name"), std::make_pair(ResultFailed, std::string()));
    ScopedDenial machine(HKEY_LOCAL_MACHINE, MachineKey, Platform::RegistryDenial::All);
    ASSERT_TRUE(machine.Ok());
    EXPECT_EQ(Get("Name"), std::make_pair(ResultAccessDenied, std::string()));
    number = -5;
    EXPECT_EQ(conf->GetInt("Count", &number), ResultFailed);
    EXPECT_EQ(number, -5);
    // The user's branch may not be opened and the machine's not written: nothing is written.
    EXPECT_EQ(conf->SetString("Name", value.Get()), ResultOk);
    EXPECT_EQ(conf->IsOpen(), 0);
  }
}

TEST_F(SystemConfTest, AllocationFailuresOfItsOperations) {
  ASSERT_TRUE(SetText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvello\\Sub", "Install Dir", "machine"));
  ElementRef<String> value = MakeElement<String>();
  ASSERT_TRUE(value);
  value->SetText("walked");

  WalkAllocationFailures([&](int n) {
    // A SystemConf of its own for each attempt: the key path it keeps between operations
    // would count as a block left behind.
    ElementRef<SystemConf> conf = MakeElement<SystemConf>();
    EXPECT_TRUE(conf);
    String* out = nullptr;
    ArmAllocationFailure(n);
    Result result = conf->GetString("Sub\\^installdir", &out);
    bool fired = DisarmAllocationFailure();
    // A failure may cost the loose lookup and end in "missing", but never gives another text.
    if (!fired) {
      EXPECT_EQ(result, ResultOk);
    }
    if (result == ResultOk) {
      EXPECT_STREQ(out != nullptr ? out->GetText() : "", "machine") << n;
    }
    EXPECT_EQ(conf->IsOpen(), 0);
    Element* element = out;
    core->ReleaseAndClear(&element);
    return fired;
  });

  WalkAllocationFailures([&](int n) {
    RemoveKeyTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvello\\Walk");
    ElementRef<SystemConf> conf = MakeElement<SystemConf>();
    EXPECT_TRUE(conf);
    ArmAllocationFailure(n);
    Result result = conf->SetString("Walk\\Value", value.Get());
    bool fired = DisarmAllocationFailure();
    RawValue raw;
    bool written = GetRawValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvello\\Walk", "Value", raw);
    // The whole value in the machine-wide branch, or nothing anywhere: running out of storage
    // never sends the value to the user's branch or under another name.
    if (!fired) {
      EXPECT_EQ(result, ResultOk);
    }
    EXPECT_EQ(result == ResultOk, written) << n;
    if (written) {
      EXPECT_EQ(raw.data, std::string("walked\0", 7));
    }
    if (result != ResultOk) {
      EXPECT_EQ(result, ResultOutOfMemory) << n;
    }
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Orvello\\Walk")) << n;
    EXPECT_FALSE(GetRawValue(HKEY_LOCAL_MACHINE, MachineKey, "Value", raw)) << n;
    EXPECT_EQ(conf->IsOpen(), 0);
    return fired;
  });

  int32_t number = 0;
  ASSERT_TRUE(SetNumber(HKEY_CURRENT_USER, UserKey, "Count", 11));
  WalkAllocationFailures([&](int n) {
    number = 0;
    ElementRef<SystemConf> conf = MakeElement<SystemConf>();
    EXPECT_TRUE(conf);
    ArmAllocationFailure(n);
    Result result = conf->GetInt("^count", &number);
    bool fired = DisarmAllocationFailure();
    if (!fired) {
      EXPECT_EQ(result, ResultOk);
      EXPECT_EQ(number, 11);
    } else if (result != ResultOk) {
      EXPECT_EQ(number, 0);
    }
    return fired;
  });
}
