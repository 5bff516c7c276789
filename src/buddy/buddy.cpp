#include "buddy/buddy.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "base/clock.hpp"
#include "base/persist.hpp"
#include "app/state.hpp"
#include "base/threads.hpp"
#include "desktop/tray.hpp"
#include "shell/app.hpp"

namespace tumbleden::buddy {
namespace {

using json::Json;

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::uint64_t> unsigned_member(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (!v || !v->is_number_integer() || (!v->is_number_unsigned() && v->get<std::int64_t>() < 0)) return std::nullopt;
  return v->get<std::uint64_t>();
}

bool true_member(const Json& object, const char* key) {
  const Json* v = member(object, key);
  return v && v->is_boolean() && v->get<bool>();
}

std::uint32_t drunk_today(const Json& book, const ClockSnapshot& clock) {
  const Json* day = member(book, "day");
  const Json* drinks = member(book, "drinks");
  if (!day || !day->is_string() || day->get<std::string>() != clock.day || !drinks || !drinks->is_array()) return 0;
  std::uint64_t sum = 0;
  for (const Json& drink : *drinks) {
    // A drink is {"id", "at", "ml"} or the same three by position.
    if (drink.is_array() && drink.size() == 3 && drink[2].is_number_unsigned())
      sum += drink[2].get<std::uint64_t>();
    else
      sum += unsigned_member(drink, "ml").value_or(0);
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

std::uint64_t waiting_without_rules(const Json& book, std::uint64_t now) {
  std::uint64_t waiting = 0;
  if (const Json* timers = member(book, "timers"); timers && timers->is_array())
    for (const Json& t : *timers) waiting += true_member(t, "done");
  if (const Json* reminders = member(book, "reminders"); reminders && reminders->is_array())
    for (const Json& r : *reminders) {
      std::optional<std::uint64_t> due = unsigned_member(r, "dueAt");
      waiting += due && *due <= now;
    }
  if (const Json* focus = member(book, "focus"))
    if (const Json* prompt = member(*focus, "prompt"); prompt && prompt->is_object()) ++waiting;
  return waiting;
}

// Milliseconds until the next whole minute, or until a Do-Not-Disturb end that comes first.
std::chrono::milliseconds until_next_pass(std::uint64_t now_ms, std::uint64_t dnd_until) {
  std::uint64_t wait = 60000 - now_ms % 60000;
  const std::uint64_t end_ms = dnd_until > std::numeric_limits<std::uint64_t>::max() / 1000 ? 0 : dnd_until * 1000;
  if (end_ms > now_ms) wait = std::min(wait, end_ms - now_ms);
  return std::chrono::milliseconds(wait + 20);  // a little after, so the minute has turned
}

}  // namespace

const json::Json* record_member(const json::Json& record, std::string_view key, std::size_t index) {
  if (record.is_object()) {
    auto it = record.find(std::string(key));
    return it == record.end() ? nullptr : &*it;
  }
  if (record.is_array() && index < record.size()) return &record[index];
  return nullptr;
}

bool record_flag(const json::Json& record, std::string_view key, std::size_t index) {
  const json::Json* v = record_member(record, key, index);
  return v && v->is_boolean() && v->get<bool>();
}

Result<BuddyBook> parse_buddy_file(std::string_view bytes) { return parse_kept_record<BuddyBook>(bytes, "BuddyBook"); }

void save_buddy_file(const std::filesystem::path& path, const BuddyBook& book) {
  persist::save_state_file(path, book.fields, persist::reads_back_with(parse_buddy_file));
}

void wake_buddy_for(BuddyWake& wake, std::string target) {
  {
    std::lock_guard lock(wake.mu);
    wake.target = std::move(target);
    wake.woken = true;
  }
  wake.cv.notify_all();
}

void wake_buddy(BuddyWake& wake, bool show_waiting) {
  {
    std::lock_guard lock(wake.mu);
    wake.woken = true;
    wake.show_waiting = wake.show_waiting || show_waiting;
  }
  wake.cv.notify_all();
}

TrayToday summarize_buddy_for_tray(const BuddyBook& book, const Settings&, const ClockSnapshot& clock,
                                   std::vector<habits::HabitDue> habits, std::uint64_t dnd_until) {
  TrayToday today;
  today.habits = std::move(habits);
  today.water_ml = drunk_today(book.fields, clock);
  today.waiting = waiting_without_rules(book.fields, clock.now_secs);
  if (const Json* focus = member(book.fields, "focus")) {
    const Json* state = member(*focus, "state");
    const Json* kind = state ? member(*state, "state") : nullptr;
    const Json* phase = state ? member(*state, "phase") : nullptr;
    if (kind && phase && kind->is_string() && phase->is_string() && (*kind == "running" || *kind == "paused")) {
      today.focus_phase = *phase == "focus" ? 0 : *phase == "break" ? 1 : 2;
      today.focus_paused = *kind == "paused";
    }
  }
  if (dnd_until > clock.now_secs) today.dnd = dnd_until == next_day_start(clock.now_secs) ? 2 : 1;
  return today;
}

void buddy_tray_pass(shell::App& app) {
  refresh_tray_time_rows(app);
  rebuild_tray_menu(app);
}

// Nudges, water and the focus timer are not kept yet; the thread keeps the tray's time rows and its
// Do-Not-Disturb entry current: each minute, when its end passes, and when woken.
void run_buddy_loop(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) park_forever();
  BuddyWake& wake = state->buddy_wake;
  for (;;) {
    buddy_tray_pass(app);
    const std::uint64_t now_ms = read_buddy_clock().now_ms;
    std::unique_lock lock(wake.mu);
    wake.cv.wait_for(lock, until_next_pass(now_ms, state->dnd_until.load()), [&] { return wake.woken; });
    wake.woken = false;
    wake.show_waiting = false;
  }
}

}  // namespace tumbleden::buddy
