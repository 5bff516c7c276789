#include "pets/pet_menu.hpp"

#include <cmath>

#include <fmt/format.h>

namespace tumbleden::pets {
namespace {

using shell::MenuItem;

struct Size {
  const char* code;
  const char* label;
  double scale;
};
constexpr Size kSizes[] = {{"s", "Small", 0.35}, {"m", "Medium", 0.5}, {"l", "Large", 0.75}, {"xl", "Huge", 1.0}};

struct Food {
  const char* code;
  const char* label;
};
constexpr Food kFoods[] = {{"snack", "Snack"}, {"meal", "Meal"}, {"treat", "Treat"}};

}  // namespace

shell::MenuModel build_pet_menu(const PetMenuFacts& pet) {
  auto id = [&](std::string_view action) { return fmt::format("pet:{}:{}", pet.id, action); };
  std::vector<MenuItem> items;
  if (pet.care) {
    std::vector<MenuItem> foods;
    for (const Food& f : kFoods) foods.push_back(MenuItem::action(id(fmt::format("feed-{}", f.code)), f.label));
    items.push_back(MenuItem::submenu("Feed", std::move(foods)));
    items.push_back(MenuItem::action(id("play"), "Play"));
    items.push_back(MenuItem::separator());
  }
  items.push_back(MenuItem::action(id("wave"), "Wave"));
  items.push_back(MenuItem::action(id("jump"), "Jump"));
  if (!pet.animation) items.push_back(MenuItem::action(id("sleep"), "Take a nap"));
  items.push_back(MenuItem::check(id("stay"), "Stay here", pet.stay));
  if (pet.lane == Lane::Notch || pet.notch_den)
    items.push_back(MenuItem::check(id("den"), "Live in the Notch", pet.lane == Lane::Notch));
  std::vector<MenuItem> sizes;
  for (const Size& s : kSizes)
    sizes.push_back(MenuItem::check(id(fmt::format("size-{}", s.code)), s.label, std::abs(pet.scale - s.scale) < 0.01));
  items.push_back(MenuItem::submenu("Size", std::move(sizes)));
  items.push_back(MenuItem::action(id("flip-run"), "Running Backwards? Flip Direction"));
  items.push_back(MenuItem::separator());
  items.push_back(MenuItem::action(id("home"), "Send home"));
  items.push_back(MenuItem::action("app:open", "Open Tumbleden\u2026"));
  return shell::MenuModel{std::move(items)};
}

// The pet windows come with their own issue; until then no pet is out to act on or to show a menu for.
void run_pet_menu_action(shell::App&, std::string_view, std::string_view) {}

Result<void> pet_context_menu(const CommandContext&) { return make_error("pet not found"); }

}  // namespace tumbleden::pets
