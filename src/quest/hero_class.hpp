#pragma once
// The class of a pet's hero: never stored, derived from the pet each time, so it follows a change of
// the pet's kind or sheet.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quest/game.hpp"

namespace tumbleden::game {

enum class HeroClass : std::uint8_t { knight, beast, guardian, mystic };

// An animation-layout sheet makes a mystic; else the kind decides, and any other kind the key's hash
// over its UTF-16 code units.
HeroClass class_of_pet(std::string_view key, const std::optional<std::string>& kind, bool animation_layout);

// What a pet's class comes from, copied out of the library so the classes are made without its lock
// (the game lock may be held meanwhile).
struct PetFacts {
  std::string key;
  std::optional<std::string> kind;
  bool animation = false;
};

// Every pet's class.
KeyMap<HeroClass> hero_classes(const std::vector<PetFacts>& pets);

}  // namespace tumbleden::game
