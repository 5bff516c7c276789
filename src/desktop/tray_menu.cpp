/*
 * Turns a TrayModel and the fast-changing texts into a complete menu value, and defines when two
 * models count as equal. build_tray_menu adds the entries from top to bottom and takes the
 * submenus from the helpers above it. What an entry does is carried by its id, such as "summon:"
 * plus the pet's key, which the tray passes on when the entry is clicked. The result also tells
 * the caller whether the system line and a time row were placed, so their texts can be set later.
 */
#include "desktop/tray_menu.hpp"

#include <set>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "buddy/water.hpp"

namespace tumbleden {
namespace {

using shell::MenuItem;

// The Summon submenu: one submenu per collection that names a pet, then the pets no collection lists.
MenuItem summon_menu(const std::vector<SummonEntry>& pets, const std::vector<Collection>& collections) {
  // An empty library gets a placeholder entry, so the submenu is not blank.
  if (pets.empty()) return MenuItem::submenu("Summon", {MenuItem::action("none", "No pets yet", false)});
  // Views and pointers into the pets list, valid because the list does not change while this
  // function runs.
  std::unordered_map<std::string_view, const SummonEntry*> by_key;
  for (const SummonEntry& p : pets) by_key.emplace(p.key, &p);
  auto entry = [](const SummonEntry& p) { return MenuItem::action("summon:" + p.key, p.name); };

  std::vector<MenuItem> items;
  std::set<std::string_view> collected;
  for (const Collection& c : collections) {
    std::vector<MenuItem> members;
    for (const std::string& key : c.pets) {
      // Marked before the lookup. A pet listed in two collections appears in both submenus, but
      // not again among the loose pets.
      collected.insert(key);
      // A collection may still name a key the library no longer has; such a key is skipped.
      if (auto it = by_key.find(key); it != by_key.end()) members.push_back(entry(*it->second));
    }
    if (!members.empty()) items.push_back(MenuItem::submenu(c.name, std::move(members)));
  }
  // Taken before the loop below adds loose pets to the same list. With p1 in a collection and p2
  // in none, the result is the collection, a separator, then p2; with no collection shown, or no
  // loose pet, there is no separator.
  const bool any_collection = !items.empty();
  bool separated = false;
  for (const SummonEntry& p : pets) {
    if (collected.contains(p.key)) continue;
    if (any_collection && !separated) {
      items.push_back(MenuItem::separator());
      separated = true;
    }
    items.push_back(entry(p));
  }
  return MenuItem::submenu("Summon", std::move(items));
}

// Without a phase the only entry is the start. With one, the first entry depends on the state and
// "Stop focus" follows it.
void add_focus_entries(std::vector<MenuItem>& items, const buddy::BuddyTraySummary& today, const Settings& settings) {
  if (!today.focus_phase) {
    items.push_back(
        MenuItem::action("buddy:focus-start", fmt::format("Start focus \u00b7 {} min", settings.focus.work_min)));
    return;
  }
  // Tested before the phase, so a paused session offers to resume whichever phase it is in.
  if (today.focus_paused)
    items.push_back(MenuItem::action("buddy:focus-resume", "Resume focus"));
  else if (*today.focus_phase == buddy::FocusPhase::Focus)
    items.push_back(MenuItem::action("buddy:focus-pause", "Pause focus"));
  else
    items.push_back(MenuItem::action("buddy:focus-start", "Back to focus"));
  items.push_back(MenuItem::action("buddy:focus-stop", "Stop focus"));
}

// The length travels in the id as seconds: "5 minutes" gives "buddy:timer-300".
MenuItem timer_menu() {
  struct Length {
    const char* label;
    int secs;
  };
  static constexpr Length kLengths[] = {{"1 minute", 60},    {"3 minutes", 180},  {"5 minutes", 300},
                                        {"10 minutes", 600}, {"15 minutes", 900}, {"30 minutes", 1800}};
  std::vector<MenuItem> items;
  for (const Length& l : kLengths) items.push_back(MenuItem::action(fmt::format("buddy:timer-{}", l.secs), l.label));
  return MenuItem::submenu("Start a timer", std::move(items));
}

MenuItem water_menu(const buddy::BuddyTraySummary& today, const WaterConfig& water, const LocaleFacts& locale) {
  auto amount = [&](std::uint32_t ml) { return buddy::format_water_amount(ml, water.glass_ml, water.unit, locale); };
  // When the unit is glasses, the amount in brackets would only repeat the word, so it is left
  // out.
  std::string glass =
      water.unit == WaterUnit::Glasses ? "Drank a glass" : fmt::format("Drank a glass ({})", amount(water.glass_ml));
  return MenuItem::submenu(
      "Water \u00b7 " + buddy::format_water_progress(today.water_ml, water, locale),
      {MenuItem::action("buddy:glass", std::move(glass)),
       MenuItem::action("buddy:bottle", fmt::format("Drank a bottle ({})", amount(water.bottle_ml))),
       MenuItem::separator(), MenuItem::action("app:today", "Another amount\u2026")});
}

MenuItem habits_menu(const std::vector<habits::HabitDue>& habits) {
  std::size_t done = 0, counted = 0;
  std::vector<MenuItem> items;
  for (const habits::HabitDue& h : habits) {
    done += h.done;
    // A habit done on a day it is not due still counts, so the first number cannot exceed the
    // second. One due and done, one due and open, and one done but not due give "2 of 3".
    counted += h.due || h.done;
    // Progress is shown only for targets above one, such as "1 of 3"; for the rest the tick says
    // enough.
    std::string label = h.target <= 1 ? h.name : fmt::format("{} \u00b7 {} of {}", h.name, h.count, h.target);
    items.push_back(MenuItem::check(fmt::format("habit:{}", h.id), std::move(label), h.done));
  }
  items.push_back(MenuItem::separator());
  items.push_back(MenuItem::action("app:habits", "Open Habits\u2026"));
  return MenuItem::submenu(fmt::format("Habits \u00b7 {} of {} today", done, counted), std::move(items));
}

// All three ticks test the same value, so no two can be set at once.
MenuItem dnd_menu(buddy::TrayDnd dnd) {
  using buddy::TrayDnd;
  return MenuItem::submenu(dnd == TrayDnd::Off ? "Do Not Disturb" : "Do Not Disturb \u00b7 On",
                           {MenuItem::check("dnd:1h", "For 1 hour", dnd == TrayDnd::UntilTime),
                            MenuItem::check("dnd:tomorrow", "Until tomorrow", dnd == TrayDnd::UntilTomorrow),
                            MenuItem::check("dnd:off", "Off", dnd == TrayDnd::Off)});
}

// Works on its own copy of the item, and leaves the accelerator unset when the shortcut is not
// active.
MenuItem with_accelerator(MenuItem item, bool on, const char* accelerator) {
  if (on) item.accelerator = accelerator;
  return item;
}

}  // namespace

// Must cover every field of TrayModel: a field missing here could change without the menu being
// rebuilt.
bool operator==(const TrayModel& a, const TrayModel& b) {
  // Equal pointers settle it without reading the contents. Different pointers are both
  // dereferenced, so neither may be null.
  auto same = [](const auto& x, const auto& y) { return x == y || *x == *y; };
  return a.today == b.today && same(a.pets, b.pets) && same(a.settings, b.settings) &&
         a.update_version == b.update_version && a.pets_out == b.pets_out &&
         a.capture_hotkey_on == b.capture_hotkey_on && a.hide_hotkey_on == b.hide_hotkey_on && a.paused == b.paused &&
         a.hidden == b.hidden;
}

// Needs non-null settings and pets in the model; both are dereferenced without a check.
TrayMenu build_tray_menu(const TrayModel& model, const TrayMenuInputs& inputs) {
  const Settings& settings = *model.settings;
  const buddy::BuddyTraySummary& today = model.today;
  TrayMenu out;
  std::vector<MenuItem>& items = out.menu.items;

  if (settings.sysmon.enabled && settings.sysmon.tray_line) {
    out.system_line = true;
    items.push_back(
        MenuItem::action(kSystemLineId, inputs.system_line.empty() ? "System: measuring\u2026" : inputs.system_line));
    items.push_back(MenuItem::separator());
  }
  if (settings.time.tray_rows) {
    // Stays 0, the first line, when no title is chosen or no line has its kind. A title matching
    // the third line gives 2.
    std::size_t row = 0;
    for (std::size_t i = 0; i < inputs.time_lines.size(); ++i)
      if (settings.time.title && inputs.time_lines[i].kind == *settings.time.title) {
        row = i;
        break;
      }
    // Kept for the tray, which later refreshes this same line by its index and compares against
    // this text.
    out.time_row = row;
    out.time_text = inputs.time_lines[row].text;
    items.push_back(MenuItem::action(kTimeRowId, out.time_text));
    items.push_back(MenuItem::separator());
  }

  items.push_back(summon_menu(*model.pets, settings.collections));
  items.push_back(MenuItem::action("app:dismiss-all", "Send all home", model.pets_out));
  items.push_back(MenuItem::separator());
  items.push_back(with_accelerator(MenuItem::action("app:capture", "Quick capture\u2026"), model.capture_hotkey_on,
                                   "Control+Alt+Shift+N"));
  add_focus_entries(items, today, settings);
  items.push_back(timer_menu());
  items.push_back(water_menu(today, settings.water, inputs.locale));
  // Left out when no habit is listed, even with the setting on.
  if (settings.habits.tray && !today.habits.empty()) items.push_back(habits_menu(today.habits));
  items.push_back(MenuItem::action("app:today", "New reminder\u2026"));
  items.push_back(MenuItem::action("app:new-note", "New note\u2026"));
  // Nothing at 0, a fixed phrase at 1, and a count from 2 on, such as "Show 3 things waiting".
  if (today.waiting > 0)
    items.push_back(MenuItem::action("buddy:show", today.waiting == 1
                                                       ? std::string("Show what's waiting")
                                                       : fmt::format("Show {} things waiting", today.waiting)));
  items.push_back(MenuItem::separator());

  items.push_back(MenuItem::check("app:pause", "Pause wandering", model.paused));
  items.push_back(with_accelerator(MenuItem::check("app:hide", "Hide pets", model.hidden), model.hide_hotkey_on,
                                   "Control+Alt+Shift+P"));
  items.push_back(dnd_menu(today.dnd));
  items.push_back(MenuItem::separator());

  // Present only while an update is staged, and placed just above the open entry.
  if (model.update_version)
    items.push_back(MenuItem::action("app:update", fmt::format("Restart to Update ({})", *model.update_version)));
  MenuItem open = MenuItem::action("app:open", "Open Tumbleden\u2026");
  open.icon = inputs.open_icon;
  items.push_back(std::move(open));
  items.push_back(MenuItem::action("app:quit", "Quit Tumbleden"));
  return out;
}

}  // namespace tumbleden
