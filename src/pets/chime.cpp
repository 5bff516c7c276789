/*
 * Synthesises the chime as one buffer: the step picks the notes, the volume the gain, and each
 * note then fills its own slice of the samples with a square wave.
 */
#include "pets/chime.hpp"

#include <algorithm>
#include <cmath>

namespace tumbleden::pets {

std::vector<std::int16_t> coin_chime(int step, double volume) {
  std::vector<double> notes{987.8, 1318.5};
  if (step >= 3) notes.push_back(1760);
  // A NaN or infinite volume becomes silence. Volume 50 gives a gain of 0.06, and 100 gives 0.12,
  // a peak sample of 3932.
  const double gain = std::isfinite(volume) ? std::clamp(volume, 0.0, 100.0) / 100 * 0.12 : 0;
  constexpr double kApartMs = 70, kLastMs = 300, kEdgeMs = 3;
  const auto at = [](double ms) { return static_cast<std::size_t>(ms * kChimeRate / 1000); };
  // Two notes last 70 + 300 = 370 ms, or 16317 samples; three last 440 ms, or 19404.
  std::vector<std::int16_t> out(at(kApartMs * (notes.size() - 1) + kLastMs), 0);
  // Silence keeps the full length.
  if (gain <= 0) return out;
  const std::size_t edge = at(kEdgeMs);
  for (std::size_t n = 0; n < notes.size(); ++n) {
    const std::size_t from = at(kApartMs * n), to = n + 1 < notes.size() ? at(kApartMs * (n + 1)) : out.size();
    // The period stays fractional (about 44.6 samples at 987.8 Hz), so the pitch is not rounded to
    // whole samples.
    const double period = kChimeRate / notes[n];
    for (std::size_t i = from; i < to; ++i) {
      const double k = static_cast<double>(i - from);
      // A few samples' ramp at each end of a note keeps the speaker from clicking.
      const double ramp = std::min({1.0, (k + 1) / edge, static_cast<double>(to - i) / edge});
      const double wave = std::fmod(k, period) < period / 2 ? 1 : -1;
      out[i] = static_cast<std::int16_t>(std::lround(wave * gain * ramp * 32767));
    }
  }
  return out;
}

}  // namespace tumbleden::pets
