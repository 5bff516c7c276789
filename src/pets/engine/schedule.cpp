/*
 * Works out how long the pet's owner may sleep before the next tick, and how much time that tick
 * steps by.
 */
#include "pets/engine/schedule.hpp"

#include <cmath>
#include <limits>

#include "pets/engine/numbers.hpp"

namespace tumbleden::pets::engine {
namespace {

constexpr double kGripAfterMs = 16;
double ms(double v) { return std::isnan(v) ? std::numeric_limits<double>::infinity() : v; }

}  // namespace

bool needs_frames(Mode mode, bool pressed, bool resizing, bool size_dirty) {
  bool moving =
      mode == Mode::Walk || mode == Mode::Fall || mode == Mode::Grabbed || mode == Mode::Hang || mode == Mode::Hop;
  return moving || pressed || resizing || size_dirty;
}

double timer_wait(double next_frame, double grip_left, double bubble_next, double hover_left, bool saver) {
  // NaN must become infinity first, because nmin would let a single NaN win over every real
  // deadline.
  double wait = nmin(nmin(nmin(ms(next_frame), ms(grip_left) + kGripAfterMs), ms(bubble_next)), ms(hover_left));
  return nmax(shortest_ms(saver), nmin(kLongestWaitMs, wait));
}

double step_time(double real, double expected) {
  // An expected 16 ms allows up to 100, an expected 1000 up to 1050; negative or NaN time steps by
  // 0.
  double t = nmax(0, nmin(real, nmax(100, expected + 50)));
  return std::isnan(t) ? 0 : t;
}

}  // namespace tumbleden::pets::engine
