#pragma once
// The habit changes from the pages, the tray and the nudges: each runs under the habits lock (taken
// after the settings lock is let go), saves habits.json and judges the book there, then, with the
// lock let go, lets the pets cheer and tells the manager, the Today view, the tray and the buddy
// thread.
#include <cstdint>

#include "app/dispatch.hpp"
#include "habits/actions.hpp"
#include "habits/judge.hpp"

namespace tumbleden {

// Sets today's count of one habit (the tray and the nudges' way in); "habits-changed" goes out
// always, since no window asked.
Result<habits::HabitsView> apply_habit_action(shell::App& app, std::uint32_t id, std::uint16_t count);

// The tray's check item: toggles a yes/no habit, counts one more of a counted one (at most 999).
// Today's row is read and the count set under one hold of the lock, so two quick clicks never both
// read "not done".
Result<habits::HabitsView> check_in_from_tray(shell::App& app, std::uint32_t id);

// Wires the tray's check items to check_in_from_tray and the companion's "habitSet" to
// apply_habit_action.
void register_habit_hooks();

// Page commands habits_save {draft} and habit_action {action}: the view judged after the change.
Result<json::Json> habits_save(const CommandContext& ctx, habits::HabitDraft draft);
Result<json::Json> habit_action(const CommandContext& ctx, habits::HabitAction action);

// Page command habits_share_save (a PNG body): the user picks the file in the save dialog; the
// answer is true once written, false when the dialog was cancelled.
void habits_share_save(const CommandContext& ctx, Later later);

// Page command habits_share_copy (a PNG body): always refused, the page copies through its own view.
Result<json::Json> habits_share_copy(const CommandContext& ctx);

}  // namespace tumbleden
