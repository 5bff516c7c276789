// Menus as pages send them.
#include "shell/menu_json.hpp"

#include <gtest/gtest.h>

namespace tumbleden::shell {
namespace {

// An item without a kind is an action, and members left out take their defaults, so the items
// built below show what each short form means.
TEST(MenuJson, ReadsEveryKindOfItem) {
  auto m = menu_model_from_json(json::parse_strict(R"({"items":[
    {"id":"open","text":"Open","accelerator":"Control+O","icon":{"width":1,"height":1,"rgba":"/wAA/w=="}},
    {"kind":"check","id":"pin","text":"Pinned","checked":true,"enabled":false},
    {"kind":"separator"},
    {"kind":"submenu","text":"More","items":[{"id":"x","text":"X"}]}]})")
                                    .value());
  ASSERT_TRUE(m.ok()) << m.error();
  MenuModel expected;
  MenuItem open = MenuItem::action("open", "Open");
  open.accelerator = "Control+O";
  // The pixels take four bytes each, so an icon of 1 by 1 must decode to exactly four.
  open.icon = MenuIcon{1, 1, {255, 0, 0, 255}};
  expected.items = {open, MenuItem::check("pin", "Pinned", true, false), MenuItem::separator(),
                    MenuItem::submenu("More", {MenuItem::action("x", "X")})};
  EXPECT_EQ(*m, expected);
}

// Reading the written menu back must give an equal model, so a member may be left out only when
// the reader fills in the same value.
TEST(MenuJson, WritesOnlyWhatDiffersFromTheDefaultsAndReadsBack) {
  MenuItem quick = MenuItem::action("app:capture", "Quick capture…");
  quick.accelerator = "Control+Alt+Shift+N";
  MenuItem open = MenuItem::action("app:open", "Open");
  // One pixel wide and two high, which makes eight bytes.
  open.icon = MenuIcon{1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
  MenuItem off = MenuItem::submenu("Off", {});
  off.enabled = false;
  MenuModel model{{quick, MenuItem::check("app:pause", "Pause", true), MenuItem::check("a", "A", false, false),
                   MenuItem::separator(), MenuItem::submenu("More", {MenuItem::action("none", "None", false)}), off,
                   open}};
  json::Json j = menu_model_to_json(model);
  // The kind is left out for actions, enabled when it is true and checked when it is false. The
  // empty submenu still gets its items list, because the reader refuses a submenu without one.
  EXPECT_EQ(j, json::Json::parse(R"({"items":[
    {"id":"app:capture","text":"Quick capture…","accelerator":"Control+Alt+Shift+N"},
    {"kind":"check","id":"app:pause","text":"Pause","checked":true},
    {"kind":"check","id":"a","text":"A","enabled":false},
    {"kind":"separator"},
    {"kind":"submenu","text":"More","items":[{"id":"none","text":"None","enabled":false}]},
    {"kind":"submenu","text":"Off","enabled":false,"items":[]},
    {"id":"app:open","text":"Open","icon":{"width":1,"height":2,"rgba":"AQIDBAUGBwg="}}]})"));
  auto back = menu_model_from_json(j);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, model);
}

TEST(MenuJson, RefusesWhatCannotBeBuilt) {
  // Each text is valid JSON, so the refusal has to come from the menu reader. The first icon
  // claims two pixels but carries the bytes of one, and another claims a huge width with no data.
  // An icon is refused on a check item even though its data is well formed.
  const char* bad[] = {
      R"([])",
      R"({"items":{}})",
      R"({"items":[{"text":"no id"}]})",
      R"({"items":[{"kind":"radio","id":"a"}]})",
      R"({"items":[{"id":"a","icon":{"width":2,"height":1,"rgba":"/wAA/w=="}}]})",
      R"({"items":[{"id":"a","icon":{"width":1,"height":1,"rgba":"not base64!"}}]})",
      R"({"items":[{"id":"a","icon":{"width":100000,"height":1,"rgba":""}}]})",
      R"({"items":[{"kind":"check","id":"a","icon":{"width":1,"height":1,"rgba":"/wAA/w=="}}]})",
      R"({"items":[{"kind":"submenu","text":"s"}]})",
  };
  for (const char* text : bad) EXPECT_FALSE(menu_model_from_json(json::parse_strict(text).value()).ok()) << text;
}

}  // namespace
}  // namespace tumbleden::shell
