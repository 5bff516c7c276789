/*
 * Keeps the program's run flags in step between the atomics in AppState, run.json, the pet pages,
 * the manager page and the tray menu. A change first stores its flag in AppState, and the later
 * steps read the state again, so storing must come before saving or sending. Saving copies the
 * stored flags into a RunBook and queues it as JSON, while parsing turns such bytes back into a
 * book and also serves as the check on what was written.
 */
#include "app/run_state.hpp"

#include <array>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "app/events.hpp"
#include "base/persist.hpp"
#include "app/state.hpp"
#include "buddy/power.hpp"
#include "desktop/tray.hpp"
#include "pets/cursor.hpp"
#include "pets/pet.hpp"
#include "shell/app.hpp"
#include "sysmon/sysmon.hpp"

namespace tumbleden {
using json::Json;

namespace {

// The position in this list is the index that set_field switches on, and also the place of a value
// in the array form of the file. Reordering the keys means changing set_field as well.
constexpr std::array<std::string_view, 6> kKeys = {"paused",       "hidden",          "dnd_until",
                                                   "asked_access", "tray_tip_closed", "told_compositor"};

// Stores the value of the key at this index of kKeys.
Result<void> set_field(RunBook& book, std::size_t index, const Json& v) {
  // The entry at index 2, "dnd_until", is a number and returns here, so the null pointer at that
  // place in the table below is never written through.
  if (index == 2) {
    Result<std::uint64_t> n = json::read_u64(v);
    if (!n) return make_error(n.error());
    book.dnd_until = *n;
    return {};
  }
  Result<bool> b = json::read_bool(v);
  if (!b) return make_error(b.error());
  bool* fields[] = {&book.paused,       &book.hidden,          nullptr,
                    &book.asked_access, &book.tray_tip_closed, &book.told_compositor};
  *fields[index] = *b;
  return {};
}

Json run_file_json(const RunBook& b) {
  Json j = Json::object();
  j["paused"] = b.paused;
  j["hidden"] = b.hidden;
  j["dnd_until"] = b.dnd_until;
  j["asked_access"] = b.asked_access;
  j["tray_tip_closed"] = b.tray_tip_closed;
  j["told_compositor"] = b.told_compositor;
  return j;
}

}  // namespace

// The check holds its own copy of the book, because the save is queued and the caller's book may
// be gone by the time it runs.
void write_run_file(const std::filesystem::path& path, const RunBook& book) {
  persist::save_state_file(path, run_file_json(book), [book](std::string_view bytes) {
    Result<RunBook> back = parse_run_file(bytes);
    return back && *back == book;
  });
}

// One known key with an unreadable value fails the whole parse, so a caller never gets a
// half-filled book.
Result<RunBook> parse_run_file(std::string_view bytes) {
  Result<Json> doc = json::parse_strict(bytes);
  if (!doc) return make_error(doc.error());
  RunBook book;
  if (doc->is_object()) {
    for (const auto& [key, value] : doc->items()) {
      for (std::size_t i = 0; i < kKeys.size(); ++i) {
        if (key != kKeys[i]) continue;
        if (Result<void> r = set_field(book, i, value); !r) return make_error(r.error());
      }
    }
    return book;
  }
  if (doc->is_array()) {
    // Checking the length first keeps every index within the six fields of set_field. A shorter
    // array is fine: [true, false, 90] sets paused, hidden and dnd_until = 90 and leaves the last
    // three false.
    if (doc->size() > kKeys.size())
      return make_error(fmt::format("invalid length {}, expected at most {} elements", doc->size(), kKeys.size()));
    for (std::size_t i = 0; i < doc->size(); ++i)
      if (Result<void> r = set_field(book, i, (*doc)[i]); !r) return make_error(r.error());
    return book;
  }
  return make_error(fmt::format("invalid type: {}, expected struct RunBook", json::describe(*doc)));
}

void save_run_state(AppState& state) {
  RunBook book;
  book.paused = state.paused.load();
  book.hidden = state.hidden.load();
  book.dnd_until = state.dnd_until.load();
  book.asked_access = state.asked_access.load();
  book.tray_tip_closed = state.tray_tip_closed.load();
  book.told_compositor = state.told_compositor.load();
  write_run_file(state.paths.run, book);
}

// Both guards live until the return, so the two error texts belong to the same moment. The atomics
// are loaded one by one and may straddle a change.
RunState snapshot_run_state(AppState& state) {
  RunState run;
  run.paused = state.paused.load();
  run.hidden = state.hidden.load();
  auto hotkey = state.hotkey_error.lock();
  auto capture = state.capture_hotkey_error.lock();  // lock order: hotkey_error first
  run.hotkey_error = *hotkey;
  run.capture_hotkey_error = *capture;
  run.saver = state.energy_saver.load();
  run.away = state.away.load();
  run.in_call = state.in_call.load();
  run.dnd_until = state.dnd_until.load();
  return run;
}

// The page's keys are camelCase, unlike those of run.json, and an absent error is sent as null
// instead of being left out.
Json write_run_state_json(const RunState& run) {
  auto text_or_null = [](const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); };
  Json j = Json::object();
  j["paused"] = run.paused;
  j["hidden"] = run.hidden;
  j["hotkeyError"] = text_or_null(run.hotkey_error);
  j["captureHotkeyError"] = text_or_null(run.capture_hotkey_error);
  j["saver"] = run.saver;
  j["away"] = run.away;
  j["inCall"] = run.in_call;
  j["dndUntil"] = run.dnd_until;
  return j;
}

void emit_run_state_changed(shell::App& app) {
  if (auto state = app.try_state<AppState>())
    emit_json(app, "manager", "run-state-changed", write_run_state_json(snapshot_run_state(*state)));
  rebuild_tray_menu(app);
}

void send_hidden_to_pets(AppState& state) {
  // One message per window: a window's own hide mark keeps it hidden whatever the flag says.
  const bool all = state.hidden.load();
  // With the general flag off and a window's own mark set, that window is sent true and the others
  // false.
  auto windows = state.pet_windows.lock();
  for (const auto& [label, w] : *windows) pets::send_pet_message(w.channel, pets::msg::Hidden{all || w.hidden});
}

// Hiding takes every window, ready or not; only showing is selective.
void show_or_hide_pet_windows(shell::App& app, bool show) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  std::vector<std::string> labels;
  {
    auto windows = state->pet_windows.lock();
    for (const auto& [label, w] : *windows)
      // A page that has not drawn yet would show an empty window; pet_ready shows it later.
      if (!show || (w.ready && !w.hidden)) labels.push_back(label);
  }
  // The task carries labels and looks each window up again, since one may have closed before the
  // main thread gets here. The pet_windows lock is already released by then.
  app.run_on_main([&app, labels = std::move(labels), show] {
    for (const std::string& label : labels) {
      std::shared_ptr<shell::Window> w = app.window(label);
      if (!w) continue;
      if (show)
        pets::show_pet_window(*w);
      else
        w->hide();
    }
  });
  wake_cursor_watcher(*state);
}

// Flips of paused and hidden are a plain read and write: only the menu actions make them, one at a
// time on the main thread.
namespace {
// One compare-and-swap loop, so two flips from different threads never undo each other.
bool flip(std::atomic<bool>& flag) {
  // A failed exchange reloads `was` with the current value, so the next try negates that one, and
  // the result is the value this call really stored.
  bool was = flag.load();
  while (!flag.compare_exchange_weak(was, !was)) {}
  return !was;
}
}  // namespace

void toggle_paused(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  bool paused = flip(state->paused);
  pets::broadcast_pet_message(*state, pets::msg::Paused{paused});
  save_run_state(*state);
  emit_run_state_changed(app);
}

void toggle_hidden(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  bool hidden = flip(state->hidden);
  send_hidden_to_pets(*state);
  show_or_hide_pet_windows(app, !hidden);
  save_run_state(*state);
  emit_run_state_changed(app);
}

void unhide_for_summon(shell::App& app) {
  auto state = app.try_state<AppState>();
  // The exchange answers the old value, so of two summons at once only one goes on to show the
  // pets.
  if (!state || !state->hidden.exchange(false)) return;
  save_run_state(*state);
  send_hidden_to_pets(*state);
  show_or_hide_pet_windows(app, true);
  emit_run_state_changed(app);
}

void set_dnd_until(shell::App& app, std::uint64_t end) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  state->dnd_until.store(end);
  save_run_state(*state);
  emit_run_state_changed(app);
}

bool expire_dnd_if_due(shell::App& app, std::uint64_t now) {
  auto state = app.try_state<AppState>();
  return state && expire_dnd(app, state->dnd_until.load(), now);
}

// With seen = 1000, now = 999 does nothing and now = 1000 resets the end. If 5000 was stored
// meanwhile, the exchange fails and 5000 stays, with nothing saved or sent.
bool expire_dnd(shell::App& app, std::uint64_t seen, std::uint64_t now) {
  auto state = app.try_state<AppState>();
  if (!state || seen == 0 || now < seen) return false;
  // A new end set since it was read stays: only the value read is reset.
  if (!state->dnd_until.compare_exchange_strong(seen, 0)) return false;
  save_run_state(*state);
  emit_run_state_changed(app);
  return true;
}

// Neither this flag nor the tray tip's is part of RunState, so both are saved without telling the
// manager.
bool set_told_compositor_once(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state || state->told_compositor.exchange(true)) return false;
  save_run_state(*state);
  return true;
}

void close_tray_tip(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  state->tray_tip_closed.store(true);
  save_run_state(*state);
}

void check_energy_saver(shell::App& app, const std::function<sysmon::PowerReading()>& read_power) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  // The settings lock ends with this statement, so the power reading below runs without holding
  // it.
  const bool allowed = state->settings.lock()->energy_saver;
  const std::optional<bool> changed = buddy::update_energy_saver(state->energy_saver, allowed, read_power);
  // An empty answer means the saver state stayed as it was. A change isn't saved, as run.json has
  // no key for it.
  if (!changed) return;
  const bool on = *changed;
  pets::broadcast_pet_message(*state, pets::msg::Saver{on});
  sysmon::wake_sysmon(app, false);
  emit_run_state_changed(app);
}

}  // namespace tumbleden
