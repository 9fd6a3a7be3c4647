// The exit codes that deployment tools read: with /S a run that succeeded ends with 3010 when the
// restart completes it (a driver moved aside and held, an earlier control a browser keeps, a file
// the uninstall could only leave for the restart), 0 when nothing waits; with boxes 0 and -1 stay.
#include <string>
#include <vector>

#include "SetupFixture.h"

using namespace ORV2Test;

namespace {

TEST_F(ModesTest, ExitCodesSayWhetherTheRestartCompletesTheRun) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* held;  // "drivers", "control", "driver after install" or ""
    uint32_t exitCode;
    const char* lastLine;
  };
  const std::vector<Case> cases = {
      {"install, nothing held", {"/S"}, "", 0u, "exit code 0: done"},
      {"install, drivers held", {"/S"}, "drivers", RestartExitCode(), "exit code 3010: done, the restart completes it"},
      {"install with boxes, drivers held", {}, "drivers", 0u, "exit code 0: done"},
      {"install, control held", {"/S"}, "control", RestartExitCode(), "exit code 3010: done, the restart completes it"},
      {"uninstall, a driver held", {"/uninstall", "/S"}, "driver after install", RestartExitCode(),
       "exit code 3010: done, the restart completes it"},
      {"uninstall with boxes, a driver held", {"/uninstall"}, "driver after install", 0u, "exit code 0: done"},
      {"uninstall, nothing held", {"/uninstall", "/S"}, "", 0u, "exit code 0: done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetTheCaseBefore();
    DeleteFileA(Log().c_str());
    Payload(StandardEntries());
    std::string held = c.held;
    HoldAsRunning(held);
    bool uninstall = c.arguments.size() > 0 && c.arguments[0] == "/uninstall";
    if (uninstall) {
      ASSERT_EQ(Run().exitCode, 0u);
      if (held == "driver after install") Hold(Engine() + "SoundW32.dll");
    }
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("/log=" + Log());
    // A box at the end of an uninstall with boxes names what waits for the restart.
    SetupOutcome outcome = RunWith(arguments, {"ok"});
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    std::string log = LogText();
    std::size_t last = log.rfind("UTC  ");
    ASSERT_NE(last, std::string::npos) << log;
    EXPECT_EQ(log.substr(last + 5), std::string(c.lastLine) + "\r\n");
  }
}

// The switches' list says what the codes mean.
TEST(SwitchesText, NamesTheExitCodes) {
  const std::string text = ORV2::kSwitchesText;
  for (const char* code : {"0 done", "-1 failed", "3010"}) EXPECT_NE(text.find(code), std::string::npos) << code;
}

}  // namespace
