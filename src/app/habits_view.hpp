#pragma once
// The habits judged for the habits' today, for the manager: the command habits_view and the event
// "habits-changed".
#include "app/dispatch.hpp"
#include "base/spans.hpp"
#include "habits/judge.hpp"

namespace tumbleden {

struct AppState;

struct HabitsWeekStart {
  Weekday start = Weekday::Monday;
  bool cheer = true;  // for the callers that may make pets cheer; the view has no use for it
};

// Reads the two settings under the settings lock; call before taking the habits lock.
HabitsWeekStart habits_week_start(AppState& state);

// The whole book judged for now; changes nothing.
habits::HabitsView build_habits_view(AppState& state);

// Sends the view as "habits-changed" to the manager window, when there is one.
void emit_habits_changed(shell::App& app, const habits::HabitsView& view);

// Page command habits_view {}.
Result<json::Json> habits_view(const CommandContext& ctx);

}  // namespace tumbleden
