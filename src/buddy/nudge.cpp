#include "buddy/nudge.hpp"

#include <array>

namespace tumbleden::buddy {
namespace {

using json::Json;

constexpr std::array<std::string_view, 8> kIconNames = {"bell",   "drop",      "sun",    "moon",
                                                        "tomato", "hourglass", "coffee", "bead"};
constexpr std::array<std::string_view, 8> kKindNames = {"timer",   "focus", "reminder", "morning",
                                                        "evening", "water", "break",    "habit"};

bool has_id(NudgeKind kind) {
  return kind == NudgeKind::Timer || kind == NudgeKind::Reminder || kind == NudgeKind::Habit;
}

}  // namespace

std::string_view nudge_icon_name(NudgeIcon icon) { return kIconNames[static_cast<std::size_t>(icon)]; }

std::optional<NudgeIcon> nudge_icon_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kIconNames.size(); ++i)
    if (kIconNames[i] == name) return static_cast<NudgeIcon>(i);
  return std::nullopt;
}

bool NudgeKey::operator==(const NudgeKey& other) const {
  return kind == other.kind && (!has_id(kind) || id == other.id);
}

Json write_nudge_key(const NudgeKey& key) {
  Json j = Json::object();
  j["kind"] = std::string(kKindNames[static_cast<std::size_t>(key.kind)]);
  if (has_id(key.kind)) j["id"] = key.id;
  return j;
}

Json write_nudge(const Nudge& n) {
  Json steps = Json::array();
  for (const NudgeStep& s : n.steps) steps.push_back(Json{{"label", s.label}, {"done", s.done}});
  Json buttons = Json::array();
  for (const NudgeButton& b : n.buttons)
    buttons.push_back(Json{{"label", b.label}, {"action", b.action}, {"primary", b.primary}});
  Json j = Json::object();
  j["key"] = write_nudge_key(n.key);
  j["icon"] = std::string(nudge_icon_name(n.icon));
  j["title"] = n.title;
  j["text"] = n.text;
  j["since"] = n.since ? Json(*n.since) : Json(nullptr);
  j["steps"] = std::move(steps);
  j["buttons"] = std::move(buttons);
  return j;
}

}  // namespace tumbleden::buddy
