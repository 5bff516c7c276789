#pragma once
// The day companion's state, kept in buddy.json, the record that wakes its thread, and what it
// tells the tray.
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
#include "buddy/clock.hpp"
#include "habits/habits.hpp"

namespace tumbleden {
namespace shell {
class App;
}
struct Settings;
}  // namespace tumbleden

namespace tumbleden::buddy {

// Wakes the thread "buddy" and tells it where to deliver the waiting nudges.
struct BuddyWake {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<std::string> target;  // a pet window's label, or "notch"; a new one replaces the old
  bool woken = false;
  bool show_waiting = false;  // present the waiting nudges again, even those shown before
};

// Sets the delivery target and the woken flag, then wakes every waiter.
void wake_buddy_for(BuddyWake& wake, std::string target);
// Sets the woken flag (and the show-waiting flag when asked), then wakes every waiter.
void wake_buddy(BuddyWake& wake, bool show_waiting = false);

void save_buddy_file(const std::filesystem::path& path, const BuddyBook& book);

// The day as the tray shows it.
struct TrayToday {
  std::vector<habits::HabitDue> habits;
  std::uint64_t waiting = 0;  // nudges waiting now
  std::uint32_t water_ml = 0;
  bool focus_paused = false;
  std::uint8_t dnd = 0;                     // 0 off, 1 on until a time, 2 on until the next day start
  std::optional<std::uint8_t> focus_phase;  // none: no session; 0 a work block, else a break
  bool operator==(const TrayToday&) const = default;
};

// Read from the book as loaded: today's drinks (when the book's day is today), the focus timer and
// the prompts that wait without the companion's own rules (finished timers, due reminders, a focus
// prompt).
TrayToday summarize_buddy_for_tray(const BuddyBook& book, const Settings& settings, const ClockSnapshot& clock,
                                   std::vector<habits::HabitDue> habits, std::uint64_t dnd_until);

// One pass of the thread's tray duty: the time rows' texts that changed, then a tray refresh.
void buddy_tray_pass(shell::App& app);

// The body of the thread "buddy"; never returns.
[[noreturn]] void run_buddy_loop(shell::App& app);

}  // namespace tumbleden::buddy
