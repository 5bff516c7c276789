#pragma once
// The pet's one random source: a Mulberry32 generator seeded once. Every random choice of the
// behaviour takes it as an argument, so a test can fix the seed and replay a life draw for draw.
#include <cstdint>

namespace tumbleden::pets::engine {

class Random {
 public:
  explicit Random(std::uint32_t seed) : a_(seed) {}

  // A number in [0, 1).
  double next() {
    ++draws_;
    a_ += 0x6d2b79f5u;
    std::uint32_t t = (a_ ^ (a_ >> 15)) * (1u | a_);
    t = (t + (t ^ (t >> 7)) * (61u | t)) ^ t;
    return static_cast<double>(t ^ (t >> 14)) / 4294967296.0;
  }
  double uniform(double lo, double hi) { return lo + next() * (hi - lo); }

  // How many numbers have been drawn: a replay that draws one more or one less has gone astray.
  std::uint64_t draws() const { return draws_; }

 private:
  std::uint32_t a_;
  std::uint64_t draws_ = 0;
};

}  // namespace tumbleden::pets::engine
