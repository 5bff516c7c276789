/*
 * Changes the habit book and spreads the news of it. The entry points that change it read the week
 * start and cheer settings first, then pass change_book a lambda that edits a copy of the book;
 * what comes back goes to announce once the lock is free. The tray and the companion come in
 * through the hooks, the pages through the commands. The two picture commands at the end never
 * touch the book: they only check a PNG body, then save it or refuse.
 */
#include "app/habit_commands.hpp"

#include "app/events.hpp"
#include "app/habits_view.hpp"
#include "app/state.hpp"
#include "base/day_key.hpp"
#include "base/persist.hpp"
#include "base/work_pool.hpp"
#include "buddy/action.hpp"
#include "buddy/buddy.hpp"
#include "buddy/clock.hpp"
#include "desktop/glance.hpp"
#include "desktop/tray.hpp"
#include "pets/pet.hpp"
#include "shell/dialogs.hpp"

#include <fmt/format.h>

namespace tumbleden {
namespace {

using habits::Cheers;
using habits::HabitsView;

// What a change made under the lock hands to the tail.
struct Changed {
  HabitsView view;
  Cheers cheers;
};

// The habits' day for the book, from `seen` and the companion's clock.
habits::Date habits_today_of(const habits::HabitBook& book, const buddy::ClockSnapshot& clock) {
  return habits::Date{habits::habits_today(book.seen, clock.day)};
}

// Under the habits lock: the change (which sets `seen`), the save and the judging; nothing of it
// when the change is refused.
template <class Change>
Result<Changed> change_book(AppState& state, Weekday week_start, Change&& change) {
  // The clock is read before the lock is taken, so the lock covers only work on the book itself.
  const buddy::ClockSnapshot clock = buddy::read_buddy_clock();
  auto book = state.habits.lock();
  const habits::Date today = habits_today_of(*book, clock);
  // The change edits this copy, so one that fails halfway leaves the real book and the file as
  // they were. The copy replaces the book only after the change has succeeded.
  habits::HabitBook changed = *book;
  Result<Cheers> cheers = change(changed, today);
  if (!cheers) return make_error(cheers.error());
  *book = std::move(changed);
  // Saved while the lock is still held, so two changes reach the file in the order they were made
  // and an older book can't overwrite a newer one.
  habits::save_habits_file(state.paths.habits, *book);
  // Judged under the same hold, so the view shows the book right after this change and not after a
  // later one by another caller.
  return Changed{habits::judge_habits(*book, today, week_start), std::move(*cheers)};
}

// After the lock: the pets' cheers, "habits-changed" (unless the manager asked, which gets the view
// as its answer), the Today view with the notch and the flyout that show its habits, the tray and
// the buddy thread.
void announce(shell::App& app, AppState& state, const Changed& changed, bool tell_manager) {
  if (changed.cheers.jump) pets::broadcast_pet_message(state, pets::msg::Command{pets::PetCommand::Jump});
  if (changed.cheers.text) pets::broadcast_pet_message(state, pets::msg::Cheer{*changed.cheers.text});
  if (tell_manager) emit_habits_changed(app, changed.view);
  // Built once and handed to all three calls below, so the event, the notch and the flyout show
  // the same state.
  const desktop::TodayView today = desktop::build_today_view(app);
  desktop::emit_buddy_changed(app, today);
  desktop::sync_notch_with_buddy(app, today);
  desktop::sync_flyout_with_buddy(app, today);
  rebuild_tray_menu(app);
  buddy::wake_buddy_thread(state.buddy_wake, {.changed = true});
}

}  // namespace

Result<HabitsView> apply_habit_action(shell::App& app, std::uint32_t id, std::uint16_t count) {
  auto state = app.try_state<AppState>();
  if (!state) return make_error("Tumbleden is still starting.");
  // habits_week_start takes and releases the settings lock by itself. It must run before
  // change_book, which holds the habits lock during the change.
  const HabitsWeekStart settings = habits_week_start(*state);
  Result<Changed> changed =
      change_book(*state, settings.start, [&](habits::HabitBook& book, habits::Date today) {
        // The day is made from the `today` that change_book worked out under the lock, so the
        // caller gives only a habit and a count and can't reach another day.
        const habits::SetDay set{id, format_day_key(std::chrono::year_month_day{today}), count};
        return habits::run_habit_action(book, set, today, settings.start, settings.cheer);
      });
  if (!changed) return make_error(changed.error());
  announce(app, *state, *changed, true);
  return std::move(changed->view);
}

Result<HabitsView> check_in_from_tray(shell::App& app, std::uint32_t id) {
  auto state = app.try_state<AppState>();
  if (!state) return make_error("Tumbleden is still starting.");
  const HabitsWeekStart settings = habits_week_start(*state);
  Result<Changed> changed =
      change_book(*state, settings.start, [&](habits::HabitBook& book, habits::Date today) -> Result<Cheers> {
        // Today's row as the tray showed it, read under the same hold as the change.
        const std::string day = format_day_key(std::chrono::year_month_day{today});
        // The count to set is worked out from the row as it stands now, not from what the click
        // saw. A habit that was removed, or is no longer due today, has no row here; the loop then
        // ends without a match and the change is refused, with nothing saved.
        for (const habits::HabitDue& row : habits::list_habits_due_today(book, settings.start, day))
          if (row.id == id)
            return habits::run_habit_action(book, habits::SetDay{id, day, habits::tray_check_in_count(row)}, today,
                                            settings.start, settings.cheer);
        return make_error("That habit isn't there any more.");
      });
  if (!changed) return make_error(changed.error());
  announce(app, *state, *changed, true);
  return std::move(changed->view);
}

void register_habit_hooks() {
  // Both hooks pass on only success or the error text. The view can be dropped, since the call has
  // already sent it to the manager as "habits-changed".
  buddy::set_habit_set_hook([](shell::App& app, std::uint32_t id, std::uint16_t count) -> Result<void> {
    Result<HabitsView> view = apply_habit_action(app, id, count);
    if (!view) return make_error(view.error());
    return {};
  });
  habits::set_tray_check_in_hook([](shell::App& app, std::uint32_t id) -> Result<void> {
    Result<HabitsView> view = check_in_from_tray(app, id);
    if (!view) return make_error(view.error());
    return {};
  });
}

Result<json::Json> habits_save(const CommandContext& ctx, habits::HabitDraft draft) {
  const HabitsWeekStart settings = habits_week_start(ctx.state);
  Result<Changed> changed =
      change_book(ctx.state, settings.start, [&](habits::HabitBook& book, habits::Date today) -> Result<Cheers> {
        // A refused draft returns its error from here, and change_book then throws its edited copy
        // away. A saved one hands on a default Cheers, since only run_habit_action works out
        // cheers.
        if (Result<void> saved = habits::save_habit_draft(book, draft, today); !saved) return make_error(saved.error());
        return Cheers{};
      });
  if (!changed) return make_error(changed.error());
  announce(ctx.app, ctx.state, *changed, ctx.window != "manager");
  return habits::habits_view_to_json(changed->view);
}

Result<json::Json> habit_action(const CommandContext& ctx, habits::HabitAction action) {
  const HabitsWeekStart settings = habits_week_start(ctx.state);
  // Pages go through the same run_habit_action as the tray and the nudges, but here the action is
  // taken as the page sent it, with no day filled in.
  Result<Changed> changed = change_book(ctx.state, settings.start, [&](habits::HabitBook& book, habits::Date today) {
    return habits::run_habit_action(book, action, today, settings.start, settings.cheer);
  });
  if (!changed) return make_error(changed.error());
  announce(ctx.app, ctx.state, *changed, ctx.window != "manager");
  return habits::habits_view_to_json(changed->view);
}

void habits_share_save(const CommandContext& ctx, Later later) {
  // The picture is checked before the dialog opens, so the user is never asked for a place to put
  // a body that will be refused. Each way out of this command answers `later` once.
  Result<std::string_view> picture = habits::read_picture_body(ctx.body);
  if (!picture) return later.fail(picture.error());
  auto dialogs = ctx.app.try_state<shell::Dialogs>();
  if (!dialogs) return later.fail("Tumbleden can't show the save dialog here.");
  shell::SaveDialogOptions options;
  options.title = "Save your habits";
  // The companion's day, which turns at 04:00 as the habits' does.
  options.name = fmt::format("My habits {}.png", buddy::read_buddy_clock().day);
  options.filters.push_back({"PNG image", {"*.png"}});
  options.parent = ctx.app.window(ctx.window);
  // The body goes with the call; the dialog answers later, on the main thread, which never writes.
  dialogs->save(std::move(options), [later, bytes = std::string(*picture)](std::string path) mutable {
    // A cancelled dialog gives an empty path and is answered with false, not an error. A path that
    // is not absolute is treated the same way: "habits.png" writes nothing, "/tmp/habits.png" goes
    // on to the write.
    if (path.empty() || path.front() != '/') return later.ok(false);
    // Static, so the pool is made on the first save and outlives the dialog callback that posts to
    // it.
    static WorkPool pool("habits-picture", 1);
    pool.post([later, bytes = std::move(bytes), path = std::move(path)] {
      Result<void> written = persist::replace_file_whole(path, bytes);
      written ? later.ok(true) : later.fail(written.error());
    });
  });
}

Result<json::Json> habits_share_copy(const CommandContext& ctx) {
  // A bad body gets its own error; the refusal below is the answer for a body that passed the
  // check.
  if (Result<std::string_view> picture = habits::read_picture_body(ctx.body); !picture)
    return make_error(picture.error());
  return make_error("Copying a picture isn't supported here. Save it instead.");
}

}  // namespace tumbleden
