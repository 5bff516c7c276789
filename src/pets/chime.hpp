#pragma once
// The coin chime a tap on a coin pile plays: a few square-wave notes, made here as samples.
#include <cstdint>
#include <vector>

namespace tumbleden::pets {

inline constexpr int kChimeRate = 44100;

// Mono 16-bit samples at kChimeRate: 987.8 and 1318.5 Hz (and 1760 Hz for the largest pile)
// 70 ms apart, the last note 300 ms, at volume / 100 × 0.12 of full scale. Volume is 0..100.
std::vector<std::int16_t> coin_chime(int step, double volume);

}  // namespace tumbleden::pets
