// Message boxes: natively the console boxes of the Linux layer, under Wine real boxes that the
// helper program finds, reads and clicks. Both are answered through MessageBoxAnswerer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/MessageBoxAnswerer.h"
#include "common/RunProgram.h"
#include "platform/WinApi.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace ORV2Test {
namespace {

// Drops every '\r', so that expected output written with "\n" alone also matches lines that end in
// "\r\n".
std::string WithoutReturns(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}

// Joins with commas and adds none at the end: {"ok","cancel"} gives "ok,cancel", and an empty list
// gives "".
std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : ",") + word;
  return text;
}

// The flags passed to MessageBoxA, then the icon and button names the answerer is expected to
// report for that box.
struct BoxCase {
  UINT type;
  const char* answer;  // scripted
  int id;              // what MessageBoxA returns
  const char* icon;
  const char* buttons;
};

TEST(MessageBoxTest, BoxesAreAnsweredInOrderAndTellWhatTheyShowed) {
  const BoxCase cases[] = {
      {MB_OK, "ok", IDOK, "", "ok"},
      {MB_OKCANCEL | MB_ICONQUESTION, "cancel", IDCANCEL, "question", "ok,cancel"},
      {MB_ABORTRETRYIGNORE | MB_ICONHAND, "ignore", IDIGNORE, "error", "abort,retry,ignore"},
      {MB_YESNOCANCEL | MB_ICONEXCLAMATION, "yes", IDYES, "warning", "yes,no,cancel"},
      {MB_YESNO | MB_ICONASTERISK, "no", IDNO, "information", "yes,no"},
      {MB_RETRYCANCEL | MB_ICONHAND, "retry", IDRETRY, "error", "retry,cancel"},
  };
  std::vector<std::string> answers;
  for (const BoxCase& c : cases) answers.push_back(c.answer);
  // The answerer must exist before the first box, and it uses the scripted answers one per box, in
  // order.
  MessageBoxAnswerer answerer(answers);
  ASSERT_TRUE(answerer.Ok());
  // Each caption carries its index, so each record in Seen can be matched to the box it came from.
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    std::string caption = "Box " + std::to_string(i);
    EXPECT_EQ(cases[i].id, MessageBoxA(nullptr, "Close the viewer\nand try again.", caption.c_str(), cases[i].type)) << i;
  }
  std::vector<SeenBox> seen = answerer.Seen();
  ASSERT_EQ(sizeof cases / sizeof cases[0], seen.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ("Box " + std::to_string(i), seen[i].caption);
    EXPECT_EQ("Close the viewer\nand try again.", seen[i].text);
    EXPECT_EQ(cases[i].icon, seen[i].icon) << i;
    EXPECT_EQ(cases[i].buttons, Joined(seen[i].buttons)) << i;
    EXPECT_EQ(cases[i].answer, seen[i].answer) << i;
  }
}

TEST(MessageBoxTest, ABoxBeyondTheScriptOrWithoutTheScriptedButtonTakesTheSafeAnswer) {
  const BoxCase cases[] = {
      {MB_RETRYCANCEL, "ignore", IDCANCEL, "", "retry,cancel"},
      {MB_ABORTRETRYIGNORE, "", IDABORT, "", "abort,retry,ignore"},
      {MB_OK, "", IDOK, "", "ok"},
      {MB_YESNO, "", IDNO, "", "yes,no"},
  };
  // The single "ignore" is used up by the retry/cancel box even though that box has no ignore
  // button, which falls back to cancel. The abort/retry/ignore box that follows therefore gets
  // abort, not ignore.
  MessageBoxAnswerer answerer({"ignore"});
  ASSERT_TRUE(answerer.Ok());
  for (const BoxCase& c : cases) EXPECT_EQ(c.id, MessageBoxA(nullptr, "text", "caption", c.type)) << c.buttons;
  std::vector<SeenBox> seen = answerer.Seen();
  ASSERT_EQ(4u, seen.size());
  EXPECT_EQ("cancel", seen[0].answer);
  EXPECT_EQ("abort", seen[1].answer);
  EXPECT_EQ("ok", seen[2].answer);
  EXPECT_EQ("no", seen[3].answer);
}

TEST(MessageBoxTest, BoxesOfAnotherProcessAreAnsweredToo) {
  MessageBoxAnswerer answerer({"retry", "cancel"});
  ASSERT_TRUE(answerer.Ok());
  // Arguments come in caption, text and type triples. 0x15 combines MB_RETRYCANCEL (0x5) with
  // MB_ICONHAND (0x10), which the answerer reports as "error" with "retry,cancel".
  ProgramRun run = RunProgram(ProgramBesideTests("orv2_boxshow"),
                              {"Orvello Setup", "The drivers are in use.", "0x15", "Orvello Setup", "Still in use.", "0x15"});
  ASSERT_TRUE(run.started);
  EXPECT_EQ(0, run.exitCode);
  // The helper prints each return value on its own line: IDRETRY is 4 and IDCANCEL is 2.
  EXPECT_EQ("4\n2\n", WithoutReturns(run.out));
  std::vector<SeenBox> seen = answerer.Seen();
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ("Orvello Setup", seen[0].caption);
  EXPECT_EQ("The drivers are in use.", seen[0].text);
  EXPECT_EQ("error", seen[0].icon);
  EXPECT_EQ("retry,cancel", Joined(seen[0].buttons));
  EXPECT_EQ("retry", seen[0].answer);
  EXPECT_EQ("Still in use.", seen[1].text);
  EXPECT_EQ("cancel", seen[1].answer);
}

TEST(MessageBoxTest, TheLogIsReadBackFieldByField) {
  SeenBox box;
  ASSERT_TRUE(ParseSeenBox("A\\tcaption\tline one\\nline two \\\\ end\twarning\tretry,cancel\tcancel", box));
  EXPECT_EQ("A\tcaption", box.caption);
  EXPECT_EQ("line one\nline two \\ end", box.text);
  EXPECT_EQ("warning", box.icon);
  EXPECT_EQ((std::vector<std::string>{"retry", "cancel"}), box.buttons);
  EXPECT_EQ("cancel", box.answer);
  // Fewer than five fields is rejected.
  EXPECT_FALSE(ParseSeenBox("too\tfew\tfields", box));
}

#ifndef _WIN32
// Without a script and without a terminal the console box shows itself on standard error and takes
// the safe answer at once.
TEST(MessageBoxTest, WithoutScriptOrTerminalTheConsoleBoxTakesTheSafeAnswer) {
  // The test needs standard input not to be a terminal, so the box has no one to read an answer
  // from.
  if (isatty(STDIN_FILENO)) GTEST_SKIP() << "standard input is a terminal";
  ProgramRun run = RunProgram(ProgramBesideTests("orv2_boxshow"),
                              {"Orvello Setup", "Close the browser.", "0x12", "Orvello Setup", "Done.", "0x40"});
  ASSERT_TRUE(run.started);
  EXPECT_EQ("3\n1\n", WithoutReturns(run.out));
  // A console box prints the caption in brackets, the icon in parentheses, the text, and then each
  // button in brackets.
  EXPECT_NE(std::string::npos, run.err.find("[Orvello Setup] (error)\nClose the browser.\n[Abort] [Retry] [Ignore]"))
      << run.err;
  EXPECT_NE(std::string::npos, run.err.find("(information)\nDone.\n[OK]")) << run.err;
}
#endif

}  // namespace
}  // namespace ORV2Test
