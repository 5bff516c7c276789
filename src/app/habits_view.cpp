/*
 * Judges the habit book for the current habits' day and hands the view to the manager, as a
 * command's answer or as an event.
 */
#include "app/habits_view.hpp"

#include "app/state.hpp"
#include "buddy/clock.hpp"
#include "settings/settings.hpp"

namespace tumbleden {

HabitsWeekStart habits_week_start(AppState& state) {
  auto settings = state.settings.lock();
  return {first_weekday_of(settings->time.week_start, locale_facts()), settings->habits.cheer};
}

habits::HabitsView build_habits_view(AppState& state) {
  // The settings lock is taken and released inside this call, before the habits lock below, so the
  // two are never held together here.
  const Weekday week_start = habits_week_start(state).start;
  const buddy::ClockSnapshot clock = buddy::read_buddy_clock();
  auto book = state.habits.lock();
  const habits::Date today{habits::habits_today(book->seen, clock.day)};
  return habits::judge_habits(*book, today, week_start);
}

void emit_habits_changed(shell::App& app, const habits::HabitsView& view) {
  if (!app.window("manager")) return;
  app.emit_to("manager", "habits-changed", habits::serialize_habits_view(view));
}

Result<json::Json> habits_view(const CommandContext& ctx) { return habits::habits_view_to_json(build_habits_view(ctx.state)); }

}  // namespace tumbleden
