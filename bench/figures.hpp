#pragma once
// Timing figures shared by the benchmarks: microseconds of a duration, median and p99 of samples.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Figures {
  double median, p99;
};

inline Figures percentiles(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t p99 = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(v.size()))) - 1;
  return {v[v.size() / 2], v[p99]};
}

}  // namespace bench
