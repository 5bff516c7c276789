/*
 * Works out where the tray flyout window goes, and hides it or sends messages to its page.
 * place_flyout is plain arithmetic on the display and icon rectangles, while hide_flyout and
 * send_flyout_update go through the shared AppState and do nothing when it is absent. The shown
 * flag and the page's channel sit behind separate locks, and neither function takes both.
 */
#include "desktop/flyout.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/clock.hpp"
#include "app/state.hpp"
#include "shell/app.hpp"
#include "shell/ipc.hpp"

namespace tumbleden {
namespace {

constexpr double kWidth = 380;      // points
constexpr double kMaxHeight = 720;  // points
constexpr double kMargin = 12;      // points

// The order matches the gap arrays in place_flyout, whose winning index is cast to this type.
enum class Edge { Bottom, Top, Left, Right };

// Rounds half away from zero into an int, saturating.
int to_pixels(double v) {
  // NaN fails both range tests below and would reach the cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  v = std::round(v);
  if (v >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// The first index with the largest (or smallest) value; a later equal one does not win.
template <class Better>
std::size_t pick(const std::array<double, 4>& values, Better better) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < values.size(); ++i)
    if (better(values[i], values[best])) best = i;
  return best;
}

}  // namespace

std::optional<FlyoutFrame> place_flyout(const std::vector<pets::DisplayInfo>& displays, double ps,
                                        const FlyoutAnchor& a, double h) {
  if (displays.empty()) return std::nullopt;
  const double cx = a.x + a.w / 2;
  const double cy = a.y + a.h / 2;
  auto holds = [&](const pets::DisplayInfo& d) {
    const double l = d.x * ps, t = d.y * ps;
    // Right and bottom edges are exclusive, so a centre on the border between two displays belongs
    // to the right or lower one.
    return l <= cx && cx < l + d.w * ps && t <= cy && cy < t + d.h * ps;
  };
  auto found = std::find_if(displays.begin(), displays.end(), holds);
  const pets::DisplayInfo& d = found == displays.end() ? displays.front() : *found;

  const double L = d.x * ps, T = d.y * ps;
  const double R = L + d.w * ps, B = T + d.h * ps;
  const double WX = d.wx * ps, WY = d.wy * ps;
  const double WR = WX + d.ww * ps, WB = WY + d.wh * ps;
  const double s = d.scale;

  // The taskbar takes the widest gap between screen and work area; without one, the screen edge
  // nearest the icon.
  const std::array<double, 4> gaps = {B - WB, WY - T, WX - L, R - WR};
  std::size_t edge = pick(gaps, std::greater<>());
  // Less than one physical pixel counts as rounding, not as a taskbar.
  if (gaps[edge] < 1) edge = pick({B - cy, cy - T, cx - L, R - cx}, std::less<>());

  const double W = std::round(kWidth * s);
  // At scale 1.5, content 900 points tall is capped at 720 and becomes 1080 pixels.
  const double H = std::round(std::min(h, kMaxHeight) * s);
  const double M = std::round(kMargin * s);
  double x = 0, y = 0;
  switch (static_cast<Edge>(edge)) {
    case Edge::Bottom:
      x = cx - W / 2;
      // With a work area ending at 1040 of 1080, scale 1 and height 500, y is 1040 - 12 - 500 =
      // 528.
      y = (WB < B ? WB : a.y) - M - H;
      break;
    case Edge::Top:
      x = cx - W / 2;
      y = (T < WY ? WY : a.y + a.h) + M;
      break;
    case Edge::Left:
      x = (L < WX ? WX : a.x + a.w) + M;
      y = cy - H / 2;
      break;
    case Edge::Right:
      x = (WR < R ? WR : a.x) - M - W;
      y = cy - H / 2;
      break;
  }
  // Inside the work area; when it is too small, the left and top edges win.
  x = std::max(std::min(x, WR - M - W), WX + M);
  y = std::max(std::min(y, WB - M - H), WY + M);
  return FlyoutFrame{to_pixels(x), to_pixels(y), to_pixels(W), to_pixels(H)};
}

bool flyout_tip_applies(bool tray_live, bool icon_hidden, bool tip_closed) {
  return tray_live && icon_hidden && !tip_closed;
}

void hide_flyout(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  {
    auto f = state->flyout.lock();
    // A repeated call leaves the recorded hide time alone.
    if (!f->shown) return;
    f->shown = false;
    f->hidden_at = clock().mono();
  }
  app.run_on_main([&app] {
    if (auto w = app.window("flyout")) w->hide();
  });
}

void send_flyout_update(shell::App& app, const json::Json& message) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  auto channel = state->flyout_channel.lock();
  // The lock is held through the send, so the channel cannot be replaced midway.
  if (*channel) (*channel)->send(message);
}

}  // namespace tumbleden
