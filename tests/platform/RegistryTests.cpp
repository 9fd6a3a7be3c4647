// The registry: natively our SQLite store under the build tree, under Wine the real registry of the
// test prefix. Every test works below a scratch key that it removes again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/Bitness.h"
#include "common/RegistryScratch.h"
#include "platform/RegistryTestHook.h"
#include "platform/WinApi.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace ORV2Test {
namespace {

// Each test gets its own scratch key through the fixture; SetUp stops the test at once if that key
// could not be made, so no test writes outside it.
class RegistryTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch.Ok()); }

  // Writes a value of the given type with exactly the bytes of the string, so a text carries its
  // terminating zero only when the caller put it in, as Text does; a failed write fails the test
  // and names the value.
  void Set(HKEY key, const char* name, DWORD type, const std::string& bytes) {
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                            static_cast<DWORD>(bytes.size())))
        << name;
  }

  // A value read whole (the size asked first), or the error.
  LONG Get(HKEY key, const char* name, DWORD& type, std::string& bytes) {
    DWORD size = 0;
    // A null data pointer asks only for the type and size; a missing value or a refused handle
    // ends here with that error.
    LONG status = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS) return status;
    bytes.assign(size, '\0');
    status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&bytes[0]), &size);
    // Trims the string to the size the second call reports, so the result holds exactly the stored
    // bytes.
    bytes.resize(size);
    return status;
  }

  ScratchKey scratch;
};

// The bytes of a REG_SZ value as stored with its zero: Text("one") is four bytes, o, n, e and 0.
std::string Text(const char* text) { return std::string(text, std::strlen(text) + 1); }

TEST_F(RegistryTest, AFreshInstallationHasItsProgramFilesFolderAndProductName) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ, &key));
  DWORD type = 0;
  std::string bytes;
  // ProgramFilesDir in the view this build reads must match the folder ProgramFilesFolder() gives
  // for its bitness.
  ASSERT_EQ(ERROR_SUCCESS, Get(key, "ProgramFilesDir", type, bytes));
  RegCloseKey(key);
  EXPECT_EQ(REG_SZ, type);
  EXPECT_EQ(Text(ProgramFilesFolder()), bytes);
  if (RunsUnderWow64()) {
    // The other view holds the 64-bit folder: a 32-bit program reads its own view only.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0,
                                           KEY_READ | KEY_WOW64_64KEY, &key));
    ASSERT_EQ(ERROR_SUCCESS, Get(key, "ProgramFilesDir", type, bytes));
    RegCloseKey(key);
    EXPECT_EQ(Text("C:\\Program Files"), bytes);
  }

  // Key path and value name differ in letter case from the usual spelling, so this read succeeds
  // only if lookups ignore case.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\MICROSOFT\\windows nt\\currentversion", 0, KEY_READ, &key));
  ASSERT_EQ(ERROR_SUCCESS, Get(key, "productname", type, bytes));
  RegCloseKey(key);
  EXPECT_EQ(REG_SZ, type);
  // More than one byte means the text holds something besides its terminating zero.
  EXPECT_GT(bytes.size(), 1u);
}

TEST_F(RegistryTest, KeysAreCreatedOnceAndFoundWhateverTheirLetterCase) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  std::string path = scratch / "Outer\\Inner";
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           KEY_ALL_ACCESS, nullptr, &key, &disposition));
  // The first create must report a new key, and the second, below, with other letter case, must
  // open the same one.
  EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
  Set(key, "Value", REG_SZ, Text("one"));
  RegCloseKey(key);

  std::string other = scratch / "OUTER\\inner";
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, other.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           KEY_ALL_ACCESS, nullptr, &key, &disposition));
  EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
  DWORD type = 0;
  std::string bytes;
  // Value names ignore case too: VALUE finds the value set as Value.
  EXPECT_EQ(ERROR_SUCCESS, Get(key, "VALUE", type, bytes));
  EXPECT_EQ(Text("one"), bytes);
  RegCloseKey(key);

  // The name keeps its first spelling.
  char name[64];
  // Length goes in as the buffer size and comes back as the name's length without its zero: 5 for
  // Outer.
  DWORD length = sizeof name;
  // Index 0 is Outer because it is the only child the scratch key has.
  ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExA(scratch.Key(), 0, name, &length, nullptr, nullptr, nullptr, nullptr));
  EXPECT_STREQ("Outer", name);
  EXPECT_EQ(5u, length);

  // RegOpenKeyA and RegCreateKeyA reach the same key.
  HKEY viaOpen = nullptr;
  HKEY viaCreate = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyA(scratch.Key(), "outer\\INNER", &viaOpen));
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(scratch.Key(), "Outer\\Inner", &viaCreate));
  // Both handles read the value set through the first handle, so all four spellings lead to one
  // key.
  EXPECT_EQ(ERROR_SUCCESS, Get(viaOpen, "value", type, bytes));
  EXPECT_EQ(ERROR_SUCCESS, Get(viaCreate, "value", type, bytes));
  RegCloseKey(viaOpen);
  RegCloseKey(viaCreate);
}

TEST_F(RegistryTest, MissingKeysAndValuesAreNotFound) {
  HKEY key = nullptr;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_CURRENT_USER, (scratch / "Missing").c_str(), 0, KEY_READ, &key));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyA(scratch.Key(), "Missing\\Deeper", &key));
  DWORD type = 0;
  std::string bytes;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Get(scratch.Key(), "Missing", type, bytes));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueA(scratch.Key(), "Missing"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyA(scratch.Key(), "Missing"));
}

TEST_F(RegistryTest, ValuesOfEveryTypeAndLengthComeBackAsStored) {
  std::string large(100000, '\0');
  // Each byte is i * 7 + 1 cut to a char, e.g. 1, 8, 15 for i = 0, 1, 2, so neighbouring bytes
  // differ and a read cut short or shifted by a few bytes fails the comparison.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + 1);
  std::string longText(5000, 'x');
  longText += '\0';
  struct Case {
    const char* name;
    DWORD type;
    std::string bytes;
  } cases[] = {
      {"Text", REG_SZ, Text("C:\\Program Files\\Orvello\\")},
      {"Empty text", REG_SZ, std::string(1, '\0')},
      {"Long text", REG_SZ, longText},
      {"Expandable", REG_EXPAND_SZ, Text("%SystemRoot%\\system32")},
      {"Number", REG_DWORD, std::string("\x78\x56\x34\x12", 4)},
      {"Several", REG_MULTI_SZ, std::string("one\0two\0\0", 9)},
      {"Bytes", REG_BINARY, std::string("\0\1\2\xff", 4)},
      {"No bytes", REG_BINARY, std::string()},
      {"Large", REG_BINARY, large},
      {"", REG_SZ, Text("the default value")},
  };
  // All values are written before any is read, so a later write that disturbed an earlier value
  // would show in the reads.
  for (const Case& c : cases) Set(scratch.Key(), c.name, c.type, c.bytes);
  for (const Case& c : cases) {
    DWORD type = 0;
    std::string bytes;
    ASSERT_EQ(ERROR_SUCCESS, Get(scratch.Key(), c.name, type, bytes)) << c.name;
    EXPECT_EQ(c.type, type) << c.name;
    // Compared with == rather than EXPECT_EQ so a failure on the 100000-byte value prints its
    // size, not its contents.
    EXPECT_TRUE(c.bytes == bytes) << c.name << ": " << bytes.size() << " bytes";
  }
  // Setting again replaces type and data.
  Set(scratch.Key(), "Number", REG_SZ, Text("now a text"));
  DWORD type = 0;
  std::string bytes;
  // Read back under another letter case; the type must now be REG_SZ, not the REG_DWORD set first.
  ASSERT_EQ(ERROR_SUCCESS, Get(scratch.Key(), "NUMBER", type, bytes));
  EXPECT_EQ(REG_SZ, type);
  EXPECT_EQ(Text("now a text"), bytes);
}

TEST_F(RegistryTest, ABufferTooSmallIsToldTheSizeAndAZeroIsAddedOnlyWhereThereIsRoom) {
  Set(scratch.Key(), "Terminated", REG_SZ, Text("abcdef"));
  // Stored without its zero. (Windows counts a zero that follows the given bytes in as well, so the
  // byte after them is not one.)
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(scratch.Key(), "Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>("abcdefXYZ"), 6));

  char buffer[16];
  DWORD size = 4;
  DWORD type = 0;
  std::memset(buffer, '#', sizeof buffer);
  // Four bytes cannot hold the seven of abcdef and its zero: the call fails with ERROR_MORE_DATA
  // yet still gives the type and the needed size, 7.
  EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExA(scratch.Key(), "Terminated", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size));
  EXPECT_EQ(7u, size);
  EXPECT_EQ(REG_SZ, type);

  size = 0;
  // With no buffer at all the call only reports the size and succeeds.
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(scratch.Key(), "Terminated", nullptr, nullptr, nullptr, &size));
  EXPECT_EQ(7u, size);

  // Stored without its zero: the size says 6; with room for more the reader gets a zero anyway.
  size = sizeof buffer;
  std::memset(buffer, '#', sizeof buffer);
  // The 16-byte buffer has room past the six stored bytes, so the reader adds a zero at buffer[6]
  // and STREQ sees abcdef, while size still reports 6.
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(scratch.Key(), "Bare", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size));
  EXPECT_EQ(6u, size);
  EXPECT_STREQ("abcdef", buffer);
  // An exact buffer gets the bytes and nothing after them.
  size = 6;
  std::memset(buffer, '#', sizeof buffer);
  // With size exactly 6 no zero fits, so buffer[6] keeps the '#' filler, which the 7-byte
  // comparison checks.
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(scratch.Key(), "Bare", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size));
  EXPECT_EQ(6u, size);
  EXPECT_EQ(0, std::memcmp(buffer, "abcdef#", 7));
}

TEST_F(RegistryTest, ValuesAreEnumeratedInTheOrderMadeWithTheirSizes) {
  std::string longName(300, 'n');
  Set(scratch.Key(), "First", REG_DWORD, std::string("\1\0\0\0", 4));
  Set(scratch.Key(), longName.c_str(), REG_SZ, Text("a text of some length"));
  Set(scratch.Key(), "Third", REG_BINARY, std::string(40, 'b'));
  HKEY child = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(scratch.Key(), "A child with a long name", &child));
  RegCloseKey(child);

  // One child whose name, "A child with a long name", has 24 characters; three values; the longest
  // name 300; and maxData 44, which is the 21-character text plus its zero at two bytes each,
  // larger than the 40 bytes of Third.
  DWORD subKeys = 0, maxSubKey = 0, values = 0, maxName = 0, maxData = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(scratch.Key(), nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr,
                                            &values, &maxName, &maxData, nullptr, nullptr));
  EXPECT_EQ(1u, subKeys);
  EXPECT_EQ(24u, maxSubKey);
  EXPECT_EQ(3u, values);
  EXPECT_EQ(300u, maxName);
  // Windows keeps texts in two bytes a character and tells that size.
  EXPECT_EQ(44u, maxData);

  std::vector<std::string> names;
  // Reads values by rising index until ERROR_NO_MORE_ITEMS; ASSERT_LT stops the loop if the end
  // never comes, since only three values exist.
  for (DWORD index = 0;; ++index) {
    char name[400];
    DWORD nameLength = sizeof name;
    BYTE data[64];
    DWORD dataSize = sizeof data;
    DWORD type = 0;
    LONG status = RegEnumValueA(scratch.Key(), index, name, &nameLength, nullptr, &type, data, &dataSize);
    if (status == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(ERROR_SUCCESS, status) << index;
    // The returned name length leaves out the zero, as strlen does.
    EXPECT_EQ(std::strlen(name), nameLength);
    names.push_back(name);
    ASSERT_LT(index, 10u);
  }
  EXPECT_EQ((std::vector<std::string>{"First", longName, "Third"}), names);

  // A name buffer without room for the zero, and a data buffer too small.
  char name[300];
  DWORD nameLength = sizeof name;
  // Index 1 is the 300-character name, which needs 301 bytes with its zero, one more than the
  // buffer.
  EXPECT_EQ(ERROR_MORE_DATA, RegEnumValueA(scratch.Key(), 1, name, &nameLength, nullptr, nullptr, nullptr, nullptr));
  char shortName[16];
  nameLength = sizeof shortName;
  BYTE data[8];
  DWORD dataSize = sizeof data;
  // Index 2 is Third: its name fits, but 8 bytes cannot hold its 40 data bytes, so the call fails
  // and reports 40 in dataSize.
  EXPECT_EQ(ERROR_MORE_DATA, RegEnumValueA(scratch.Key(), 2, shortName, &nameLength, nullptr, nullptr, data, &dataSize));
  EXPECT_EQ(40u, dataSize);
  nameLength = sizeof shortName;
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumValueA(scratch.Key(), 3, shortName, &nameLength, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(RegistryTest, DefaultValuesThroughTheOldCalls) {
  // RegSetValueA creates the subkey Class and sets its default value; the length passed is 0, yet
  // the value read back is 10 bytes, the 9 characters of the text plus its zero.
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueA(scratch.Key(), "Class", REG_SZ, "a default", 0));
  char text[32];
  LONG size = sizeof text;
  // The subkey is named in other letter case and is still found.
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueA(scratch.Key(), "class", text, &size));
  EXPECT_STREQ("a default", text);
  EXPECT_EQ(10, size);

  size = 4;
  // Four bytes are too few: ERROR_MORE_DATA, with size set to the needed 10.
  EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueA(scratch.Key(), "Class", text, &size));
  EXPECT_EQ(10, size);

  // A key without a default value reads as the empty text.
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(scratch.Key(), "Bare", &key));
  RegCloseKey(key);
  size = sizeof text;
  std::strcpy(text, "left over");
  // The left-over text must be replaced by an empty string, with size 1 for the zero alone.
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueA(scratch.Key(), "Bare", text, &size));
  EXPECT_STREQ("", text);
  EXPECT_EQ(1, size);

  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueA(scratch.Key(), "Missing", text, &size));
  // The old setter takes only REG_SZ, so REG_BINARY is refused.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegSetValueA(scratch.Key(), "Class", REG_BINARY, "x", 1));
}

TEST_F(RegistryTest, AKeyWithSubkeysIsNotDeletedAndAHandleOfADeletedKeySaysSo) {
  HKEY outer = nullptr;
  HKEY inner = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(scratch.Key(), "Outer", &outer));
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(outer, "Inner", &inner));
  Set(inner, "Value", REG_SZ, Text("x"));
  // Outer still has Inner below it, so it cannot be deleted yet.
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(scratch.Key(), "Outer"));
  // Deleting through the parent handle with another letter case removes Inner while its own handle
  // stays open.
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(outer, "INNER"));
  DWORD type = 0;
  std::string bytes;
  // The still-open handle of the deleted key answers ERROR_KEY_DELETED rather than the value;
  // closing it still succeeds.
  EXPECT_EQ(ERROR_KEY_DELETED, Get(inner, "Value", type, bytes));
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(inner));
  // With Inner gone Outer has no subkeys left and can be deleted while its handle is still open.
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(scratch.Key(), "Outer"));
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(outer));
  HKEY again = nullptr;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyA(scratch.Key(), "Outer", &again));
}

TEST_F(RegistryTest, AHandleRefusesWhatItWasNotOpenedFor) {
  HKEY reading = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, scratch.Path().c_str(), 0, KEY_READ, &reading));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegSetValueExA(reading, "Value", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteValueA(reading, "Value"));
  RegCloseKey(reading);

  HKEY writing = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, scratch.Path().c_str(), 0, KEY_SET_VALUE, &writing));
  Set(writing, "Value", REG_SZ, Text("x"));
  DWORD size = 0;
  // A handle opened for KEY_SET_VALUE alone can write, as Set above shows, but not read, not even
  // for a size.
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegQueryValueExA(writing, "Value", nullptr, nullptr, nullptr, &size));
  RegCloseKey(writing);

  // A handle that was never opened, or is closed already.
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(writing));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegQueryValueExA(writing, "Value", nullptr, nullptr, nullptr, &size));
}

TEST_F(RegistryTest, ClassesRegisteredUnderClassesRootAreFoundThere) {
  // The class name ends in the last part of the scratch path, after its final backslash, so it
  // carries the scratch key's own name.
  std::string name = "ORV2Test." + scratch.Path().substr(scratch.Path().rfind('\\') + 1);
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CLASSES_ROOT, (name + "\\CLSID").c_str(), &key));
  // A null subkey sets the default value of CLSID itself.
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueA(key, nullptr, REG_SZ, "{00000000-0000-0000-0000-000000000001}", 0));
  RegCloseKey(key);
  char text[64];
  LONG size = sizeof text;
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueA(HKEY_CLASSES_ROOT, (name + "\\clsid").c_str(), text, &size));
  EXPECT_STREQ("{00000000-0000-0000-0000-000000000001}", text);
  // DeleteKeyTree removes the key with its CLSID child; RegDeleteKeyA refuses a key while a child
  // exists, as the test on deleted keys shows.
  EXPECT_EQ(ERROR_SUCCESS, DeleteKeyTree(HKEY_CLASSES_ROOT, name));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyA(HKEY_CLASSES_ROOT, name.c_str(), &key));
}

// The test hook's refusals. Wine keeps no access lists on keys, so there is nothing to show there.
TEST_F(RegistryTest, AKeyMarkedAsRefusingIsRefusedWithAccessDenied) {
  // Where the hook cannot mark keys it returns false with ERROR_NOT_SUPPORTED, and the test is
  // skipped rather than failed.
  if (!ORV2::Platform::SetRegistryDenial(HKEY_CURRENT_USER, (scratch / "Locked").c_str(), ORV2::Platform::RegistryDenial::All)) {
    ASSERT_EQ(ERROR_NOT_SUPPORTED, GetLastError());
    GTEST_SKIP() << "keys that refuse access cannot be made here";
  }
  HKEY key = nullptr;
  for (REGSAM access : {KEY_READ, KEY_ALL_ACCESS, MAXIMUM_ALLOWED}) {
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegOpenKeyExA(scratch.Key(), "Locked", 0, access, &key)) << access;
  }
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegOpenKeyA(scratch.Key(), "LOCKED", &key));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegCreateKeyA(scratch.Key(), "Locked", &key));
  // Creating is refused as well, for the key and for a key below it.
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegCreateKeyA(scratch.Key(), "Locked\\Below", &key));

  // Writes only: reading works, writing in any way does not.
  ASSERT_TRUE(ORV2::Platform::SetRegistryDenial(HKEY_CURRENT_USER, (scratch / "Locked").c_str(), ORV2::Platform::RegistryDenial::Writes));
  // No registry call above made Locked, as every one was refused, so the key exists here because
  // marking it made it.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(scratch.Key(), "Locked", 0, KEY_READ, &key));
  RegCloseKey(key);
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegOpenKeyExA(scratch.Key(), "Locked", 0, KEY_WRITE, &key));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegCreateKeyExA(scratch.Key(), "Locked", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegCreateKeyA(scratch.Key(), "Locked\\New", &key));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(scratch.Key(), "Locked"));
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyA(scratch.Key(), "Locked", &key));  // as much as is allowed
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegSetValueExA(key, "Value", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2));
  DWORD size = 0;
  // Reading works: the value is missing because its write was refused, not because reading was.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(key, "Value", nullptr, nullptr, nullptr, &size));
  RegCloseKey(key);

  // Lifting the mark gives everything back, also below a key marked on its own.
  ASSERT_TRUE(ORV2::Platform::SetRegistryDenial(HKEY_CURRENT_USER, (scratch / "Locked\\Inner").c_str(), ORV2::Platform::RegistryDenial::All));
  ASSERT_TRUE(ORV2::Platform::SetRegistryDenial(HKEY_CURRENT_USER, (scratch / "Locked").c_str(), ORV2::Platform::RegistryDenial::None));
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(scratch.Key(), "Locked\\New", &key));
  RegCloseKey(key);
  // Locked\Inner was marked refusing on its own and never created by a registry call, yet it opens
  // now: lifting the mark on Locked lifted it below as well.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyA(scratch.Key(), "Locked\\Inner", &key));
  RegCloseKey(key);
  // Lifting where there is no key makes none.
  ASSERT_TRUE(ORV2::Platform::SetRegistryDenial(HKEY_CURRENT_USER, (scratch / "Never").c_str(), ORV2::Platform::RegistryDenial::None));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyA(scratch.Key(), "Never", &key));
}

#ifndef _WIN32
// Processes that write at once each get all their changes in; none is lost or mixed. (Under Wine
// this is the real registry's matter.)
TEST_F(RegistryTest, ProcessesWritingAtOnceLoseNothing) {
  // Three processes each write 60 values to one shared key and create their own child key; the
  // parent then expects 3 subkeys and 180 values.
  constexpr int kChildren = 3;
  constexpr int kValues = 60;
  std::vector<pid_t> children;
  for (int child = 0; child < kChildren; ++child) {
    pid_t pid = fork();
    ASSERT_NE(-1, pid);
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < kValues; ++i) {
        HKEY key = nullptr;
        std::string path = scratch / ("Shared\\Child " + std::to_string(child));
        // Every round opens Shared again, so the children keep racing to create and open the same
        // key.
        if (RegCreateKeyA(HKEY_CURRENT_USER, (scratch / "Shared").c_str(), &key) != ERROR_SUCCESS) ++failures;
        std::string name = std::to_string(child) + "-" + std::to_string(i);
        if (RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                           static_cast<DWORD>(name.size() + 1)) != ERROR_SUCCESS) {
          ++failures;
        }
        RegCloseKey(key);
        // Only the first round creates this child's key; later rounds open it, which keeps the
        // subkey count at one per child.
        if (RegCreateKeyA(HKEY_CURRENT_USER, path.c_str(), &key) != ERROR_SUCCESS) ++failures;
        RegCloseKey(key);
      }
      // _exit leaves the forked copy without running the rest of the test and the cleanup of its
      // copy of the scratch key, which would remove the key the parent still checks; any failed
      // call makes the exit code 1.
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    // Each child must exit normally with code 0, that is, with none of its calls failed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  HKEY shared = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(scratch.Key(), "Shared", 0, KEY_READ, &shared));
  DWORD subKeys = 0, values = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(shared, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                                            nullptr, nullptr, nullptr, nullptr));
  RegCloseKey(shared);
  EXPECT_EQ(static_cast<DWORD>(kChildren), subKeys);
  // 3 children times 60 values gives 180, so any lost or overwritten write shows as a smaller
  // count.
  EXPECT_EQ(static_cast<DWORD>(kChildren * kValues), values);
}
#endif

}  // namespace
}  // namespace ORV2Test
