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

// Times each of `calls` calls of f on its own.
template <class F>
Figures time_calls(int calls, F&& f) {
  std::vector<double> t;
  t.reserve(static_cast<std::size_t>(calls));
  for (int i = 0; i < calls; ++i) {
    auto start = Clock::now();
    f();
    t.push_back(micros(Clock::now() - start));
  }
  return percentiles(std::move(t));
}

}  // namespace bench
