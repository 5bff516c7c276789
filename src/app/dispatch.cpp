/*
 * Routes a page's call to its handler by command name. dispatch_command finds the table entry and
 * the application state, then run_command runs the handler either at once on the calling thread or
 * in a blocking task that owns the call. Handlers that finish later get a Later to answer through,
 * while the others return their result. The small wrappers adapt functions of other modules to the
 * signatures the table accepts. Entries are used by pointer and reference, also from tasks, which
 * works because the table is a constant static.
 */
#include "app/dispatch.hpp"

#include <algorithm>
#include <map>

#include "buddy/action.hpp"
#include "commands/card.hpp"
#include "commands/flyout.hpp"
#include "commands/game.hpp"
#include "commands/gallery.hpp"
#include "commands/import.hpp"
#include "commands/manager.hpp"
#include "commands/notch.hpp"
#include "commands/pet.hpp"
#include "commands/roster.hpp"
#include "commands/update.hpp"
#include "app/habit_commands.hpp"
#include "app/habits_view.hpp"
#include "app/state.hpp"
#include "desktop/capture.hpp"
#include "desktop/glance.hpp"
#include "desktop/menu_action.hpp"
#include "desktop/menu_looks.hpp"
#include "habits/notes.hpp"
#include "pets/pet_menu.hpp"
#include "sysmon/reading.hpp"
#include "base/log.hpp"

namespace tumbleden {
namespace {

// sysmon_sample {processes}: one full reading with the process list of that kind (none: no list),
// or null when none can be taken now (monitor off, another reading running, over 10 s).
Result<json::Json> sysmon_sample(const CommandContext& ctx, std::optional<sysmon::ProcessKind> processes) {
  std::shared_ptr<AppState> state = ctx.app.try_state<AppState>();
  // Missing state is answered with a successful null, the same answer as for a reading that cannot
  // be taken now.
  if (!state) return json::Json(nullptr);
  sysmon::ReadingPlace place;
  place.slot = &state->sysmon;
  place.monitor_on = &state->sysmon_on;
  // Moved last, because the two pointers above are taken through state, which is empty after this.
  // The place then shares ownership, so both pointers stay valid as long as it holds the state.
  place.keep = std::move(state);
  return sysmon::sysmon_answer(place, processes);
}

}  // namespace

namespace {

// A later command that takes no values.
Command sync_later(std::string_view name, void (*handler)(const CommandContext&, Later)) {
  // The empty array means the handler takes no named arguments from the call.
  return detail::make_later_command(name, handler, std::array<std::string_view, 0>{});
}
using tumbleden::sync_later;

// The buddy part of the Today view, as "buddy-changed" carries it.
json::Json buddy_view(const CommandContext& ctx) { return desktop::write_buddy_glance(desktop::build_today_view(ctx.app)); }

// Turns a Later into the callback the gallery and import functions expect: a value goes to ok, an
// error to fail. The lambda keeps its own copy of the Later, so it can still answer after the
// handler has returned.
commands::GalleryAnswer answer_through(Later later) {
  return [later](Result<json::Json> r) { r ? later.ok(*r) : later.fail(r.error()); };
}
void gallery_browse(const CommandContext&, Later later, GalleryQuery query) {
  commands::gallery_browse(std::move(query), answer_through(std::move(later)));
}
// The id is taken by value and moved on, so the install owns it and does not depend on the call's
// data.
void gallery_install(const CommandContext& ctx, Later later, std::string id) {
  commands::gallery_install(ctx.app, std::move(id), answer_through(std::move(later)));
}
void import_url(const CommandContext& ctx, Later later, std::string url) {
  commands::import_url(ctx.app, std::move(url), answer_through(std::move(later)));
}

// The Quest's commands see the application state only by name.
Result<json::Json> game_view(const CommandContext& ctx) { return commands::game_view(ctx.app, ctx.state); }
// The table lists argument names in the order of the parameters after the context: {"key",
// "count"} fills key, then count. Reordering the parameters here means reordering the names there.
Result<json::Json> game_level_up(const CommandContext& ctx, std::string key, std::uint32_t count) {
  return commands::game_level_up(ctx.app, ctx.state, key, count);
}
Result<json::Json> game_train(const CommandContext& ctx, std::string key, std::uint32_t stat) {
  return commands::game_train(ctx.app, ctx.state, key, stat);
}
Result<json::Json> game_evolve(const CommandContext& ctx, std::string key) {
  return commands::game_evolve(ctx.app, ctx.state, key);
}
// The hat is optional, so a call can ask for the pet to have none.
Result<json::Json> game_equip(const CommandContext& ctx, std::string key, std::optional<std::string> hat) {
  return commands::game_equip(ctx.app, ctx.state, key, hat);
}
Result<json::Json> game_set_party(const CommandContext& ctx, std::vector<std::string> keys) {
  return commands::game_set_party(ctx.app, ctx.state, keys);
}
Result<json::Json> game_seen(const CommandContext& ctx, bool looking) {
  return commands::game_seen(ctx.app, ctx.state, looking);
}
// This and game_mine return JsonText where the wrappers above return json::Json; the table's sync
// helper takes both.
Result<JsonText> game_act(const CommandContext& ctx, game::GameAction action) {
  return commands::game_act(ctx.app, ctx.state, action);
}
Result<JsonText> game_mine(const CommandContext& ctx, std::uint32_t taps, std::uint32_t weak, std::uint32_t seq) {
  return commands::game_mine(ctx.app, ctx.state, taps, weak, seq);
}

}  // namespace

// Each entry gives the name pages call, the handler and its argument names in parameter order, as
// {"x", "y", "w", "h"} for pet_set_frame. A sync handler occupies the calling thread until it
// returns, so lengthy work belongs in async or sync_later. The table is built on the first call
// and does not change afterwards, which keeps entry addresses valid for find_command and for
// running tasks.
const std::vector<Command>& command_table() {
  // One line per command; a subsystem's commands join the table when the subsystem is built.
  static const std::vector<Command> table = {
      sync("get_snapshot", commands::get_snapshot),
      sync("manager_ready", commands::manager_ready),
      sync("take_imports", commands::take_imports),
      sync_later("import_paths", commands::import_paths, {"paths", "policy"}),
      sync_later("import_dialog", commands::import_dialog, {"folder"}),
      sync_later("add_starters", commands::add_starters),
      // The pet website: on the downloads' own pool.
      sync_later("gallery_browse", gallery_browse, {"query"}),
      sync_later("gallery_install", gallery_install, {"id"}),
      sync_later("import_url", import_url, {"url"}),
      sync("set_pet_lane", commands::set_pet_lane, {"key", "lane"}),
      sync("open_external", commands::open_external, {"target"}),
      sync("open_link", commands::open_link, {"url"}),
      sync("dismiss_notices", commands::dismiss_notices),
      sync("app_action", desktop::app_action_command, {"action"}),
      sync("menu_looks", desktop::menu_looks, {"looks"}),
      sync("update_settings", commands::update_settings, {"settings"}),
      async("rescan", commands::rescan),
      async("show_hidden_zarvo", commands::show_hidden_zarvo),
      // The Trash.
      async("remove_pet", commands::remove_pet, {"key"}),
      async("remove_many", commands::remove_many, {"keys"}),
      async("trash_list", commands::trash_list),
      async("trash_restore", commands::trash_restore, {"id"}),
      async("trash_delete", commands::trash_delete, {"id"}),
      async("trash_empty", commands::trash_empty),
      sync_later("reveal_pet", commands::reveal_pet, {"key"}),
      // The pets tab's edits of the library.
      sync("edit_collections", commands::edit_collections, {"action"}),
      async("rename_pet", commands::rename_pet, {"key", "name"}),
      async("set_pet_facing", commands::set_pet_facing, {"key", "faces"}),
      sync("set_run_flipped", commands::set_run_flipped, {"key", "flipped"}),
      sync("update_news_seen", commands::update_news_seen),
      sync("update_check", commands::update_check),
      sync_later("update_install", commands::update_install),
      sync("notch_init", commands::notch_init, {"channel"}),
      sync("notch_fit", commands::notch_fit, {"w", "h", "band"}),
      sync("notch_action", commands::notch_action, {"action"}),
      sync("flyout_init", commands::flyout_init, {"channel"}),
      async("flyout_fit", commands::flyout_fit, {"seq", "h"}),
      sync("flyout_action", commands::flyout_action, {"action"}),
      sync("card_init", commands::card_init, {"channel"}),
      sync("card_action", commands::card_action, {"action"}),
      sync("card_fit", commands::card_fit, {"height"}),
      sync("care_action", commands::care_action, {"key", "action"}),
      // The quick-capture box and what it stores.
      sync("capture_init", capture_init),
      sync("capture_hide", capture_hide),
      sync("capture_blur", capture_blur),
      sync("buddy_view", buddy_view),
      sync("buddy_stats", buddy::buddy_stats),
      sync("buddy_action", buddy::buddy_action, {"action"}),
      sync("notes_save", habits::notes_save, {"id", "text"}),
      // The Notes tab's list and its deletes.
      sync("notes_list", habits::notes_list),
      sync("notes_delete", habits::notes_delete, {"id"}),
      sync("habits_view", habits_view),
      sync("habits_save", habits_save, {"draft"}),
      sync("habit_action", habit_action, {"action"}),
      sync_later("habits_share_save", habits_share_save),
      sync("habits_share_copy", habits_share_copy),
      async("summon", commands::summon, {"key"}),
      async("summon_many", commands::summon_many, {"keys"}),
      sync("dismiss_pet", commands::dismiss_pet, {"key"}),
      sync("dismiss_many", commands::dismiss_many, {"keys"}),
      sync("set_pet_scale", commands::set_pet_scale, {"key", "scale"}),
      // The pet pages' commands.
      sync("pet_init", commands::pet_init, {"channel"}),
      sync("pet_ready", commands::pet_ready),
      sync("pet_set_frame", commands::pet_set_frame, {"x", "y", "w", "h"}),
      sync("pet_set_interactive", commands::pet_set_interactive, {"interactive"}),
      sync("pet_set_shape", commands::pet_set_shape, {"rects"}),
      sync("pet_set_scale", commands::pet_set_scale, {"scale"}),
      sync("pet_persist", commands::pet_persist, {"x", "y", "lane"}),
      sync("pet_care", commands::pet_care, {"action"}),
      sync("pet_log", commands::pet_log, {"level", "message"}),
      sync("pet_nudge", commands::pet_nudge),
      async("pet_pose", commands::pet_pose, {"pose"}),
      async("pet_context_menu", pets::pet_context_menu),
      async("pet_hover", commands::pet_hover, {"on"}),
      sync("pet_walk", commands::pet_walk, {"leg"}),
      sync("pet_walk_stop", commands::pet_walk_stop, {"leg", "rewind"}),
      sync("pet_collect", commands::pet_collect),
      async("sysmon_sample", sysmon_sample, {"processes"}),
      // The Quest tab's.
      sync("game_view", game_view),
      sync("game_level_up", game_level_up, {"key", "count"}),
      sync("game_train", game_train, {"key", "stat"}),
      sync("game_evolve", game_evolve, {"key"}),
      sync("game_equip", game_equip, {"key", "hat"}),
      sync("game_set_party", game_set_party, {"keys"}),
      sync("game_seen", game_seen, {"looking"}),
      sync("game_act", game_act, {"action"}),
      sync("game_mine", game_mine, {"taps", "weak", "seq"}),
  };
  return table;
}

namespace {

const Command* find_command(std::string_view name) {
  // An index over the table, built on the first lookup. The table is completed during this
  // initialisation, so it is also destroyed after the index that points into it. Should two
  // entries share a name, emplace keeps the earlier one.
  static const std::map<std::string_view, const Command*> by_name = [] {
    std::map<std::string_view, const Command*> m;
    for (const Command& c : command_table()) m.emplace(c.name, &c);
    return m;
  }();
  auto it = by_name.find(name);
  return it == by_name.end() ? nullptr : it->second;
}

void run_guarded(const Command& command, const CommandContext& ctx, const shell::Invoke& call) {
  // A handler that throws leaves its call unanswered; the reply then answers with an error when the
  // last copy of it goes, and the program goes on.
  try {
    command.run(ctx, call);
  } catch (const std::exception& e) {
    // The call was passed as const, so its name can still be logged after the handler failed.
    log::error(kDispatchTarget, "command {} failed: {}", call.command, e.what());
  }
}

}  // namespace

void run_command(const Command& command, shell::App& app, std::shared_ptr<AppState> state, shell::Invoke& call) {
  if (command.mode == CommandMode::Sync) {
    // Runs to the end before returning, and the call stays with the caller.
    run_guarded(command, CommandContext{app, *state, call.window, call.bytes}, call);
    return;
  }
  // The whole call moves into the task, its arguments still unread.
  app.spawn_blocking([&app, &command, state = std::move(state), call = std::move(call)] {
    // The context is built inside the task, from the call and state the task owns, because the
    // caller's call has been moved from and may be gone by now. The shared pointer keeps the state
    // alive until the handler ends. The command and the application are held by reference: the
    // first lives in the static table, the second must outlive the task.
    run_guarded(command, CommandContext{app, *state, call.window, call.bytes}, call);
  });
}

// Returns false for a name that is not in the table and leaves the call untouched, so the caller
// can still deal with it: "pet_init" is taken here, "plugin:window|close" is not. True means the
// call was taken over, including when it is refused for lack of state; it does not mean that the
// handler succeeded.
bool dispatch_command(shell::App& app, shell::Invoke& call) {
  const Command* command = find_command(call.command);
  if (!command) return false;
  std::shared_ptr<AppState> state = app.try_state<AppState>();
  if (!state) {
    // Pages are made after setup; a call before it has nothing to work on.
    log::warn(kDispatchTarget, "{} called {} before the program was set up", call.window, call.command);
    // No handler will run for this call, so the answer has to be given here.
    call.reply.err(json::Json("Tumbleden is still starting. Try again in a moment."));
    return true;
  }
  // An async command moves the call away, so nothing after this may read it.
  run_command(*command, app, std::move(state), call);
  return true;
}

}  // namespace tumbleden
