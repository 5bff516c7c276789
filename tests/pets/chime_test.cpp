// The coin chime's samples: its notes, their timing and its loudness.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "pets/chime.hpp"

namespace {

namespace pets = tumbleden::pets;

std::size_t ms(double v) { return static_cast<std::size_t>(v * pets::kChimeRate / 1000); }

// The square wave's frequency over [from, to): sign changes per second, halved.
double frequency(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
  int flips = 0;
  for (std::size_t i = from + 1; i < to; ++i) flips += (s[i] > 0) != (s[i - 1] > 0) && s[i] != 0 && s[i - 1] != 0;
  return flips / 2.0 / (double(to - from) / pets::kChimeRate);
}

TEST(CoinChime, NotesTimingAndVolume) {
  struct Case {
    int step;
    std::vector<double> notes;
  };
  for (const Case& k : {Case{1, {987.8, 1318.5}}, Case{2, {987.8, 1318.5}}, Case{3, {987.8, 1318.5, 1760}}}) {
    SCOPED_TRACE(k.step);
    const std::vector<std::int16_t> s = pets::coin_chime(k.step, 100);
    ASSERT_EQ(s.size(), ms(70 * (k.notes.size() - 1) + 300)) << "70 ms apart, the last 300 ms";
    for (std::size_t n = 0; n < k.notes.size(); ++n) {
      const std::size_t from = ms(70 * n) + ms(5), to = from + ms(60);
      EXPECT_NEAR(frequency(s, from, to), k.notes[n], k.notes[n] * 0.05) << "note " << n;
    }
    const int peak = std::abs(*std::max_element(s.begin(), s.end(), [](int a, int b) { return std::abs(a) < std::abs(b); }));
    EXPECT_NEAR(peak, 0.12 * 32767, 2) << "the full volume is 0.12 of full scale";
  }
  // The volume scales it; none, or a volume that is no number, is silence.
  const std::vector<std::int16_t> half = pets::coin_chime(1, 50);
  EXPECT_NEAR(*std::max_element(half.begin(), half.end()), 0.06 * 32767, 2);
  for (double v : {0.0, -5.0, double(NAN)}) {
    const std::vector<std::int16_t> s = pets::coin_chime(2, v);
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](std::int16_t x) { return x == 0; })) << v;
  }
}

}  // namespace
