#pragma once
// The Today glance: the day companion's snapshot with what the glance panel needs besides it,
// as the notch island and the flyout receive it.
#include <cstdint>
#include <optional>

#include "core/json.hpp"
#include "core/spans.hpp"
#include "desktop/notch.hpp"
#include "settings/settings.hpp"

namespace tumbleden {
namespace shell {
class App;
}

namespace desktop {

// The day companion's part. It keeps no water, tasks, reminders or timers yet, so this is the
// empty day; the fields come with the day companion.
struct TodayView {};

struct Glance {
  TodayView buddy;
  WaterConfig water;
  std::uint16_t focus_min = 25;
  LocaleFacts locale;
  std::optional<Weekday> time;  // the first day of the period rings; none: no rings
};

TodayView build_today_view(shell::App& app);
Glance finish_today_view(shell::App& app, TodayView view);

json::Json write_buddy_glance(const TodayView& view);
// {"buddy", "water", "focusMin", "locale", "time", "habits"}.
json::Json write_glance(const Glance& glance);

// What the notch's ears show for a day: a focus phase, else the timer that ends first, else a
// running stopwatch.
std::optional<LiveStatus> pick_notch_panel(const TodayView& view);

}  // namespace desktop
}  // namespace tumbleden
