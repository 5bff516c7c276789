#pragma once
// When the pet ticks next. While something moves it ticks with the display; otherwise it sleeps on
// one timer until the earliest thing that will change what it shows.
#include "pets/engine/model.hpp"

namespace tumbleden::pets::engine {

inline constexpr double kLongestWaitMs = 1000;
inline double shortest_ms(bool saver) { return saver ? 33 : 16; }

// Whether the next tick comes with the next display frame.
bool needs_frames(Mode mode, bool pressed, bool resizing, bool size_dirty);

// The timer's wait: the earliest of the next frame change, the end of the grip's linger, the next
// change of the bubbles and the end of the hover delay, each in ms from now (infinity or NaN for
// none), kept between one display frame and a second.
double timer_wait(double next_frame, double grip_left, double bubble_next, double hover_left, bool saver);

// The time a tick steps by: the real time, but no more than a little over what was expected, so a
// host that stalled does not throw its pet across the screen.
double step_time(double real, double expected);

}  // namespace tumbleden::pets::engine
