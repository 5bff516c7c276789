/*
 * Turns pointer samples into drags, throws, taps, petting and scales. A Press passes its
 * positions, the first included, to its Fling, whose velocity then feeds both drag and release.
 * move must therefore be called before drag for the newest sample to count.
 */
#include "pets/engine/gestures.hpp"

#include <cmath>

#include "pets/engine/numbers.hpp"

namespace tumbleden::pets::engine {
namespace {

constexpr double kFlingWindowMs = 80;
constexpr std::size_t kFlingSamples = 12;
constexpr double kPetTravel = 260;
constexpr double kStrokeMs = 2500;
constexpr double kPetEveryMs = 12000;

}  // namespace

void Fling::add(double t, double x, double y) {
  samples_.push_back({t, x, y});
  if (samples_.size() > kFlingSamples) samples_.pop_front();
}

Velocity Fling::velocity(double now) const {
  const Sample* first = nullptr;
  const Sample* last = nullptr;
  int recent = 0;
  for (const Sample& s : samples_) {
    // Negated so that a sample with a NaN time is skipped too.
    if (!(s.t >= now - kFlingWindowMs)) continue;
    if (!first) first = &s;
    last = &s;
    ++recent;
  }
  if (recent < 2) return {};
  double seconds = (last->t - first->t) / 1000;
  if (!(seconds > 0)) return {};
  double vx = (last->x - first->x) / seconds;
  double vy = (last->y - first->y) / seconds;
  double speed = std::hypot(vx, vy);
  if (!std::isfinite(speed)) return {};
  if (speed > kFlingLimit) {
    // Both parts shrink by the same factor, so the direction holds: (3000, 4000) becomes (1800,
    // 2400).
    vx *= kFlingLimit / speed;
    vy *= kFlingLimit / speed;
  }
  return {vx, vy};
}

Press::Press(double t, double x, double y, double ax, double ay) : t_(t), x_(x), y_(y), ax_(ax), ay_(ay) {
  fling_.add(t, x, y);
}

bool Press::move(double t, double x, double y) {
  fling_.add(t, x, y);
  if (dragging_ || std::hypot(x - x_, y - y_) < kDragAfter) return false;
  dragging_ = true;
  return true;
}

Drag Press::drag(double t, double x, double y) const { return {ax_ + x - x_, ay_ + y - y_, fling_.velocity(t).vx}; }

std::optional<Event> Press::release(double t) const {
  if (dragging_) {
    Velocity v = fling_.velocity(t);
    return Event{EventType::Release, v.vx, v.vy};
  }
  if (t - t_ < kTapWithinMs) return Event{EventType::Tap};
  return std::nullopt;
}

bool Stroke::add(double now, double distance) {
  // The window restarts rather than slides. Travel made during the 12 s pause still counts until
  // its window ends.
  if (now - from_ >= kStrokeMs) {
    from_ = now;
    travel_ = 0;
  }
  travel_ += distance;
  if (travel_ < kPetTravel || now - last_petted_ < kPetEveryMs) return false;
  last_petted_ = now;
  from_ = now;
  travel_ = 0;
  return true;
}

double clamp_scale(double s) { return nmax(kLeastUserScale, nmin(kMostUserScale, s)); }

double grip_scale(double start_scale, double dx, double dy, double start_width) {
  // Moving right or up enlarges: dx 60, dy -40 on a width of 200 gives 1.25 times. start_width
  // must not be zero.
  return start_scale * nmax(0.1, 1 + (dx - dy) / 2 / start_width);
}

// The exponential lets opposite wheel turns of equal size cancel out.
double wheel_scale(double scale, double delta_y) { return scale * std::exp(-delta_y * 0.002); }

bool came_to_rest(Mode before, Mode now) {
  bool moving = before == Mode::Walk || before == Mode::Land || before == Mode::Grabbed || before == Mode::Fall ||
                before == Mode::Hop;
  bool unsettled =
      now == Mode::Walk || now == Mode::Fall || now == Mode::Grabbed || now == Mode::Hang || now == Mode::Hop;
  return moving && !unsettled;
}

}  // namespace tumbleden::pets::engine
