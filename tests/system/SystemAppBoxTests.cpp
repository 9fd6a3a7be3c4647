// The application's message boxes, as the user sees them: natively the platform layer's console
// boxes, under Wine real boxes read and clicked through MessageBoxAnswerer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/CoreTest.h"
#include "common/MessageBoxAnswerer.h"
#include "platform/WinApi.h"
#include "system/SystemApp.h"

using namespace ORV2;
using namespace ORV2Test;

namespace {
// Takes core from CoreTest, which ConstructSystemApp needs.
class SystemAppBoxTest : public CoreTest {};
}  // namespace

TEST_F(SystemAppBoxTest, ErrorAndInfoBoxesWithTheirDefaultCaptions) {
  // No instance, no command text and a show flag of 0; AddRef claims the object so the Release at
  // the end tears it down.
  SystemApp* app = ConstructSystemApp(core, nullptr, nullptr, 0);
  ASSERT_NE(app, nullptr);
  app->AddRef();
  {
    // One ok answer for each of the four boxes, in the order they appear.
    MessageBoxAnswerer answerer({"ok", "ok", "ok", "ok"});
    ASSERT_TRUE(answerer.Ok());
    EXPECT_EQ(app->ShowError("The drivers could not be installed.", nullptr), IDOK);
    EXPECT_EQ(app->ShowError("Failed.", "X"), IDOK);
    EXPECT_EQ(app->ShowInfo("Done.", nullptr), IDOK);
    EXPECT_EQ(app->ShowInfo("Done.", "Setup"), IDOK);
    std::vector<SeenBox> seen = answerer.Seen();
    ASSERT_EQ(seen.size(), 4u);
    struct Expected {
      const char* caption;
      const char* text;
      const char* icon;
    };
    // A null caption gives Error for errors and Info for information; only error boxes carry an
    // icon, and each box has a single ok button.
    const Expected expected[] = {{"Error", "The drivers could not be installed.", "error"},
                                 {"X", "Failed.", "error"},
                                 {"Info", "Done.", ""},
                                 {"Setup", "Done.", ""}};
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].caption, expected[i].caption) << i;
      EXPECT_EQ(seen[i].text, expected[i].text) << i;
      EXPECT_EQ(seen[i].icon, expected[i].icon) << i;
      EXPECT_EQ(seen[i].buttons, std::vector<std::string>{"ok"}) << i;
    }
  }
  app->Release();
}

TEST_F(SystemAppBoxTest, OpeningADocumentThatIsNotThereReportsNothing) {
  SystemApp* app = ConstructSystemApp(core, nullptr, nullptr, 0);
  ASSERT_NE(app, nullptr);
  app->AddRef();
  {
    // No box either: the outcome of the shell is not the user's business here.
    MessageBoxAnswerer answerer({});
    // With no answers queued, any box that appeared would show up in Seen.
    ASSERT_TRUE(answerer.Ok());
    // A path that does not exist still returns ResultOk.
    EXPECT_EQ(app->OpenDocument("C:\\no such folder\\readme.txt"), ResultOk);
    EXPECT_TRUE(answerer.Seen().empty());
  }
  app->Release();
}
