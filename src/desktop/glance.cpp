#include "desktop/glance.hpp"

#include "core/state.hpp"
#include "shell/app.hpp"

namespace tumbleden::desktop {
namespace {

using json::Json;

Weekday first_day_of(WeekStart start, const LocaleFacts& locale) {
  switch (start) {
    case WeekStart::Monday:
      return Weekday::Monday;
    case WeekStart::Sunday:
      return Weekday::Sunday;
    case WeekStart::Saturday:
      return Weekday::Saturday;
    case WeekStart::System:
      break;
  }
  return locale.first_weekday;
}

Json empty_routine() { return Json{{"steps", Json::array()}, {"finished", false}, {"due", false}}; }

}  // namespace

TodayView build_today_view(shell::App&) { return {}; }

Glance finish_today_view(shell::App& app, TodayView view) {
  Glance g;
  g.buddy = view;
  g.locale = locale_facts();
  auto state = app.try_state<AppState>();
  if (!state) return g;
  Settings settings = state->settings.copy();
  g.water = settings.water;
  g.focus_min = settings.focus.work_min;
  if (settings.time.glance) g.time = first_day_of(settings.time.week_start, g.locale);
  return g;
}

Json write_buddy_glance(const TodayView&) {
  Json j = Json::object();
  j["water"] = Json{{"ml", 0}, {"drinks", Json::array()}, {"next", nullptr}, {"paceMl", nullptr}};
  j["reminders"] = Json::array();
  j["todos"] = Json::array();
  j["morning"] = empty_routine();
  j["evening"] = empty_routine();
  j["focus"] = Json{{"phase", nullptr}, {"paused", false}, {"endsAt", nullptr}, {"left", 0},
                    {"rounds", 0},      {"minutes", 0},    {"todo", nullptr}};
  j["timers"] = Json::array();
  j["stopwatch"] = Json{{"elapsedMs", 0}, {"since", nullptr}, {"laps", Json::array()}};
  j["atComputer"] = nullptr;
  j["waiting"] = 0;
  j["missed"] = Json::array();
  return j;
}

Json write_glance(const Glance& g) {
  Json j = Json::object();
  j["buddy"] = write_buddy_glance(g.buddy);
  j["water"] = serialize_water_config(g.water);
  j["focusMin"] = g.focus_min;
  j["locale"] = write_locale(g.locale);
  j["time"] = g.time ? Json(static_cast<int>(*g.time)) : Json(nullptr);
  j["habits"] = Json::array();
  return j;
}

std::optional<LiveStatus> pick_notch_panel(const TodayView&) { return std::nullopt; }

}  // namespace tumbleden::desktop
