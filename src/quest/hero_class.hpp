#pragma once
// The class of a pet's hero: never stored, derived from the pet each time, so it follows a change of
// the pet's kind or sheet.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quest/game.hpp"

namespace tumbleden {
struct AppState;
}

namespace tumbleden::game {

enum class HeroClass : std::uint8_t { knight, beast, guardian, mystic };

// An animation-layout sheet makes a mystic; else the kind decides, and any other kind the key's hash
// over its UTF-16 code units.
HeroClass class_of_pet(std::string_view key, const std::optional<std::string>& kind, bool animation_layout);

// Every library pet's class. Holds the library lock only while copying what the classes come from, so
// it may be called with the game lock held.
KeyMap<HeroClass> hero_classes(AppState& state);

}  // namespace tumbleden::game
