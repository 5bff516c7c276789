#pragma once
// Minimum, maximum and rounding as the pet page computed them: a NaN wins a min or max (std::min
// would quietly drop it), and halves round up. Replays of a life stay equal to the page's this way.
#include <cmath>

namespace tumbleden::pets::engine {

inline double nmin(double a, double b) { return std::isnan(a) || std::isnan(b) ? NAN : (b < a ? b : a); }
inline double nmax(double a, double b) { return std::isnan(a) || std::isnan(b) ? NAN : (b > a ? b : a); }
inline double nclamp(double v, double lo, double hi) { return nmax(lo, nmin(hi, v)); }
inline double round_half_up(double v) {
  double r = std::floor(v);
  return v - r >= 0.5 ? r + 1 : r;
}

}  // namespace tumbleden::pets::engine
