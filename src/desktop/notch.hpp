#pragma once
// The notch island: a black shape at the top of a screen around a camera notch that opens into
// the Today glance, shows a live status in its "ears", takes nudges, and gives pets on the notch
// lane their den. Nothing on this system brings it up, so every operation that needs it up does
// nothing and the thread "notch" only waits; the rest is kept ready for a bring-up.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "buddy/nudge.hpp"
#include "base/guarded.hpp"
#include "base/json.hpp"
#include "pets/cursor.hpp"
#include "sysmon/parse.hpp"

namespace tumbleden {
struct AppState;
namespace shell {
class App;
}

namespace desktop {

using MonoTime = std::chrono::steady_clock::time_point;

// Logical screen pixels; present in the state while the island is up.
struct IslandRect {
  double top = 0;
  double bottom = 0;
  double left = 0;
  double right = 0;
  bool operator==(const IslandRect&) const = default;
};

// x, y, width and height in logical pixels.
struct ZoneRect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  bool operator==(const ZoneRect&) const = default;
};

enum class OpenState : std::uint8_t { Closed, Panel, Nudge };

// A focus phase or timer counting down; ends_at is empty while paused, when left counts.
struct Countdown {
  std::optional<std::uint64_t> ends_at;  // Unix seconds
  std::uint64_t left = 0;                // seconds
  buddy::NudgeIcon icon = buddy::NudgeIcon::Hourglass;
  bool operator==(const Countdown&) const = default;
};

struct Stopwatch {
  std::uint64_t elapsed_ms = 0;  // before the current run
  std::uint64_t since = 0;       // Unix milliseconds when the current run started
  bool operator==(const Stopwatch&) const = default;
};

// What the ears show.
using LiveStatus = std::variant<Countdown, Stopwatch>;

enum class AlertKind : std::uint8_t { Charging, Call, Hot };

struct Alert {
  AlertKind kind = AlertKind::Charging;
  std::optional<std::uint8_t> percent;  // charging only
  bool operator==(const Alert&) const = default;
};

// The island as the pets on the notch lane see it; hideLeft..hideRight is the island itself.
struct Den {
  double left = 0;
  double right = 0;
  double top = 0;
  double floor = 0;
  double hide_left = 0;
  double hide_right = 0;
  bool open = false;
  bool duck = false;
  bool hot = false;
  bool operator==(const Den&) const = default;
};

// What the notch page draws.
struct NotchView {
  double notch_w = 0;
  double notch_h = 0;
  OpenState open = OpenState::Closed;
  std::optional<buddy::Nudge> nudge;  // with open == Nudge
  std::optional<LiveStatus> status;
  std::optional<buddy::NudgeIcon> badge;
  std::optional<Alert> alert;
  bool operator==(const NotchView&) const = default;
};

// Behind its own lock, which is never held while another lock is taken.
struct NotchState {
  std::optional<IslandRect> island;  // present: the island is up
  std::optional<sysmon::CpuTimes> cpu_sample;  // the previous heat sample
  std::optional<buddy::Nudge> nudge;  // the nudge shown in the island
  MonoTime nudge_since{};
  std::optional<LiveStatus> live;
  std::optional<NotchView> last_view;     // last sent to the page
  std::optional<MonoTime> hover_since;    // only while closed
  std::optional<MonoTime> outside_since;  // only while the panel is open
  std::optional<MonoTime> alert_until;
  Alert alert;  // shown until alert_until
  std::optional<MonoTime> hot_since;  // busy since, for the heat
  std::optional<Den> den_sent;  // last sent to the pets
  double content_w = 0;         // the zone's size as last fitted
  double content_h = 0;
  double band = 0;  // the width of the shape the page draws, at most 640
  bool hold = false;
  bool closed_by_user = false;  // hovering does not reopen until the pointer has left
  bool page_ready = false;
  bool reactions = false;
  bool in_call = false;
  bool hot = false;
  OpenState open_state = OpenState::Closed;
  std::optional<buddy::NudgeIcon> badge;  // the icon of the nudge that waits
};

// Wakes the thread "notch" before its wait ends.
struct NotchWake {
  std::mutex mu;
  std::condition_variable cv;
  bool woken = false;
};

// Held from storing a den or a view until it has been sent, so that two callers racing cannot
// leave the pets or the page with the older one. Taken before the notch lock, released last.
struct NotchSendOrder {
  std::mutex den;
  std::mutex view;
};

inline constexpr double kMaxIslandWidth = 640;
inline constexpr double kMaxIslandHeight = 560;

// The area the island covers for content of w × h: never narrower or shorter than the notch,
// never wider than 640 or taller than 560 because of its content.
ZoneRect notch_zone(const IslandRect& island, double w, double h);

// None unless the island is up and its page ready.
std::optional<Den> notch_den_bounds(AppState& state);
// The value of the pets' "den" entry: the den, or null.
json::Json write_den(const std::optional<Den>& den);
// Sends the den to every pet window when it changed since the last one sent.
void push_notch_den(shell::App& app);

// Opens the island into the Today panel, or closes it.
void set_notch_open(shell::App& app, bool open);
// Puts a nudge into the island; false when nudges do not go there.
bool show_nudge_in_notch(shell::App& app, const buddy::Nudge& nudge, bool restart);

// None while the island is down.
std::optional<NotchView> notch_view_from_state(const NotchState& state, bool status, bool badge);
json::Json write_notch_view(const NotchView& view);
// Sends the page the view when it changed since the last one sent.
void refresh_notch(shell::App& app);

inline constexpr std::chrono::seconds kHotAfter{20};
inline constexpr float kBusyPercent = 85.0f;
// One heat sample while the island is up with its status flag (read outside the lock): "hot" after
// 20 s of samples at 85 % or more, off at the first lower, failed or first-ever sample. Answers
// whether "hot" changed; the caller then refreshes the notch and the den.
bool sample_notch_heat(Guarded<NotchState>& notch, const std::function<std::optional<sysmon::CpuTimes>()>& read,
                       MonoTime now);

// Takes the island down when it is up: state reset, channel dropped, window closed, pets told.
void take_notch_down(shell::App& app);

// Window hooks for the window "notch"; they only look it up on this system.
void place_notch_window(shell::App& app, const ZoneRect& zone, bool show);
void notch_hold_hook(shell::App& app, bool on);

// A message to the notch page, one JSON object tagged by "type"; dropped while the page has no
// channel.
void send_to_notch(shell::App& app, const json::Json& message);

// Collapses the island when it shows a nudge (the nudge was taken back).
void withdraw_nudge_from_notch(shell::App& app);
// The icon of the nudge waiting for the user; the page is refreshed when it changed.
void set_notch_badge(shell::App& app, std::optional<buddy::NudgeIcon> icon);

// The thread "notch": how long it may sleep (none: until woken), one pass after the sleep with
// the pointer as read, and the loop that joins them.
std::optional<std::chrono::steady_clock::duration> notch_wait(const NotchState& state, MonoTime now);
void run_notch_pass(shell::App& app, std::optional<pets::LogicalPoint> pointer);
void wake_notch_loop(AppState& state);
[[noreturn]] void run_notch_loop(shell::App& app);

}  // namespace desktop
}  // namespace tumbleden
