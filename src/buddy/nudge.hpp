#pragma once
// A nudge: one prompt of the day companion that waits for the user, as the card and the notch
// island show it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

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
  json::Json action;  // in the tagged form buddy_action reads, so a page sends it back unchanged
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

}  // namespace tumbleden::buddy
