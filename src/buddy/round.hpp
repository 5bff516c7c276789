#pragma once
// One round of the thread "buddy": the clock read once, Do-Not-Disturb's end, the habits day, the
// book advanced and saved when it changed, the routine greeting, the nudges delivered, the tray and
// the pages told only what changed. The world outside the book comes through RoundWorld, so tests
// step rounds with a fake clock and fake surfaces.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/guarded.hpp"
#include "base/spans.hpp"
#include "buddy/buddy.hpp"
#include "buddy/delivery.hpp"
#include "buddy/today.hpp"
#include "habits/habits.hpp"
#include "settings/settings.hpp"

namespace tumbleden::buddy {

class RoundWorld : public DeliverySurfaces {
 public:
  virtual Settings copy_settings() = 0;
  virtual Guarded<BuddyBook>& book() = 0;
  virtual std::atomic<std::uint64_t>& dnd_until() = 0;
  virtual std::atomic<bool>& quiet() = 0;
  virtual void save_book(const BuddyBook& book) = 0;
  virtual std::vector<habits::HabitDue> habits_due(const Settings& settings, const std::string& day) = 0;
  virtual void habits_changed() = 0;
  virtual void check_energy_saver() = 0;
  virtual void notch_heat() {}
  // run.json with Do-Not-Disturb off, then "run-state-changed".
  virtual void dnd_ran_out() = 0;
  virtual void play_completion_sound() {}
  virtual void send_pets_command(std::string_view command) = 0;
  virtual void send_pets_quiet(bool on) = 0;
  virtual void rebuild_tray_menu() = 0;
  // The text beside the tray icon; none removes it.
  virtual void set_tray_title(const std::optional<std::string>& title) = 0;
  virtual void refresh_time_rows() = 0;
  // "buddy-changed", then the notch and the flyout.
  virtual void propagate(const BuddyToday& today) = 0;
  // The time of the round just run, for the actions that come between rounds.
  virtual void publish_round_time(std::uint64_t now) = 0;
};

inline constexpr std::chrono::seconds kEnergyCheckEvery{30};
inline constexpr std::chrono::seconds kNotchHeatEvery{5};

// What the thread keeps from one round to the next.
struct RoundState {
  explicit RoundState(MonoTime started) : delivery(started) {}

  std::uint64_t previous = 0;  // Unix seconds of the last round; 0 before the first
  std::optional<MonoTime> energy_checked, heat_sampled;
  std::optional<std::string> habits_day;
  std::optional<BuddyTraySummary> tray;
  std::optional<std::string> tray_title;
  std::optional<BuddyToday> today;
  bool dnd_before = false;
  NudgeDelivery delivery;
};

// The text beside the tray icon for the book at `now`; none when nothing runs and no span is chosen.
std::optional<std::string> tray_title_text(const BuddyBook& book, const Settings& settings, std::uint64_t now,
                                           const LocaleFacts& locale);

// Greets the routines whose window is open; answers the pet commands ("wake" for the morning).
std::vector<std::string> greet_routines(BuddyBook& book, const Settings& settings, const ClockSnapshot& clock);

// One round, with what the wakers left; reads the clock through tumbleden::clock().
void run_buddy_round(RoundState& round, RoundWorld& world, const WakeFor& woken);

// Waits at most a second (less when woken; a wall-clock step never stalls it) and takes the record.
WakeFor wait_for_buddy_wake(BuddyWake& wake);

// The body of the thread "buddy": a round at least once a second, at once when woken; never returns.
[[noreturn]] void run_buddy_thread(RoundWorld& world, BuddyWake& wake);

}  // namespace tumbleden::buddy
