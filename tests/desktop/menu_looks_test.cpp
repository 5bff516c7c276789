// The manager's menu looks: what the reader takes, and the texts of what it refuses.
#include "desktop/menu_looks.hpp"

#include <gtest/gtest.h>

#include "app/dispatch.hpp"
#include "app/state.hpp"
#include "support/fake_app.hpp"
#include "support/temp_home.hpp"

namespace tumbleden::desktop {
namespace {

// Calls the reader directly, without a command around it. The tag argument carries no data; its
// type picks the overload. The text must be valid JSON, since value() is taken unchecked.
Result<std::vector<MenuLook>> read(const char* text) {
  return read_arg(json::parse_strict(text).value(), ArgTag<std::vector<MenuLook>>{});
}

TEST(MenuLooks, ReadsIconsAndSubmenusAndIgnoresOtherFields) {
  auto looks = read(R"([{"icon":"house"},{},{"icon":null,"items":null},
                        {"items":[{"icon":"eye.slash","kind":"x"},{}],"shortcut":3}])");
  ASSERT_TRUE(looks.ok()) << looks.error();
  // An absent field and a null one read the same, so the second and third looks are both empty.
  // The fourth has no icon but two items, read by the same rules one level down.
  std::vector<MenuLook> want{{"house", {}}, {}, {}, {{}, std::vector<MenuLook>{{"eye.slash", {}}, {}}}};
  EXPECT_EQ(*looks, want);
}

TEST(MenuLooks, AWrongArgumentGetsTheShellsErrorAndTheCommandAnswersNull) {
  // An error names only the argument, never the place inside it, so a bad "items" and a bad
  // "looks" give the same text. A missing key has its own wording.
  struct Case {
    const char* args;
    const char* error;  // nullptr: answered null
  } cases[] = {
      {R"({"looks":[{"icon":"house"}]})", nullptr},
      {R"({"looks":[]})", nullptr},
      {R"({"looks":{}})", "invalid args `looks` for command `menu_looks`: invalid type: map, expected a sequence"},
      {R"({"looks":[{"icon":3}]})",
       "invalid args `looks` for command `menu_looks`: invalid type: integer `3`, expected a string"},
      {R"({"looks":[{"items":{}}]})",
       "invalid args `looks` for command `menu_looks`: invalid type: map, expected a sequence"},
      {R"({"looks":["house"]})",
       "invalid args `looks` for command `menu_looks`: invalid type: string \"house\", expected struct MenuLook"},
      {R"({})", "invalid args `looks` for command `menu_looks`: command menu_looks missing required key looks"},
  };
  testing::TempHome home;
  testing::FakeApp app;
  auto state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
  app.manage(state);
  for (const Case& c : cases) {
    // Compared as soon as the dispatch returns, so the command has to reply before that.
    json::Json answer;
    shell::Invoke call;
    call.command = "menu_looks";
    call.window = "manager";
    call.args = json::parse_strict(c.args).value();
    call.reply = shell::Reply([&](bool ok, std::string value) {
      // Wrapping the value under "ok" or "err" tells a null answer apart from no answer at all.
      answer = json::Json{{ok ? "ok" : "err", json::Json::parse(value)}};
    });
    ASSERT_TRUE(dispatch_command(app, call));
    if (c.error)
      EXPECT_EQ(answer, json::Json({{"err", c.error}})) << c.args;
    else
      EXPECT_EQ(answer, json::Json({{"ok", nullptr}})) << c.args;
  }
}

}  // namespace
}  // namespace tumbleden::desktop
