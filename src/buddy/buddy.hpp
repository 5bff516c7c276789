#pragma once
// The day companion's state, kept in buddy.json, the record that wakes its thread, and what it
// tells the tray.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "buddy/book.hpp"
#include "base/spans.hpp"
#include "buddy/clock.hpp"
#include "habits/habits.hpp"

namespace tumbleden {
namespace shell {
class App;
}
struct Settings;
}  // namespace tumbleden

namespace tumbleden::buddy {

// The one way into the thread "buddy": wakers fill it and never wait for a round; the thread takes
// it whole at the start of a round.
struct BuddyWake {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<std::string> show_on;  // a pet window's label, or "notch": where to show what waits
  bool woken = false;                  // the thread does not wait while it is set
  bool changed = false;                // an action or habit change ran
  bool dismissed = false;              // the user closed the nudge shown
  bool show = false;                   // the tray asked to see what is waiting
  // Unix seconds of the thread's last round (0 before the first): an action long after it (right
  // after a resume) counts focus and closes a day only up to then, as the next round will.
  std::atomic<std::uint64_t> round_at{0};
};

// What one waker sets; a show_on replaces an earlier one, the flags stay set until taken.
struct WakeFor {
  std::optional<std::string> show_on;
  bool changed = false;
  bool dismissed = false;
  bool show = false;
  bool operator==(const WakeFor&) const = default;
};

// Sets `woken` and the caller's part, then wakes every waiter.
void wake_buddy_thread(BuddyWake& wake, WakeFor what = {});
// Takes what the wakers left and resets the record.
WakeFor take_buddy_wake(BuddyWake& wake);

void save_buddy_file(const std::filesystem::path& path, const BuddyBook& book);

enum class TrayDnd : std::uint8_t { Off, UntilTime, UntilTomorrow };

// The day as the tray menu and its status line show it.
struct BuddyTraySummary {
  std::vector<habits::HabitDue> habits;
  std::uint64_t waiting = 0;  // nudges waiting now
  std::uint32_t water_ml = 0;
  bool focus_paused = false;
  TrayDnd dnd = TrayDnd::Off;
  std::optional<FocusPhase> focus_phase;  // none while idle
  bool operator==(const BuddyTraySummary&) const = default;
};

// From the book as it stands (on the clock's day) and the Do-Not-Disturb end.
BuddyTraySummary summarize_buddy_for_tray(const BuddyBook& book, const Settings& settings, const ClockSnapshot& clock,
                                          const LocaleFacts& locale, bool away, std::uint64_t dnd_until,
                                          std::vector<habits::HabitDue> habits);

}  // namespace tumbleden::buddy
