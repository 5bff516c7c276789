/*
 * Connects the companion's round to the live application and starts the thread that runs it. The
 * round holds the logic and calls back through AppRoundWorld, which reads the shared AppState and
 * forwards output to the pets, notch, card, tray and pages. State shared with other threads is
 * reached through atomics and guarded fields, locked within the single method that needs them.
 */
#include "app/buddy_thread.hpp"

#include <system_error>
#include <thread>

#include "app/habits_view.hpp"
#include "app/run_state.hpp"
#include "app/state.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "base/threads.hpp"
#include "buddy/round.hpp"
#include "buddy/sound.hpp"
#include "desktop/card.hpp"
#include "desktop/glance.hpp"
#include "desktop/notch.hpp"
#include "desktop/tray.hpp"
#include "pages/events.hpp"
#include "pets/cursor.hpp"
#include "pets/pet.hpp"
#include "pets/pets.hpp"
#include "sysmon/sampler.hpp"

namespace tumbleden {
namespace {

using buddy::MonoTime;
using buddy::Nudge;
using buddy::NudgeIcon;
using buddy::PetSpot;

// The completion sound through the shell's sound context.
class AppSoundPlayer final : public buddy::SoundPlayer {
 public:
  explicit AppSoundPlayer(shell::App& app) : app_(app) {}
  bool play_event(std::string_view event, std::string_view description, std::chrono::milliseconds limit) override {
    return app_.play_theme_event(event, description, limit);
  }
  bool play_file(const std::string& path, std::chrono::milliseconds limit) override {
    return app_.play_sound_file(path, limit);
  }

 private:
  shell::App& app_;
};

// The companion's round wired to the live application.
class AppRoundWorld final : public buddy::RoundWorld {
 public:
  AppRoundWorld(shell::App& app, AppState& state) : app_(app), state_(state) {}

  Settings copy_settings() override { return state_.settings.copy(); }
  Guarded<buddy::BuddyBook>& book() override { return state_.buddy; }
  std::atomic<std::uint64_t>& dnd_until() override { return state_.dnd_until; }
  std::atomic<bool>& quiet() override { return state_.quiet; }
  void save_book(const buddy::BuddyBook& book) override { buddy::save_buddy_file(state_.paths.buddy, book); }
  std::vector<habits::HabitDue> habits_due(const Settings& settings, const std::string& day) override {
    // The first weekday is worked out before the habits are locked, so the lock covers just the
    // listing below.
    const Weekday first = first_weekday_of(settings.time.week_start, locale_facts());
    return habits::list_habits_due_today(*state_.habits.lock(), first, day);
  }
  void habits_changed() override { emit_habits_changed(app_, build_habits_view(state_)); }
  void check_energy_saver() override { tumbleden::check_energy_saver(app_); }
  void notch_heat() override {
    // When the sampler reports nothing to show, the round stops here and the notch is neither
    // refreshed nor sent new den data.
    if (!desktop::sample_notch_heat(state_.notch, [] { return sysmon::read_cpu_times(); }, clock().mono())) return;
    desktop::refresh_notch(app_);
    desktop::push_notch_den(app_);
  }
  void play_completion_sound() override {
    // Its own short thread: the round never waits for a sound, and a stalled one ends after 10 s.
    try {
      // The thread captures the application rather than this object and builds its own player, so
      // it does not depend on the round's world. If no thread can be made, the round goes on
      // without the sound.
      std::thread([&app = app_] {
        AppSoundPlayer player(app);
        buddy::play_completion_sound(player);
      }).detach();
    } catch (const std::system_error& e) {
      log::debug("tumbleden_lib::buddy", "no thread for the completion sound: {}", e.what());
    }
  }
  void dnd_ran_out() override {
    // The run state is saved before the pages hear of the change.
    save_run_state(state_);
    emit_run_state_changed(app_);
  }
  void send_pets_command(std::string_view command) override {
    // Just "jump" and "wake" are known here; any other text sends nothing.
    if (command == "jump") pets::broadcast_pet_message(state_, pets::msg::Command{pets::PetCommand::Jump});
    if (command == "wake") pets::broadcast_pet_message(state_, pets::msg::Command{pets::PetCommand::Wake});
  }
  void send_pets_quiet(bool on) override { pets::broadcast_pet_message(state_, pets::msg::Quiet{on}); }
  void rebuild_tray_menu() override { tumbleden::rebuild_tray_menu(app_); }
  void set_tray_title(const std::optional<std::string>& title) override { set_tray_label(app_, title); }
  void refresh_time_rows() override { refresh_tray_time_rows(app_); }
  void propagate(const buddy::BuddyToday& today) override {
    desktop::emit_buddy_changed(app_, today);
    desktop::sync_notch_with_buddy(app_, today);
    desktop::sync_flyout_with_buddy(app_, today);
  }
  void publish_round_time(std::uint64_t now) override { state_.buddy_wake.round_at.store(now); }

  std::vector<PetSpot> ready_pets() override {
    std::vector<PetSpot> out;
    // While the pets are hidden the list is empty, even if their windows are ready.
    if (state_.hidden.load()) return out;
    auto windows = state_.pet_windows.lock();
    for (const auto& [label, w] : *windows)
      if (w.ready) out.push_back({label, w.frame.x, w.frame.y, w.frame.w, w.frame.h, w.instance.lane});
    return out;
  }
  // Tells what is on show now, with the notch taking precedence over the card. An open panel
  // counts as occupying the notch without a nudge key, and its start is the passed-in time, so its
  // age is zero on each call. A card can be reported without a nudge when it is open for a pet.
  std::optional<buddy::ShownNow> shown_now(MonoTime now) override {
    {
      // This inner scope releases the notch before the card is locked below, so the two locks are
      // not held together.
      auto notch = state_.notch.lock();
      if (notch->island && notch->open_state == desktop::OpenState::Nudge && notch->nudge)
        return buddy::ShownNow{std::string(buddy::kNotchPlace), notch->nudge->key, notch->nudge_since};
      if (notch->island && notch->open_state == desktop::OpenState::Panel)
        return buddy::ShownNow{std::string(buddy::kNotchPlace), std::nullopt, now};
    }
    auto card = state_.card.lock();
    if (card->pet) return buddy::ShownNow{*card->pet, card->nudge, card->shown_at};
    return std::nullopt;
  }
  bool nudges_go_to_notch() override { return tumbleden::nudges_go_to_notch(app_); }
  // Tells whether the pointer is on the same display as the island, not whether it touches the
  // island. With an island from 860 to 1060 the middle is 960; on a display spanning 0 to 1920, a
  // pointer at x 1919 counts and one at 1920 does not. Without an island the answer is false; with
  // an unknown pointer or no display holding the island it is true.
  bool notch_under_pointer() override {
    // Copied out in one statement, so the notch is unlocked again before the cursor and displays
    // are queried.
    std::optional<desktop::IslandRect> island = state_.notch.lock()->island;
    if (!island) return false;
    const double mid = (island->left + island->right) / 2;
    const std::optional<pets::LogicalPoint> at = pets::cursor_position_logical(app_);
    if (!at) return true;
    for (const pets::DisplayInfo& d : pets::current_displays(app_).displays) {
      // Ranges include the left and top edges but not the right and bottom ones, so a point on the
      // border of two adjoining displays belongs to one of them.
      if (mid < d.x || mid >= d.x + d.w || island->top < d.y || island->top >= d.y + d.h) continue;
      return at->x >= d.x && at->x < d.x + d.w && at->y >= d.y && at->y < d.y + d.h;
    }
    return true;
  }
  std::optional<buddy::PointerAt> pointer() override {
    std::optional<pets::LogicalPoint> at = pets::cursor_position_logical(app_);
    if (!at) return std::nullopt;
    return buddy::PointerAt{at->x, at->y};
  }
  bool show_card(std::string_view pet, const Nudge& nudge, Theme theme, bool fresh) override {
    return show_nudge_card(app_, pet, nudge, theme, fresh);
  }
  bool show_in_notch(const Nudge& nudge, bool fresh) override { return desktop::show_nudge_in_notch(app_, nudge, fresh); }
  void withdraw(std::string_view place) override { withdraw_nudge(app_, place); }
  std::optional<PetSpot> card_placed_for(std::string_view pet) override {
    auto card = state_.card.lock();
    // The card must belong to this pet and carry a nudge; a card opened for another reason gives
    // no spot.
    if (card->pet != pet || !card->nudge) return std::nullopt;
    // This is the pet frame stored with the card, not the pet window's present one.
    const pets::Frame& f = card->pet_frame;
    return PetSpot{std::string(pet), f.x, f.y, f.w, f.h};
  }
  void refit_card() override { tumbleden::refit_card(app_, std::nullopt); }
  void wave(std::string_view place) override {
    resolve_nudge_target(app_, place, pets::msg::Command{pets::PetCommand::Wave});
  }
  void send_icon(std::string_view place, std::optional<NudgeIcon> icon) override {
    resolve_nudge_target(app_, place, pets::msg::Nudge{icon});
  }
  Result<void> notify(const std::string& title, const std::string& body,
                      std::function<void(buddy::NotifyAnswer)> answered) override {
    return show_desktop_notification(app_, title, body, std::move(answered));
  }
  // Replaces the whole published list, so an empty vector clears it.
  void publish_missed(const std::vector<buddy::NudgeKey>& missed) override { *state_.missed_nudges.lock() = missed; }

 private:
  shell::App& app_;
  AppState& state_;
};

}  // namespace

void start_buddy_thread(shell::App& app) {
  // Without application state no thread is started. The thread's lambda copies this pointer, which
  // keeps the state alive for the world that refers to it; the application is captured by
  // reference and has to outlive the thread.
  auto state = app.try_state<AppState>();
  if (!state) return;
  spawn_detached("buddy", "spawn buddy thread", [&app, state] {
    AppRoundWorld world(app, *state);
    buddy::run_buddy_thread(world, state->buddy_wake);
  });
}

}  // namespace tumbleden
