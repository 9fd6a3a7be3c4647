// The installer on a payload of LZMA frames, packed when the tests were built by this build's own
// orvpack create --lzma (fixtures/lzma/RuntimeW32.DAT; in the Windows builds by orvpack.exe of the
// same bitness, under Wine): it installs as any other, also while the old drivers are held, and a
// damaged LZMA entry changes nothing on the machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SetupFixture.h"

using namespace ORV2Test;

namespace {

uint32_t Le32(const std::string& bytes, std::size_t at) {
  return uint32_t{static_cast<uint8_t>(bytes[at])} | (uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 8) |
         (uint32_t{static_cast<uint8_t>(bytes[at + 2])} << 16) | (uint32_t{static_cast<uint8_t>(bytes[at + 3])} << 24);
}

class LzmaInstallerTest : public InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    if (HasFatalFailure()) return;
    if (!ReadWholeFile(Fixture("lzma\\") + ORV2::SetupText::PayloadName, m_packed)) {
      GTEST_SKIP() << "no payload packed with --lzma: this build's orvpack could not run when the tests were built";
    }
  }

  // Where the table places an entry's frame, by name; false when the table has no such entry.
  bool FrameOf(const std::string& name, uint32_t* offset, uint32_t* size, std::size_t* sizeAt) const {
    uint32_t count = Le32(m_packed, 16);
    std::size_t at = 20;
    for (uint32_t i = 0; i < count; ++i) {
      std::size_t length = static_cast<uint8_t>(m_packed[at]) | (static_cast<uint8_t>(m_packed[at + 1]) << 8);
      std::string recorded = m_packed.substr(at + 2, length - 1);
      at += 2 + length;
      if (recorded == name) {
        *offset = Le32(m_packed, at);
        *size = Le32(m_packed, at + 4);
        *sizeAt = at + 4;
        return true;
      }
      at += 8;
    }
    return false;
  }

  std::string m_packed;
};

TEST_F(LzmaInstallerTest, PayloadPackedWithLzmaInstalls) {
  // Every driver is in an LZMA frame.
  for (const char* driver : kDrivers) {
    uint32_t offset = 0, size = 0;
    std::size_t sizeAt = 0;
    ASSERT_TRUE(FrameOf(std::string("Engine01\\") + driver + ".dll", &offset, &size, &sizeAt)) << driver;
    EXPECT_EQ(m_packed.substr(offset, 4), std::string("LZM\0", 4)) << driver;
  }
  ASSERT_TRUE(WriteWholeFile(Setup() + ORV2::SetupText::PayloadName, m_packed));
  MakeProfile("a.default");
  SetupOutcome outcome = Run();
  ExpectWholeInstall(outcome);
  ExpectPlugin("a.default", true);
}

// Held drivers are moved aside and the new ones written from their LZMA frames, as from deflated ones.
TEST_F(LzmaInstallerTest, LzmaPayloadInstallsWhileTheDriversAreHeld) {
  InstallOldDrivers();
  for (const char* driver : kDrivers) Hold(Engine() + driver + ".dll");
  ASSERT_TRUE(WriteWholeFile(Setup() + ORV2::SetupText::PayloadName, m_packed));
  SetupOutcome outcome = Run();
  ExpectWholeInstall(outcome);
  for (const char* driver : kDrivers) {
    EXPECT_TRUE(SameFile(Engine() + driver + ".old", Fixture(std::string("old\\") + driver + ".dll"))) << driver;
  }
}

// A driver whose LZMA stream is cut short (its record gives its frame four bytes less) or whose
// frame asks for a dictionary over the cap fails the driver step before any driver is replaced:
// the step asks, Cancel ends the install, and the old drivers, the folders and the registry are as
// they were.
TEST_F(LzmaInstallerTest, ADamagedLzmaEntryChangesNothing) {
  uint32_t offset = 0, size = 0;
  std::size_t sizeAt = 0;
  ASSERT_TRUE(FrameOf("Engine01\\RenderGL.dll", &offset, &size, &sizeAt));
  ASSERT_EQ(m_packed.substr(offset, 4), std::string("LZM\0", 4));
  std::string cut = m_packed;
  for (int k = 0; k < 4; ++k) cut[sizeAt + k] = static_cast<char>(((size - 4) >> (8 * k)) & 0xFF);
  std::string dictionary = m_packed;
  for (int k = 0; k < 4; ++k) dictionary[offset + 8 + 1 + k] = static_cast<char>(((16u << 20) >> (8 * k)) & 0xFF);
  for (const std::string& damaged : {cut, dictionary}) {
    InstallOldDrivers();
    MakeProfile(damaged == cut ? "a.default" : "b.default");
    std::vector<std::string> before;
    ListTree(Root(), "root", before);
    ASSERT_TRUE(WriteWholeFile(Setup() + ORV2::SetupText::PayloadName, damaged));
    SetupOutcome outcome = Run({"cancel"});
    EXPECT_EQ(outcome.exitCode, FailedExitCode());
    ExpectBoxes(outcome, {kDriverBox});
    ExpectDrivers("old");
    std::vector<std::string> after;
    ListTree(Root(), "root", after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(RegisteredControl(), "");
    ExpectPlugin(damaged == cut ? "a.default" : "b.default", false);
  }
}

}  // namespace
