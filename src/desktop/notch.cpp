/*
 * Keeps the state of the notch island and tells two audiences about it: the notch page gets a
 * view, the pets get a den. A change is made in a short locked block, and after the lock is
 * released refresh_notch and push_notch_den derive the new view and den from the state and send
 * them only when they differ from the last ones sent. A separate loop sleeps as long as notch_wait
 * allows, then run_notch_pass uses the pointer and the elapsed times to open or close the panel.
 * While no island is set, opening, nudging and the passes change nothing on screen.
 */
#include "desktop/notch.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/clock.hpp"
#include "app/state.hpp"
#include "base/threads.hpp"
#include "desktop/card.hpp"
#include "desktop/glance.hpp"
#include "pets/pet.hpp"
#include "shell/app.hpp"
#include "shell/ipc.hpp"
#include "sysmon/sampler.hpp"
#include "base/log.hpp"

namespace tumbleden::desktop {
namespace {

using json::Json;
using namespace std::chrono_literals;

constexpr std::string_view kTarget = "tumbleden_lib::notch";
constexpr auto kPoll = 100ms;        // while open, or until the pointer leaves after a user close
constexpr auto kHoverDelay = 300ms;  // resting on the closed island before it opens
constexpr auto kCloseDelay = 450ms;  // outside the open island before it closes
constexpr double kDenReach = 40;     // the den's reach beyond the island on each side
constexpr double kOpenMargin = 12;   // the open island's zone, widened at the sides and below

// JSON has no way to write NaN or infinity, so such a number goes out as null.
Json finite_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

std::optional<Den> den_of(const NotchState& s) {
  if (!s.island || !s.page_ready) return std::nullopt;
  const IslandRect& i = *s.island;
  // The den is centred on the island and uses the wider of the island and the drawn band. An
  // island from 700 to 900 with a band of 300 has its centre at 800 and a half width of 150: it
  // hides 650 to 950, and the den reaches from 610 to 990.
  const double c = (i.left + i.right) / 2;
  const double hw = std::max(i.right - i.left, s.band) / 2;
  return Den{
      c - hw - kDenReach,       c + hw + kDenReach,  i.top, i.bottom, c - hw, c + hw, s.open_state != OpenState::Closed,
      s.reactions && s.in_call, s.reactions && s.hot};
}

struct NotchFlags {
  bool status = true;
  bool nudges = true;
  bool hover = true;
};

// Copies the flags out and lets go of the settings lock, so callers can take the notch lock
// afterwards without holding both.
NotchFlags notch_flags(AppState& state) {
  auto settings = state.settings.lock();
  return {settings->notch.status, settings->notch.nudges, settings->notch.hover};
}

std::string_view open_kind(OpenState open) {
  switch (open) {
    case OpenState::Panel:
      return "panel";
    case OpenState::Nudge:
      return "nudge";
    case OpenState::Closed:
      break;
  }
  return "closed";
}

Json write_status(const LiveStatus& status) {
  if (const auto* watch = std::get_if<Stopwatch>(&status))
    return Json{{"kind", "stopwatch"}, {"elapsedMs", watch->elapsed_ms}, {"since", watch->since}};
  // The variant has just two alternatives, so once the stopwatch test has failed this get cannot
  // throw.
  const auto& count = std::get<Countdown>(status);
  Json j = Json::object();
  j["kind"] = "countdown";
  j["icon"] = std::string(buddy::nudge_icon_name(count.icon));
  j["endsAt"] = count.ends_at ? Json(*count.ends_at) : Json(nullptr);
  j["left"] = count.left;
  return j;
}

Json write_alert(const Alert& alert) {
  switch (alert.kind) {
    case AlertKind::Call:
      return Json{{"kind", "call"}};
    case AlertKind::Hot:
      return Json{{"kind", "hot"}};
    case AlertKind::Charging:
      break;
  }
  return Json{{"kind", "charging"}, {"percent", alert.percent ? Json(*alert.percent) : Json(nullptr)}};
}

}  // namespace

ZoneRect notch_zone(const IslandRect& island, double w, double h) {
  const double iw = island.right - island.left;
  const double ih = island.bottom - island.top;
  // The same amount is added on both sides, so the zone stays centred on the island. For an island
  // 200 wide, content of 501 adds 151 a side (502 in all), content of 900 is capped at 220 a side
  // (640), and content of 100 adds nothing.
  const double side = std::max(0.0, std::min(std::ceil((w - iw) / 2), std::floor((kMaxIslandWidth - iw) / 2)));
  // The upper bound is raised to the island's own height when that exceeds the maximum, because
  // std::clamp needs its bounds in order.
  return ZoneRect{island.left - side, island.top, iw + 2 * side,
                  std::round(std::clamp(h, ih, std::max(ih, kMaxIslandHeight)))};
}

std::optional<Den> notch_den_bounds(AppState& state) { return den_of(*state.notch.lock()); }

Json write_den(const std::optional<Den>& den) {
  if (!den) return nullptr;
  Json j = Json::object();
  j["left"] = finite_or_null(den->left);
  j["right"] = finite_or_null(den->right);
  j["top"] = finite_or_null(den->top);
  j["floor"] = finite_or_null(den->floor);
  j["hideLeft"] = finite_or_null(den->hide_left);
  j["hideRight"] = finite_or_null(den->hide_right);
  j["open"] = den->open;
  j["duck"] = den->duck;
  j["hot"] = den->hot;
  return j;
}

void push_notch_den(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  std::lock_guard order(state->notch_order.den);
  std::optional<Den> den;
  {
    // The notch lock ends with this block, so it is not held during the broadcast; the order mutex
    // alone keeps the next sender back until this den is out.
    auto s = state->notch.lock();
    den = den_of(*s);
    if (den == s->den_sent) return;
    s->den_sent = den;
  }
  pets::broadcast_pet_message(*state, pets::msg::Den{den});
}

void set_notch_open(shell::App& app, bool open) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  bool held = false;
  {
    auto s = state->notch.lock();
    const OpenState wanted = open ? OpenState::Panel : OpenState::Closed;
    // Asking for the state it is already in sends nothing. A shown nudge is neither wanted state,
    // so it can turn into the panel or be closed, and is dropped below in both cases.
    if (!s->island || s->open_state == wanted) return;
    s->open_state = wanted;
    s->hover_since.reset();
    s->outside_since.reset();
    if (open) s->closed_by_user = false;
    s->nudge.reset();
    // Read and cleared under one lock, so two racing callers cannot both find the same hold.
    held = std::exchange(s->hold, false);
  }
  // Every close turns the hook off, held or not; an opening does so only when it ended a hold.
  if (!open || held) notch_hold_hook(app, false);
  refresh_notch(app);
  push_notch_den(app);
  if (open)
    send_to_notch(app,
                  Json{{"type", "glance"}, {"glance", write_glance(finish_today_view(app, build_today_view(app)))}});
  // The loop may be asleep with no time limit while the island is closed, and an open panel needs
  // polling to notice the pointer leaving.
  wake_notch_loop(*state);
}

bool show_nudge_in_notch(shell::App& app, const buddy::Nudge& nudge, bool restart) {
  auto state = app.try_state<AppState>();
  if (!state || !nudges_go_to_notch(app)) return false;
  bool held = false;
  {
    auto s = state->notch.lock();
    // Taken down since the check above.
    if (!s->island) return false;
    // A nudge that replaces one already on show keeps the earlier start time, unless the caller
    // asks for a restart.
    const bool same_showing = !restart && s->nudge && s->open_state == OpenState::Nudge;
    s->nudge_since = same_showing ? s->nudge_since : clock().mono();
    s->nudge = nudge;
    s->open_state = OpenState::Nudge;
    s->hover_since.reset();
    s->outside_since.reset();
    held = std::exchange(s->hold, false);
  }
  if (held) notch_hold_hook(app, false);
  refresh_notch(app);
  push_notch_den(app);
  // The loop is not woken here, since notch_wait sets no deadline for a shown nudge.
  return true;
}

std::optional<NotchView> notch_view_from_state(const NotchState& s, bool status, bool badge) {
  if (!s.island) return std::nullopt;
  NotchView v;
  v.notch_w = s.island->right - s.island->left;
  v.notch_h = s.island->bottom - s.island->top;
  v.open = s.open_state;
  // The page is told "nudge" only together with its content; the state without a stored nudge is
  // drawn as closed.
  if (v.open == OpenState::Nudge) {
    if (s.nudge)
      v.nudge = s.nudge;
    else
      v.open = OpenState::Closed;
  }
  if (status) v.status = s.live;
  if (badge) v.badge = s.badge;
  // A timed alert comes first, then a call, then heat. If charging is announced during a call, the
  // call shows again once alert_until has passed.
  if (s.reactions) {
    if (s.alert_until && clock().mono() < *s.alert_until)
      v.alert = s.alert;
    else if (s.in_call)
      v.alert = Alert{AlertKind::Call, std::nullopt};
    else if (s.hot)
      v.alert = Alert{AlertKind::Hot, std::nullopt};
  }
  return v;
}

Json write_notch_view(const NotchView& v) {
  Json open = Json::object();
  open["kind"] = std::string(open_kind(v.open));
  if (v.open == OpenState::Nudge && v.nudge) open["nudge"] = buddy::write_nudge(*v.nudge);
  Json j = Json::object();
  j["notchW"] = finite_or_null(v.notch_w);
  j["notchH"] = finite_or_null(v.notch_h);
  j["open"] = std::move(open);
  j["status"] = v.status ? write_status(*v.status) : Json(nullptr);
  j["badge"] = v.badge ? Json(std::string(buddy::nudge_icon_name(*v.badge))) : Json(nullptr);
  j["alert"] = v.alert ? write_alert(*v.alert) : Json(nullptr);
  return j;
}

void refresh_notch(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  const NotchFlags flags = notch_flags(*state);
  std::lock_guard order(state->notch_order.view);
  std::optional<NotchView> view;
  {
    auto s = state->notch.lock();
    view = notch_view_from_state(*s, flags.status, flags.nudges);
    // With the island down there is no view, and last_view is left alone.
    if (!view || view == s->last_view) return;
    s->last_view = view;
  }
  send_to_notch(app, Json{{"type", "view"}, {"view", write_notch_view(*view)}});
}

void take_notch_down(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  {
    auto s = state->notch.lock();
    // A second call finds no island and stops here, so the window and the channel are dropped once
    // per bring-up.
    if (!s->island) return;
    // The den last sent stays, so that the push below tells the pets the den is gone.
    std::optional<Den> sent = std::move(s->den_sent);
    *s = NotchState{};
    s->den_sent = std::move(sent);
  }
  log::info(kTarget, "the notch island is down");
  state->notch_channel.lock()->reset();
  if (app.window("notch")) {
    // Looked up again inside the task, because the window may be gone by the time the main thread
    // gets to it.
    app.run_on_main([&app] {
      if (auto w = app.window("notch")) w->destroy();
    });
  }
  // With the island gone the den is empty. If the pets never had one, old and new are equal and
  // nothing is sent.
  push_notch_den(app);
}

// What a bring-up does with the window (moving and sizing it to the zone, showing it, letting it
// take the keyboard while held) comes with the bring-up; here the window is only looked up.
void place_notch_window(shell::App& app, const ZoneRect&, bool) { (void)app.window("notch"); }
void notch_hold_hook(shell::App& app, bool) { (void)app.window("notch"); }

void send_to_notch(shell::App& app, const Json& message) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  // The guard is held across the send, so a take-down cannot reset the channel halfway through a
  // message.
  auto channel = state->notch_channel.lock();
  if (*channel) (*channel)->send(message);
}

void withdraw_nudge_from_notch(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  // The temporary guard is released once the condition has been evaluated, which lets
  // set_notch_open take the same lock. An open panel is left as it is.
  if (state->notch.lock()->open_state == OpenState::Nudge) set_notch_open(app, false);
}

void set_notch_badge(shell::App& app, std::optional<buddy::NudgeIcon> icon) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  {
    auto s = state->notch.lock();
    if (s->badge == icon) return;
    s->badge = icon;
  }
  refresh_notch(app);
}

// The shorter of two waits wins: the rest of a timed alert and what the open state needs. With a
// hover begun 120 ms ago, 180 ms are left of its 300; an alert ending in 50 ms shortens that to
// 50. Deadlines already past give zero, not a negative wait.
std::optional<std::chrono::steady_clock::duration> notch_wait(const NotchState& s, MonoTime now) {
  using Duration = std::chrono::steady_clock::duration;
  std::optional<Duration> alert_part;
  if (s.alert_until) alert_part = std::max<Duration>(Duration::zero(), *s.alert_until - now);
  std::optional<Duration> state_part;
  if (s.open_state == OpenState::Panel)
    state_part = kPoll;
  else if (s.open_state == OpenState::Closed && s.closed_by_user && s.island)
    state_part = kPoll;
  else if (s.open_state == OpenState::Closed && s.hover_since)
    state_part = std::max<Duration>(Duration::zero(), kHoverDelay - (now - *s.hover_since));
  if (alert_part && state_part) return std::min(*alert_part, *state_part);
  return alert_part ? alert_part : state_part;
}

void run_notch_pass(shell::App& app, std::optional<pets::LogicalPoint> pointer) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  bool alert_ended = false;
  {
    auto s = state->notch.lock();
    if (s->alert_until && clock().mono() >= *s->alert_until) {
      // Cleared as soon as it has passed; otherwise notch_wait would keep answering zero and the
      // loop would spin.
      s->alert_until.reset();
      alert_ended = true;
    }
  }
  if (alert_ended) refresh_notch(app);
  const bool hover = notch_flags(*state).hover;

  // The decision is made under the lock and carried out after it, because set_notch_open takes the
  // lock itself.
  enum class Then { Nothing, Open, Close } then = Then::Nothing;
  {
    auto s = state->notch.lock();
    if (!s->island) return;
    const ZoneRect z = notch_zone(*s->island, s->content_w, s->content_h);
    const MonoTime now = clock().mono();
    // One pixel above the top edge still counts, for a pointer pushed against the screen's top.
    auto inside = [&](double grow) {
      return pointer && z.x - grow <= pointer->x && pointer->x <= z.x + z.w + grow && z.y - 1 <= pointer->y &&
             pointer->y <= z.y + z.h + grow;
    };
    switch (s->open_state) {
      case OpenState::Closed:
        if (s->closed_by_user) {
          // The flag holds while the pointer stays in the zone and drops at the first pass that
          // finds it outside. An unknown pointer counts as outside here.
          s->closed_by_user = inside(0);
          s->hover_since.reset();
        } else if (s->hover_since && now - *s->hover_since >= kHoverDelay) {
          // Cleared whether or not the island opens, so one finished hover gives one attempt. The
          // pointer must still be inside and the hover setting on.
          s->hover_since.reset();
          if (inside(0) && hover) then = Then::Open;
        }
        break;
      case OpenState::Panel:
        // An unknown pointer never closes the island.
        if (!pointer || inside(kOpenMargin) || s->hold) {
          s->outside_since.reset();
        } else {
          // The time outside starts at the first pass that sees it and restarts after every
          // return. With passes 100 ms apart, the close comes at about 500 ms, the first pass at
          // or beyond 450.
          if (!s->outside_since) s->outside_since = now;
          if (now - *s->outside_since >= kCloseDelay) then = Then::Close;
        }
        break;
      case OpenState::Nudge:
        // A nudge stays until the user or the day companion removes it.
        break;
    }
  }
  if (then == Then::Open) set_notch_open(app, true);
  if (then == Then::Close) set_notch_open(app, false);
}

void wake_notch_loop(AppState& state) {
  {
    std::lock_guard lock(state.notch_wake.mu);
    // Set under the mutex, so the loop cannot miss it between testing the flag and going to sleep.
    state.notch_wake.woken = true;
  }
  state.notch_wake.cv.notify_all();
}

void run_notch_loop(shell::App& app) {
  auto state = app.try_state<AppState>();
  // This function must not return, so without a state the thread is parked for good.
  if (!state) park_forever();
  NotchWake& wake = state->notch_wake;
  for (;;) {
    std::optional<std::chrono::steady_clock::duration> wait;
    {
      auto s = state->notch.lock();
      wait = notch_wait(*s, clock().mono());
    }
    {
      std::unique_lock lock(wake.mu);
      // Down, or up and closed with nothing to watch: asleep until woken.
      if (!wake.woken) {
        if (wait)
          wake.cv.wait_for(lock, *wait, [&] { return wake.woken; });
        else
          wake.cv.wait(lock, [&] { return wake.woken; });
      }
      // Cleared before the pass, so a wake raised during it, also by the pass's own
      // set_notch_open, still cuts the next sleep short.
      wake.woken = false;
    }
    run_notch_pass(app, pets::cursor_position_logical(app));
  }
}

bool sample_notch_heat(Guarded<NotchState>& notch, const std::function<std::optional<sysmon::CpuTimes>()>& read,
                       MonoTime now) {
  {
    auto s = notch.lock();
    // A stale "hot" may stay behind when reactions are off; the den and the view both ignore it
    // then.
    if (!s->island || !s->reactions) return false;
  }
  // Read without the lock, so a slow reading does not hold up the other users of the state.
  const std::optional<sysmon::CpuTimes> reading = read();
  auto s = notch.lock();
  bool hot = false;
  if (!s->cpu_sample || !reading) {
    s->hot_since.reset();
  } else {
    const sysmon::CpuSplit use = sysmon::cpu_usage_between(*s->cpu_sample, *reading);
    if (use.valid && use.user + use.system >= kBusyPercent) {
      if (!s->hot_since) s->hot_since = now;
      // The first busy sample starts the clock and cannot be hot itself. With samples every 5 s,
      // the fifth busy one in a row reaches 20 s and turns it on.
      hot = now - *s->hot_since >= kHotAfter;
    } else {
      s->hot_since.reset();
    }
  }
  // A failed reading is stored as empty, so the next good one only serves as the new base for
  // comparison.
  s->cpu_sample = reading;
  const bool changed = s->hot != hot;
  s->hot = hot;
  return changed;
}

}  // namespace tumbleden::desktop
