// A pet's right-click menu as a value: which entries it has for which pet.
#include "pets/pet_menu.hpp"

#include <gtest/gtest.h>

#include "shell/menu_json.hpp"

namespace tumbleden::pets {
namespace {

using shell::MenuItem;

std::vector<std::string> texts(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  for (const MenuItem& m : items) out.push_back(m.kind == MenuItem::Kind::Separator ? "---" : m.text);
  return out;
}

const MenuItem& size_menu(const shell::MenuModel& menu) {
  for (const MenuItem& m : menu.items)
    if (m.text == "Size") return m;
  throw std::runtime_error("no Size submenu");
}

TEST(PetMenu, EveryEntryOfAPetWithCareOnInTheNotch) {
  PetMenuFacts pet{.id = "0a1b2c3d", .scale = 0.5, .stay = true, .lane = Lane::Notch, .care = true};
  EXPECT_EQ(shell::menu_model_to_json(build_pet_menu(pet)), json::Json::parse(R"({"items":[
    {"kind":"submenu","text":"Feed","items":[{"id":"pet:0a1b2c3d:feed-snack","text":"Snack"},
      {"id":"pet:0a1b2c3d:feed-meal","text":"Meal"},{"id":"pet:0a1b2c3d:feed-treat","text":"Treat"}]},
    {"id":"pet:0a1b2c3d:play","text":"Play"},
    {"kind":"separator"},
    {"id":"pet:0a1b2c3d:wave","text":"Wave"},
    {"id":"pet:0a1b2c3d:jump","text":"Jump"},
    {"id":"pet:0a1b2c3d:sleep","text":"Take a nap"},
    {"kind":"check","id":"pet:0a1b2c3d:stay","text":"Stay here","checked":true},
    {"kind":"check","id":"pet:0a1b2c3d:den","text":"Live in the Notch","checked":true},
    {"kind":"submenu","text":"Size","items":[{"kind":"check","id":"pet:0a1b2c3d:size-s","text":"Small"},
      {"kind":"check","id":"pet:0a1b2c3d:size-m","text":"Medium","checked":true},
      {"kind":"check","id":"pet:0a1b2c3d:size-l","text":"Large"},
      {"kind":"check","id":"pet:0a1b2c3d:size-xl","text":"Huge"}]},
    {"id":"pet:0a1b2c3d:flip-run","text":"Running Backwards? Flip Direction"},
    {"kind":"separator"},
    {"id":"pet:0a1b2c3d:home","text":"Send home"},
    {"id":"app:open","text":"Open Tumbleden…"}]})"));
}

TEST(PetMenu, EntriesFollowCareLayoutAndLane) {
  struct Case {
    const char* what;
    PetMenuFacts pet;
    std::vector<std::string> texts;
  } cases[] = {
      {"care off, bottom lane, no den",
       {.id = "a"},
       {"Wave", "Jump", "Take a nap", "Stay here", "Size", "Running Backwards? Flip Direction", "---", "Send home",
        "Open Tumbleden…"}},
      {"an animation pet takes no nap; a den offered shows the notch unchecked",
       {.id = "a", .care = true, .animation = true, .notch_den = true},
       {"Feed", "Play", "---", "Wave", "Jump", "Stay here", "Live in the Notch", "Size",
        "Running Backwards? Flip Direction", "---", "Send home", "Open Tumbleden…"}},
  };
  for (const Case& c : cases) {
    shell::MenuModel menu = build_pet_menu(c.pet);
    EXPECT_EQ(texts(menu.items), c.texts) << c.what;
    for (const MenuItem& m : menu.items) EXPECT_FALSE(m.checked && m.text == "Live in the Notch") << c.what;
  }
}

TEST(PetMenu, TheSizeWithinAHundredthIsChecked) {
  struct Case {
    double scale;
    const char* checked;  // nullptr: none
  } cases[] = {{0.355, "Small"}, {0.345, "Small"}, {0.6, nullptr}, {0.75, "Large"}, {1.0, "Huge"}, {0.51, nullptr}};
  for (const Case& c : cases) {
    std::vector<std::string> checked;
    for (const MenuItem& m : size_menu(build_pet_menu({.id = "a", .scale = c.scale})).items)
      if (m.checked) checked.push_back(m.text);
    EXPECT_EQ(checked, c.checked ? std::vector<std::string>{c.checked} : std::vector<std::string>{}) << c.scale;
  }
}

}  // namespace
}  // namespace tumbleden::pets
