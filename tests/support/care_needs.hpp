#pragma once
// Reading and planting one pet's needs in the care book, as the tests write them.
#include <string>
#include <string_view>

#include "app/state.hpp"
#include "quest/care.hpp"

namespace tumbleden::testing {

// {"food":..,"energy":..,"fun":..,"bond":..,"asleep":..}, all five keys.
inline Needs needs_from(std::string_view entry) {
  Result<CareBook> book = parse_care_file("{\"pets\":{\"x\":" + std::string(entry) + "}}");
  return book ? book->pets.at("x") : Needs{};
}

// The pet's entry as JSON, null when it has none.
inline json::Json needs_json(AppState& state, const std::string& key) {
  auto care = state.care.lock();
  auto it = care->pets.find(key);
  return it == care->pets.end() ? json::Json() : write_needs(it->second);
}

inline void plant_needs(AppState& state, const std::string& key, std::string_view entry) {
  state.care.lock()->pets[key] = needs_from(entry);
}

}  // namespace tumbleden::testing
