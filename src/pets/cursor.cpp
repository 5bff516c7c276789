/*
 * Runs the loop that follows the pointer for the pets. Each pass copies the pets and the card out
 * of the shared state, lets cursor_pass decide on the copies, and then merges the outcome back and
 * sends the messages, window changes and overlay that follow from it. WatcherLocal carries the
 * last pointer position, times and overlay from one pass to the next. A pass with nothing to
 * follow is idle, and only then does the thread wait on cursor_wake, which wake_cursor_watcher can
 * cut short.
 */
#include "pets/cursor.hpp"

#include <thread>

#include "base/clock.hpp"
#include "app/state.hpp"
#include "desktop/card.hpp"
#include "pets/dormancy.hpp"
#include "pets/layer.hpp"
#include "pets/watcher.hpp"
#include "base/log.hpp"

namespace tumbleden {

void wake_cursor_watcher(AppState& state) {
  {
    // The flag is set under the mutex the watcher holds between testing it and waiting, so a wake
    // cannot slip in between. One that arrives during a pass stays pending and makes the next idle
    // wait end before it starts.
    std::lock_guard lock(state.cursor_wake.mu);
    state.cursor_wake.pending = true;
  }
  state.cursor_wake.cv.notify_all();
}

std::optional<pets::LogicalPoint> pets::cursor_position_logical(shell::App& app) {
  auto state = app.try_state<AppState>();
  // The display lock lasts only for this statement, so it is not held while waiting for the main
  // thread below.
  const double scale = state ? state->display.lock()->primary_scale : 1;
  std::optional<std::pair<double, double>> physical;
  // Inline on the main thread: the loop never waits for itself.
  if (!app.run_on_main_sync([&] { physical = app.pointer_position(); }) || !physical) return std::nullopt;
  // A scale of zero or less counts as 1. At scale 2 the physical point (300, 200) becomes (150,
  // 100).
  const double s = scale > 0 ? scale : 1;
  return LogicalPoint{physical->first / s, physical->second / s};
}

namespace pets {

namespace {

// Copies taken under the locks, so that the pass itself can run without holding them.
struct Collected {
  std::vector<WatchedPet> pets;
  CardView card;
};

// The card first, then the map: the one order in which both are held.
Collected collect(AppState& state) {
  Collected c;
  auto card = state.card.lock();
  auto windows = state.pet_windows.lock();
  for (const auto& [label, w] : *windows)
    if (w.ready && !w.hidden) c.pets.push_back({label, w.frame, w.near, w.no_shape, w.pose, w.channel});
  c.card.pet = card->pet;
  c.card.nudge = card->nudge.has_value();
  c.card.card_frame = card->card_frame;
  c.card.left_at = card->left_at;
  // The card's pet is looked up among all windows, not just the ready, unhidden ones collected
  // above. A missing frame therefore means that the record is gone, and card_step closes the card.
  if (card->pet)
    if (auto it = windows->find(*card->pet); it != windows->end()) {
      c.card.pet_frame = it->second.frame;
      c.card.pet_no_shape = it->second.no_shape;
    }
  return c;
}

}  // namespace

WatcherLocal start_watcher_local() {
  WatcherLocal l;
  // Starting both times at now puts the first display refresh one full interval away and treats
  // the start as recent movement.
  l.last_activity = l.last_refresh = clock().mono();
  return l;
}

void set_input_overlay(std::vector<OverlayRect>& last, shell::App& app, const std::vector<OverlayRect>& rects) {
  // The comparison depends on order; wayland_step sorts its list so that the same rectangles
  // compare equal from pass to pass.
  if (rects == last) return;
  last = rects;
  auto layer = app.try_state<WindowLayer>();
  if (!layer || !layer->apply_overlay) return;
  (void)app.run_on_main([layer, rects] { layer->apply_overlay(rects); });
}

WatcherWait watcher_pass(shell::App& app, WatcherLocal& local) {
  auto state = app.try_state<AppState>();
  if (!state) return {true, kIdleWait};
  Collected seen = collect(*state);
  const bool hidden = state->hidden.load();
  // An open card keeps the pass running even while the pets are hidden, because its closing
  // depends on the pointer.
  const bool suppressed = hidden && !seen.card.pet;

  if (const std::uint8_t reasons = state->dormancy.load(); reasons != 0) {
    for (std::uint8_t bit : kDormancyReasons) {
      if (!(state->dormancy.load() & bit)) continue;
      log::info(kDormancyTarget, "pets rest for a reason that has ended ({}): carrying on", bit);
      set_pets_dormant(app, bit, false);
    }
    set_input_overlay(local.overlay, app, {});
    return {true, kIdleWait};
  }
  if (seen.pets.empty() || suppressed) {
    // An empty list replaces the rectangles an earlier pass may have left in the overlay.
    set_input_overlay(local.overlay, app, {});
    return {true, kIdleWait};
  }

  if (clock().mono() - local.last_refresh > kDisplayRefresh) {
    local.last_refresh = clock().mono();
    (void)refresh_displays(app);
  }
  std::optional<LogicalPoint> pointer = cursor_position_logical(app);
  // Not idle, so the thread retries after a short sleep instead of waiting for a wake.
  if (!pointer) return {false, kPointerRetry};
  PassInput in;
  in.moved = pointer->x != local.last_x || pointer->y != local.last_y;
  if (in.moved) {
    local.last_activity = clock().mono();
    local.last_x = pointer->x;
    local.last_y = pointer->y;
  }
  in.px = pointer->x;
  in.py = pointer->y;
  in.hidden = state->hidden.load();
  in.saver = state->energy_saver.load();
  {
    auto settings = state->settings.lock();
    // Without a look factor pet_radius falls back to the radius based on size alone.
    if (settings->look_at_cursor) in.look_factor = look_factor_of(settings->look_range);
  }
  in.now = clock().mono();
  in.last_activity = local.last_activity;
  in.pets = std::move(seen.pets);
  in.card = std::move(seen.card);
  in.wayland = detect_wayland_once();
  // No lock is held here, so windows and card may change meanwhile; the steps below check for that
  // before they write.
  PassResult out = cursor_pass(in);

  {
    auto windows = state->pet_windows.lock();
    for (const WatchedPet& p : out.pets) {
      auto it = windows->find(p.label);
      // A page that started again since the collection has its own state now.
      if (it == windows->end() || it->second.channel != p.channel) continue;
      it->second.near = p.near;
      // Only the watcher's own fields are copied back. Assigning the whole slot would overwrite a
      // pose that was set since the collection.
      if (it->second.pose && p.pose) {
        it->second.pose->over_until = p.pose->over_until;
        it->second.pose->over = p.pose->over;
        it->second.pose->streaming = p.pose->streaming;
        it->second.pose->interactive = p.pose->interactive;
      }
    }
    // A message goes out only if the window still has the channel the pass saw, so a restarted
    // page does not receive news meant for its predecessor.
    for (const auto& [label, message] : out.messages) {
      auto it = windows->find(label);
      if (it == windows->end()) continue;
      for (const WatchedPet& p : out.pets)
        if (p.label == label && p.channel == it->second.channel) send_pet_message(it->second.channel, message);
    }
  }
  for (const auto& [label, interactive] : out.input_changes)
    if (app.window(label)) (void)set_window_interactive(app, label, !interactive);

  if (out.card == CardStep::Close) {
    close_card(app);
  } else if (out.card == CardStep::Stays || out.card == CardStep::Leaving) {
    auto card = state->card.lock();
    // The card may have moved to another pet since the collection, and that one must not inherit
    // this time. Stays stores none here, Leaving the moment the pointer left.
    if (card->pet == in.card.pet) card->left_at = out.card_left_at;
  }
  if (out.overlay) set_input_overlay(local.overlay, app, *out.overlay);
  return {false, out.sleep};
}

}  // namespace pets

void cursor_watcher_thread(shell::App& app) {
  pets::WatcherLocal local = pets::start_watcher_local();
  for (;;) {
    pets::WatcherWait wait = pets::watcher_pass(app, local);
    if (!wait.idle) {
      std::this_thread::sleep_for(wait.sleep);
      continue;
    }
    // The wake variable lives in the state, so until there is one the thread can only sleep.
    auto state = app.try_state<AppState>();
    if (!state) {
      std::this_thread::sleep_for(wait.sleep);
      continue;
    }
    std::unique_lock lock(state->cursor_wake.mu);
    // No predicate is needed: a spurious wake merely costs one extra pass.
    if (!state->cursor_wake.pending) state->cursor_wake.cv.wait_for(lock, wait.sleep);
    // Clearing the flag before the next pass folds any number of wakes into one fresh look.
    state->cursor_wake.pending = false;
  }
}

}  // namespace tumbleden
