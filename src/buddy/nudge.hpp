#pragma once
// A nudge: one prompt of the day companion that waits for the user, as the card and the notch
// island show it, and the list of those waiting now, worked out afresh from the book each time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/spans.hpp"
#include "buddy/book.hpp"
#include "buddy/clock.hpp"
#include "buddy/message.hpp"
#include "habits/habits.hpp"

namespace tumbleden {
struct Settings;
struct RoutineConfig;
}

namespace tumbleden::buddy {

// The small picture beside a waiting prompt; its names are the wire form.
enum class NudgeIcon : std::uint8_t { Bell, Drop, Sun, Moon, Tomato, Hourglass, Coffee, Bead };
std::string_view nudge_icon_name(NudgeIcon icon);
std::optional<NudgeIcon> nudge_icon_from_name(std::string_view name);

enum class NudgeKind : std::uint8_t { Timer, Focus, Reminder, Morning, Evening, Water, Break, Habit };

// Which prompt a nudge is; the id counts only for timers, reminders and habits.
struct NudgeKey {
  NudgeKind kind = NudgeKind::Water;
  std::uint32_t id = 0;
  bool operator==(const NudgeKey& other) const;
};

struct NudgeStep {
  std::string label;
  bool done = false;
  bool operator==(const NudgeStep&) const = default;
};

struct NudgeButton {
  std::string label;
  BuddyAction action;  // written in the tagged form buddy_action reads, so a page sends it back unchanged
  bool primary = false;
  bool operator==(const NudgeButton&) const = default;
};

struct Nudge {
  NudgeKey key;
  NudgeIcon icon = NudgeIcon::Bell;
  std::string title;
  std::string text;
  std::optional<std::uint64_t> since;  // Unix seconds: when the prompt started waiting
  std::vector<NudgeStep> steps;
  std::vector<NudgeButton> buttons;
  bool operator==(const Nudge&) const = default;
};

json::Json write_nudge_key(const NudgeKey& key);
// {"key", "icon", "title", "text", "since", "steps", "buttons"}.
json::Json write_nudge(const Nudge& nudge);

// The minute counted from the companion's 04:00 day start: routine windows and habit reminders
// compare on it, so a late evening stays with its day.
std::uint16_t buddy_day_minute(std::uint16_t minute_of_day);
// A routine set for `time` is open from then for 3 hours, but never past the next 04:00.
bool routine_window_open(std::uint16_t time, std::uint16_t minute_of_day);

// Each configured step of a routine, ticked when the day's list holds exactly its text.
std::vector<NudgeStep> routine_steps(const RoutineConfig& config, const RoutineDay& day);
// The sum of the book's drinks (the book holds only today's).
std::uint32_t drunk_today(const BuddyBook& book);
// Whether the key names an id: timers, reminders and habits.
bool has_id(NudgeKind kind);

// Everything waiting for the user now, in the fixed order of its sources: finished timers, the focus
// prompt, due reminders, then (unless away or in a focus phase) routines, water, the screen break and
// habits. The book is read as it stands: the caller brings it to the clock's day first.
std::vector<Nudge> collect_nudges(const BuddyBook& book, const Settings& settings, const ClockSnapshot& clock,
                                  const LocaleFacts& locale, bool away, const std::vector<habits::HabitDue>& habits);

}  // namespace tumbleden::buddy

template <>
struct std::hash<tumbleden::buddy::NudgeKey> {
  std::size_t operator()(const tumbleden::buddy::NudgeKey& key) const noexcept;
};
