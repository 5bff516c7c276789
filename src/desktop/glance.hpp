#pragma once
// The Today glance: the day companion's snapshot with what the glance panel needs besides it,
// as the notch island and the flyout receive it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "buddy/book.hpp"
#include "buddy/nudge.hpp"
#include "buddy/today.hpp"

#include "base/json.hpp"
#include "base/spans.hpp"
#include "desktop/notch.hpp"
#include "habits/habits.hpp"
#include "settings/settings.hpp"

namespace tumbleden {
namespace shell {
class App;
}

namespace desktop {

// The day companion's part of the glance.
using TodayView = buddy::BuddyToday;

using habits::HabitDue;

struct Glance {
  TodayView buddy;
  WaterConfig water;
  std::uint16_t focus_min = 25;
  LocaleFacts locale;
  std::optional<Weekday> time;  // the first day of the period rings; none: no rings
  std::vector<HabitDue> habits;
};

// The buddy part at this moment, the published missed list attached.
TodayView build_today_view(shell::App& app);
Glance finish_today_view(shell::App& app, TodayView view);

// {"water", "reminders", "todos", "morning", "evening", "focus", "timers", "stopwatch", "atComputer",
// "waiting", "missed"}.
json::Json write_buddy_glance(const TodayView& view);
// [{"id", "text", "done", "focusSecs", "focusRounds", "doneAt"}]
json::Json write_todos(const std::vector<buddy::Todo>& todos);
// The minute of the day a habit's nudge is due, or null.
json::Json write_habit_reminder(const std::optional<std::uint16_t>& minute);
// {"id", "name", "icon", "colour", "unit", "count", "target", "done", "due", "reminder"}
json::Json write_habit_row(const HabitDue& habit);
// {"buddy", "water", "focusMin", "locale", "time", "habits"}.
json::Json write_glance(const Glance& glance);

// What the notch's ears show for a day: a focus phase, else the timer that ends first, else a
// running stopwatch, else nothing. Panels compare by what they show: a new lap alone is no change.
std::optional<LiveStatus> pick_notch_panel(const TodayView& view);

// After a change of the buddy or habit state, in this order: the manager hears "buddy-changed"
// (and no other window does), the notch stores its live panel (refreshed when it changed) and the
// open island gets a fresh glance, and a shown flyout gets one. No buddy lock is taken.
void emit_buddy_changed(shell::App& app, const TodayView& view);
void emit_buddy_changed(shell::App& app, std::string compact_view);  // the view already written
void sync_notch_with_buddy(shell::App& app, const TodayView& view);
void sync_flyout_with_buddy(shell::App& app, const TodayView& view);

}  // namespace desktop
}  // namespace tumbleden
