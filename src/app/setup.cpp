/*
 * Takes the program from its files on disk to a running desktop in two stages. setup_app finds the
 * folders, loads the state records, fills one AppState and hands it to the app, then applies the
 * settings, sets the launch flags and calls start_live_app. That stage puts up the hotkeys and the
 * tray, starts the background threads, decides whether the manager opens and leaves the library
 * scan to a thread of its own. The order matters, because hooks and threads look the state up
 * through the app, so it must be complete and managed before they need it.
 */
#include "app/setup.hpp"

#include "app/buddy_thread.hpp"
#include "app/habit_commands.hpp"

#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <thread>

#include "buddy/action.hpp"
#include "buddy/clock.hpp"
#include "base/notices.hpp"
#include "base/clock.hpp"
#include "base/encoding.hpp"
#include "app/events.hpp"
#include "app/settings_apply.hpp"
#include "app/instances.hpp"
#include "base/persist.hpp"
#include "app/run_state.hpp"
#include "app/save_reports.hpp"
#include "app/setup_repairs.hpp"
#include "base/spans.hpp"
#include "app/state.hpp"
#include "trash/moves.hpp"
#include "trash/trash.hpp"
#include "base/test_hooks.hpp"
#include "base/threads.hpp"
#include "base/version.hpp"
#include "desktop/hotkey.hpp"
#include "desktop/manager.hpp"
#include "desktop/notch.hpp"
#include "desktop/tray.hpp"
#include "library/first_pets.hpp"
#include "library/import.hpp"
#include "model/instance.hpp"
#include "pets/cursor.hpp"
#include "pets/dormancy.hpp"
#include "pets/pet.hpp"
#include "pets/pets.hpp"
#include "quest/care.hpp"
#include "quest/game.hpp"
#include "settings/settings.hpp"
#include "shell/app.hpp"
#include "base/log.hpp"
#include "shell/paths.hpp"
#include "sysmon/sysmon.hpp"
#include "updates/usage.hpp"
#include "updates/crash_client.hpp"

namespace tumbleden {
namespace fs = std::filesystem;

namespace {

// The notices hook reaches the pages through whichever app set it first.
shell::App* notices_app = nullptr;

// The folder is only named here, not created. A missing base turns into an error that setup_app
// passes on before it has loaded a record.
Result<fs::path> app_folder(std::optional<fs::path> base, const char* what) {
  if (!base) return make_error(fmt::format("could not find the {} folder (no home folder)", what));
  return *base / kIdentifier;
}

// The library read off the main thread: the pets of `saved` first, which then come out, then the
// whole library, after which the pages hear "library-changed". The manager opens when `show` says
// so, or with `show_if_none_out` when none of the saved pets is left: before the pets come out when
// some do, else once the library is read. A first run then queues the starter pets.
void scan_library_at_start(shell::App& app, std::vector<Instance> saved, bool show, bool show_if_none_out,
                           bool first_run);

}  // namespace

void register_exit_flushes() {
  persist::set_flush_hook("instances", [](shell::App& app) {
    // The hooks are registered before setup_app has managed the state, so each looks it up when
    // the flush runs and writes nothing if there is none.
    if (auto state = app.try_state<AppState>())
      write_instances_file(state->paths.instances, snapshot_instances(*state));
  });
  persist::set_flush_hook("care", [](shell::App& app) {
    if (care_has_unsaved_changes()) save_care_file(app);
  });
  persist::set_flush_hook("game", [](shell::App& app) {
    if (auto state = app.try_state<AppState>()) game::flush_if_pending(*state);
  });
}

void register_care_hooks() {
  set_trash_purge_hook([](shell::App& app) {
    // The pages are told only when the purge reports a change.
    if (purge_expired_trash(app)) emit_trash_changed(app);
  });
  buddy::set_pet_cue_hook([](shell::App& app, buddy::PetCue cue) {
    // Every cue other than Jump goes out as Bedtime, so a new kind of cue needs a case of its own
    // here.
    if (auto state = app.try_state<AppState>())
      pets::broadcast_pet_message(
          *state, pets::msg::Command{cue == buddy::PetCue::Jump ? pets::PetCommand::Jump : pets::PetCommand::Bedtime});
  });
}

std::shared_ptr<Updates> prepare_update_news(const fs::path& update_file, bool first_run) {
  Book book = persist::load_state_file(update_file, parse_update_file, Book{});
  UpdateNews settled = settle_update_news(book, kVersion, first_run);
  if (settled.save) write_update_file(update_file, settled.book);
  auto updates = std::make_shared<Updates>();
  *updates->news.lock() = settled.news;
  *updates->book.lock() = settled.book;
  // start_live_app takes this flag and clears it when it decides whether to open the manager.
  updates->reopen = settled.reopen_at_start;
  return updates;
}

Result<void> setup_app(shell::App& app, const std::vector<std::string>& args) {
  if (!notices_app) notices_app = &app;
  register_exit_flushes();
  register_care_hooks();
  register_habit_hooks();
  report_failed_saves(app);
  set_notices_hook([](std::vector<std::string> list) {
    if (notices_app) (void)emit_notices_changed(*notices_app, std::move(list));
  });

  Result<fs::path> config = app_folder(shell::config_base_dir(), "configuration");
  if (!config) return make_error(config.error());
  Result<fs::path> data = app_folder(shell::data_base_dir(), "data");
  if (!data) return make_error(data.error());
  Result<fs::path> cache = app_folder(shell::cache_base_dir(), "cache");
  if (!cache) return make_error(cache.error());

  auto state = std::make_shared<AppState>(StatePaths::in(*config, *data));
  const StatePaths& paths = state->paths;
  // Must be asked before start_live_app, which writes settings.json on a first run; after that the
  // answer would be false.
  const bool first_run = is_first_run(*config);

  RunBook run = persist::load_state_file(paths.run, parse_run_file, RunBook{});
  *state->buddy.lock() = persist::load_state_file(paths.buddy, buddy::parse_buddy_file, buddy::BuddyBook{});
  *state->notes.lock() = habits::load_notes_file(paths.notes);

  *state->habits.lock() = habits::load_habits_file(paths.habits, buddy::read_buddy_clock().day);

  TrashBook trash = persist::load_state_file(paths.trash, parse_trash_book, TrashBook{});
  // The repaired book is written only when the check reports a change, and before the move below
  // leaves the local copy empty-handed.
  if (check_trash_at_start(trash.fields, paths.trash_dir, now_unix_seconds())) write_trash_file(paths.trash, trash);
  *state->trash.lock() = std::move(trash);

  // Loaded ahead of care, whose catch-up needs the pace from it. The local copy also serves the
  // later steps without taking the settings lock again.
  Settings settings = load_settings_file(paths.settings, locale_facts().metric);
  *state->settings.lock() = settings;

  CareBook care = persist::load_state_file(paths.care, parse_care_file, CareBook{});
  catch_up_care(care, settings.care_pace, now_unix_seconds());
  *state->care.lock() = std::move(care);

  {
    // The block ends the library lock before the display snapshot is stored, as those two are
    // never held together.
    auto library = state->library.lock();
    library->pets_dir = *data / "pets";
    library->zarvo_cache_dir = *cache / "zarvo";
    library->spare_cache_dir = *cache / "pets";
    library->trash_dir = paths.trash_dir;
    library->zarvo_dir = library::zarvo_pets_folder();
  }
  *state->display.lock() = pets::build_display_snapshot(app);

  game::GameState game = persist::load_state_file(paths.game, game::parse_game_file, game::default_game_state());
  game::upgrade_game_state(game, paths.game);
  *state->game.lock() = std::move(game);

  // The run flags are copied before the state is managed, so nobody who gets it through the app
  // sees their defaults.
  state->paused = run.paused;
  state->hidden = run.hidden;
  state->dnd_until = run.dnd_until;
  state->asked_access = run.asked_access;
  state->tray_tip_closed = run.tray_tip_closed;
  state->told_compositor = run.told_compositor;
  app.manage(state);
  // Managed before apply_settings below, which already wakes the system monitor at start-up.
  app.manage(std::make_shared<sysmon::SysmonWake>());
  app.manage(std::make_shared<usage::UsageClient>());

  app.manage(prepare_update_news(paths.update, first_run));
  std::error_code ignored;
  // The Updates record was built just above, so no package is staged yet when this folder goes. It
  // is cleared before the check thread starts, and a failure does not stop the launch.
  fs::remove_all(*cache / "update", ignored);
  if (!update_store_name()) spawn_detached("", "failed to spawn thread", [&app] { schedule_update_checks(app); });

  // Having no old settings marks the start-up case, which sets the theme, the monitor switch and
  // the pets' settings but no hotkeys; start_live_app applies those.
  apply_settings(app, std::nullopt, settings);
  if (settings.usage_stats) start_usage_events(app, first_run ? 0 : 1);

  std::error_code cwd_error;
  fs::path cwd = fs::current_path(cwd_error);
  // If the working directory cannot be read, an empty path is joined instead, which leaves each
  // argument as it was given, so absolute paths still work.
  std::vector<fs::path> launch = launch_paths(args, cwd_error ? fs::path() : cwd);
  if (!launch.empty()) library::import_launch_paths(app, std::move(launch));

  // Must come before start_live_app, which returns at once without the flags. The notices are
  // looked at this late so that those left by the loading above count.
  set_launch_flags(LaunchFlags{first_run, has_autostart(args), !pending_notices().empty()});
  start_live_app(app);
  return {};
}

sysmon::SysmonThreadHooks sysmon_thread_hooks(shell::App& app) {
  // AppState must already be managed, since it is used here without a check.
  auto state = app.try_state<AppState>();
  sysmon::SysmonThreadHooks hooks;
  app.manage(std::make_shared<sysmon::SysmonWake>());  // the one set up before stays
  // Only a raw pointer is kept, so the app's own reference has to outlive the monitor thread.
  hooks.control = app.try_state<sysmon::SysmonWake>().get();
  hooks.slot = &state->sysmon;
  hooks.monitor_on = &state->sysmon_on;
  hooks.energy_saver = &state->energy_saver;
  // Capturing the state by shared pointer keeps it alive as long as the hooks, and with it the
  // slot and the flags they point to. The config is copied in one statement, so the settings lock
  // is free again before the temperature unit is worked out.
  hooks.settings = [state] {
    const SysmonConfig c = state->settings.lock()->sysmon;
    return sysmon::LineSettings{c.enabled, c.tray_line, uses_fahrenheit(c.temperature, locale_facts())};
  };
  hooks.set_line = [&app](const std::string& line) { set_tray_line(app, line); };
  return hooks;
}

void start_live_app(shell::App& app) {
  std::optional<LaunchFlags> flags = launch_flags();
  // Tested before mark_live_started, so a call that comes too early does not use up the one start.
  if (!flags) return;
  if (!mark_live_started()) return;
  auto state = app.try_state<AppState>();
  if (!state) return;

  Settings settings = state->settings.copy();
  // Leaves a settings.json behind, so the next launch no longer counts as a first run.
  if (flags->first_run) write_settings_file(state->paths.settings, settings);

  desktop::apply_hotkey(app, desktop::HotkeyKind::Hide, settings.hide_hotkey);
  desktop::apply_hotkey(app, desktop::HotkeyKind::Capture, settings.capture_hotkey);
  const bool tray_added = create_tray_icon(app);

  pets::set_dormancy_hook([&app](std::uint8_t reason, bool on) { pets::set_pets_dormant(app, reason, on); });
  spawn_detached("cursor-watcher", "spawn cursor watcher", [&app] { cursor_watcher_thread(app); });
  spawn_detached("care", "spawn care thread", [&app] { care_tick_thread(app); });
  start_buddy_thread(app);
  spawn_detached("sysmon", "could not start the system monitor thread",
                 [hooks = sysmon_thread_hooks(app)] { sysmon::run_sysmon_thread(hooks); });
  app.run_on_main([&app] { pets::watch_screen_resolution(app); });
  if (!pets::detect_wayland_once()) app.run_on_main([&app] { pets::watch_compositor(app); });
  spawn_detached("notch", "spawn notch thread", [&app] { desktop::run_notch_loop(app); });
  desktop::take_notch_down(app);
  if (const char* message = test_hook(TestHook::Panic)) {
    spawn_detached("test-panic", "spawn test panic", [text = std::string(message)] {
      std::this_thread::sleep_for(std::chrono::seconds(3));
      crash::panic(text);
    });
  }

  std::vector<Instance> saved =
      persist::load_state_file(state->paths.instances, parse_instances_file, std::vector<Instance>{});

  bool reopen = false;
  // The exchange takes the wish and clears it in one step, so it is acted on once.
  if (auto updates = app.try_state<Updates>()) reopen = updates->reopen.exchange(false);
  // For example, a login launch with "--autostart", a tray icon, no notices and no saved pets
  // gives false and stays quiet; the same launch by hand gives true through the last condition.
  const bool show_now =
      flags->first_run || !tray_added || reopen || flags->had_notices || (saved.empty() && !flags->autostart);
  // When it is to open now, the scan below opens it once the library is read, so that it never
  // shows an empty library that is not.
  if (!show_now) {
    // An icon no host shows is no way back in: the manager opens once that is clear.
    when_tray_settled(app, [&app](bool shown) {
      if (!shown) show_manager_window(app);
    });
  }

  std::vector<fs::path> pending;
  if (auto open = app.try_state<PendingOpen>()) {
    std::lock_guard lock(open->mu);
    // Swapped out under the lock, so the import below runs without holding it.
    pending.swap(open->paths);
  }
  if (!pending.empty()) library::import_launch_paths(app, std::move(pending));

  spawn_detached("library-scan", "failed to spawn the library scan",
                 [&app, saved = std::move(saved), show_now, flags = *flags] {
                   // An autostart passes false for show_if_none_out, so missing pets alone do not
                   // open the manager at login.
                   scan_library_at_start(app, saved, show_now, !flags.autostart, flags.first_run);
                 });
}

namespace {

void scan_library_at_start(shell::App& app, std::vector<Instance> saved, bool show, bool show_if_none_out,
                           bool first_run) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  // Copied so that the settings lock is not held while pets are read from disk.
  const std::vector<std::string> hidden = state->settings.lock()->hidden_zarvo;
  // The pets that were out first, so they come back while the rest is scanned.
  std::vector<std::string> keys;
  for (const Instance& i : saved) keys.push_back(i.pet_key);
  library::load_named_pets(state->library, keys, hidden);
  {
    auto library = state->library.lock();
    // A saved pet that did not load, perhaps because its files are gone, is dropped here and not
    // brought out.
    std::erase_if(saved, [&](const Instance& i) { return !library->pets.contains(i.pet_key); });
  }
  // Counted after the pruning: two saved pets that both failed to load make this true, although
  // the list was not empty when start_live_app looked. It must also be read before the list is
  // moved away below.
  const bool none_out = saved.empty();
  if (none_out && show_if_none_out) show = true;
  // With the pets that were out in the library it is not empty: the manager opens before they come
  // out, as they would come out over it, and fills in when the scan is done.
  if (show && !none_out) {
    app.run_on_main([&app] { show_manager_window(app); });
    // Keeps the call after the scan from opening the manager a second time.
    show = false;
  }
  // On a thread of its own, so the full scan need not wait for the pets to come out.
  spawn_detached("", "failed to spawn thread",
                 [&app, saved = std::move(saved)] { pets::bring_out_saved_pets(app, saved); });

  const library::RescanOutcome scan = library::rescan_library(state->library, hidden);
  // A pet that cannot be read is logged and left out; the scan's other results still stand.
  for (const library::ScanError& e : scan.errors)
    log::warn("tumbleden_lib", "skipped {}: {}", lossy_utf8(e.path.native()), e.message);
  emit_library_changed(app);
  if (show) app.run_on_main([&app] { show_manager_window(app); });
  // Once the library is known, so that a starter already in it counts as there.
  if (first_run) library::import_starters_first_run(app, none_out);
}

}  // namespace

}  // namespace tumbleden
