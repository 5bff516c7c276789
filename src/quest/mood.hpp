#pragma once
// A pet's mood from its needs: one set of rules for the care income and the pets on the desktop.
#include <cstdint>

namespace tumbleden {

enum class Mood : std::uint8_t { Ok, Happy, Hungry, Tired, Bored, Sad };

// The mood of an awake pet; sleeping shows instead of a mood and is the caller's to tell.
constexpr Mood mood_of(double food, double energy, double fun) {
  if (food < 12 || fun < 10) return Mood::Sad;
  if (energy < 25) return Mood::Tired;
  if (food < 30) return Mood::Hungry;
  if (fun < 25) return Mood::Bored;
  if (fun > 70 && food > 50 && energy > 50) return Mood::Happy;
  return Mood::Ok;
}

}  // namespace tumbleden
