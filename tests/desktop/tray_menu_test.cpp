// The tray menu built from a model: whole menus compared with reviewed dumps in golden/ (set
// TUMBLEDEN_UPDATE_GOLDEN=1 to write them anew after a deliberate change), and the rules one by one.
#include "desktop/tray_menu.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/menu_json.hpp"

namespace tumbleden {
namespace {

namespace fs = std::filesystem;
using shell::MenuItem;

// Feeds hand-made models to build_tray_menu and checks the result in two ways: whole menus go
// through expect_golden as JSON dumps, and single rules are checked by looking a row up by its
// text. The helpers fix the time lines, locale and icon, so a dump depends on the model a test
// sets up and not on the machine or the hour. Tests usually build one model and change it between
// builds, so later checks rest on the fields set earlier.
TrayMenuInputs inputs() {
  TrayMenuInputs in;
  const char* texts[] = {"Day 45% \u00b7 5h 12m left", "Week 71% \u00b7 Friday", "Month 3% \u00b7 day 1 of 31",
                         "Quarter 1% \u00b7 Q1, day 1 of 90", "Year 0% \u00b7 day 1 of 365"};
  // The index doubles as the SpanKind value, so the texts must stay in the enum's order.
  for (std::size_t i = 0; i < 5; ++i) in.time_lines[i] = {static_cast<SpanKind>(i), texts[i]};
  in.locale.metric = true;
  in.open_icon = shell::MenuIcon{1, 1, {1, 2, 3, 4}};
  return in;
}

// Settings and pets sit behind pointers to const, so a test changes them later by putting in a new
// pointer; the other fields keep their defaults.
TrayModel model(Settings settings = {}, std::vector<SummonEntry> pets = {}) {
  TrayModel m;
  m.settings = std::make_shared<const Settings>(std::move(settings));
  m.pets = std::make_shared<const std::vector<SummonEntry>>(std::move(pets));
  return m;
}

// The names carry an ampersand, markup tags and an underscore, which menu toolkits may treat
// specially, and two pets have no thumbnail path.
std::vector<SummonEntry> four_pets() {
  return {{"l_ash", "Ash", "/c/ash/thumb.png"},
          {"l_bea", "Bea & <b>Co</b>", "/c/bea/thumb.png"},
          {"l_cy", "C_y", ""},
          {"z_0123456789ab", "Dot", ""}};
}

// Done follows from the numbers while due is given separately, so a habit can be done without
// being due.
habits::HabitDue habit(std::uint32_t id, const char* name, std::uint16_t count, std::uint16_t target, bool due) {
  habits::HabitDue h;
  h.id = id;
  h.name = name;
  h.count = count;
  h.target = target;
  h.done = count >= target;
  h.due = due;
  return h;
}

void expect_golden(const std::string& name, const TrayMenu& built) {
  const std::string dump = shell::menu_model_to_json(built.menu).dump(2) + "\n";
  const fs::path file = fs::path(TUMBLEDEN_SOURCE_DIR) / "tests" / "desktop" / "golden" / ("tray_" + name + ".json");
  // Being set is enough, whatever the value; the dump is then written and nothing is compared.
  if (std::getenv("TUMBLEDEN_UPDATE_GOLDEN")) {
    std::ofstream(file) << dump;
    return;
  }
  std::ifstream in(file);
  // A failed assertion leaves only this helper, so the calling test goes on with its own checks.
  ASSERT_TRUE(in) << "no golden dump " << file;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(dump, want.str()) << name;
}

// Searches one level only, without entering submenus. The result points into the given list, which
// must outlive it.
const MenuItem* find(const std::vector<MenuItem>& items, std::string_view text) {
  for (const MenuItem& m : items)
    if (m.text == text) return &m;
  return nullptr;
}

TEST(TrayMenu, EmptyLibrary) {
  TrayMenu built = build_tray_menu(model(), inputs());
  expect_golden("empty_library", built);
  EXPECT_FALSE(built.system_line);
  EXPECT_EQ(built.time_row, std::optional<std::size_t>(0));
  EXPECT_EQ(built.time_text, "Day 45% \u00b7 5h 12m left");
}

TEST(TrayMenu, CollectionsWithSharedAndRemovedKeys) {
  Settings s;
  // Bea is in two collections, l_gone and l_lost match no pet, the third collection holds only
  // such keys, and Dot is in none.
  s.collections = {{"c1", "Cats", false, {"l_ash", "l_gone", "l_bea"}},
                   {"c2", "Friends", false, {"l_bea", "l_cy"}},
                   {"c3", "Gone", false, {"l_gone", "l_lost"}}};
  TrayModel m = model(s, four_pets());
  m.pets_out = true;
  m.paused = true;
  m.capture_hotkey_on = true;
  m.hide_hotkey_on = true;
  m.update_version = "0.8.0";
  m.today.focus_phase = buddy::FocusPhase::Focus;
  expect_golden("collections", build_tray_menu(m, inputs()));
}

TEST(TrayMenu, GlassesUnit) {
  Settings s;
  s.water.unit = WaterUnit::Glasses;
  s.water.bottle_ml = 600;
  TrayModel m = model(s, {{"l_ash", "Ash", ""}});
  // Two 600 ml bottles make 1200, so this amount leaves 50 ml over instead of dividing evenly.
  m.today.water_ml = 1250;
  m.today.focus_phase = buddy::FocusPhase::Break;
  m.hidden = true;
  expect_golden("glasses", build_tray_menu(m, inputs()));
}

TEST(TrayMenu, OneAndThreeWaiting) {
  TrayModel m = model();
  m.today.waiting = 1;
  m.today.focus_phase = buddy::FocusPhase::Focus;
  m.today.focus_paused = true;
  expect_golden("one_waiting", build_tray_menu(m, inputs()));
  m.today.waiting = 3;
  const TrayMenu three = build_tray_menu(m, inputs());
  ASSERT_NE(find(three.menu.items, "Show 3 things waiting"), nullptr);
  EXPECT_EQ(find(three.menu.items, "Show 3 things waiting")->id, "buddy:show");
  m.today.waiting = 0;
  EXPECT_EQ(find(build_tray_menu(m, inputs()).menu.items, "Show what's waiting"), nullptr);
}

TEST(TrayMenu, HabitOneOfThree) {
  TrayModel m = model();
  m.today.habits = {habit(4, "Water the plants", 1, 3, true), habit(7, "Stretch", 1, 1, true),
                    habit(9, "Piano", 0, 1, false)};
  expect_golden("habits", build_tray_menu(m, inputs()));
  // Reaching the target checks it; a habit not due counts once done.
  m.today.habits = {habit(4, "Water the plants", 3, 3, true), habit(9, "Piano", 1, 1, false)};
  const auto done = build_tray_menu(m, inputs());  // kept: `sub` points into it
  const MenuItem* sub = find(done.menu.items, "Habits \u00b7 2 of 2 today");
  ASSERT_NE(sub, nullptr);
  EXPECT_TRUE(sub->items[0].checked);
  Settings off;
  off.habits.tray = false;
  // The habits stay as they were, so the row can only vanish because of the setting.
  m.settings = std::make_shared<const Settings>(off);
  EXPECT_EQ(find(build_tray_menu(m, inputs()).menu.items, "Habits \u00b7 2 of 2 today"), nullptr);
}

TEST(TrayMenu, DoNotDisturbUntilTomorrowWithTheSystemLine) {
  Settings s;
  s.sysmon.enabled = true;
  s.sysmon.tray_line = true;
  s.time.title = SpanKind::Week;
  TrayModel m = model(s);
  m.today.dnd = buddy::TrayDnd::UntilTomorrow;
  TrayMenuInputs in = inputs();
  in.system_line = "CPU 12% \u00b7 RAM 40%";
  TrayMenu built = build_tray_menu(m, in);
  expect_golden("dnd_tomorrow", built);
  EXPECT_TRUE(built.system_line);
  // The system line takes row 0 and moves the time row to 1; without it the time row is at 0.
  EXPECT_EQ(built.time_row, std::optional<std::size_t>(1));
  // With the setting still on, an empty line gives a placeholder row instead of no row.
  in.system_line.clear();
  EXPECT_EQ(build_tray_menu(m, in).menu.items[0].text, "System: measuring\u2026");
}

TEST(TrayMenu, TrayLineAndTimeRowsOff) {
  Settings s;
  s.sysmon.enabled = true;  // the line needs trayLine too
  s.time.tray_rows = false;
  TrayMenu built = build_tray_menu(model(s), inputs());
  expect_golden("tray_line_off", built);
  EXPECT_FALSE(built.system_line);
  // No row is an empty optional, since 0 would name a real row.
  EXPECT_FALSE(built.time_row);
}

TEST(TrayMenu, ModelsCompareByWhatTheyHold) {
  TrayModel a = model(Settings{}, four_pets());
  TrayModel b = model(Settings{}, four_pets());
  // Each model owns its own settings and pets, so this holds only if the contents are compared and
  // not the pointers.
  EXPECT_EQ(a, b);
  Settings changed;
  changed.quest_volume = 71;  // shown nowhere, still a change
  b.settings = std::make_shared<const Settings>(changed);
  EXPECT_NE(a, b);
  // Makes the two equal again, so the thumbnail path is the only difference left for the last
  // check.
  b = a;
  auto pets = four_pets();
  pets[2].thumb = "/elsewhere/thumb.png";
  b.pets = std::make_shared<const std::vector<SummonEntry>>(pets);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace tumbleden
