// The manager page keeps copies of some of these rules to check a purchase before sending it; this
// writes the program's answers to a fixture that the page's tests read, so both must agree to the
// last bit. TUMBLEDEN_WRITE_PAGE_FIXTURE=1 rewrites the fixture after a deliberate change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>

#include "quest/balance.hpp"
#include "quest/gear.hpp"
#include "quest/hero_class.hpp"
#include "quest/heroes.hpp"
#include "quest/saturate.hpp"

namespace tumbleden::game {
namespace {

// JSON has no infinity; 1e999 reads back as one.
std::string num(double v) {
  if (std::isinf(v)) return v > 0 ? "1e999" : "-1e999";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

std::string fixture_text() {
  std::ostringstream out;
  out << "{\n";
  auto row = [&out](const std::string& name, const std::string& args, const std::string& value, bool last = false) {
    out << "    [\"" << name << "\", [" << args << "], " << value << "]" << (last ? "\n" : ",\n");
  };
  out << "  \"answers\": [\n";
  constexpr double kMax = std::numeric_limits<double>::max();
  for (std::uint32_t level : {0u, 1u, 2u, 20u, 59u, 400u, 4294967295u}) row("level_cost", num(level), num(level_cost(level)));
  for (auto [level, n] : {std::pair{1u, 1u}, {1u, 19u}, {5u, 3u}, {39u, 1u}, {100u, 60u}})
    row("levels_cost", num(level) + ", " + num(n), num(levels_cost(level, n)));
  for (std::uint32_t rank : {0u, 1u, 7u, 300u}) row("train_cost", num(rank), num(train_cost(rank)));
  for (std::uint32_t tier : {0u, 1u, 4u, 40u}) row("evolve_cost", num(tier), num(evolve_cost(tier)));
  for (auto [level, tier] : {std::pair{1u, 0u}, {20u, 0u}, {25u, 0u}, {21u, 1u}, {1u, 4294967295u}})
    row("levels_left", num(level) + ", " + num(tier), num(levels_left(level, tier)));
  const struct {
    std::uint32_t level, left;
    double gold;
  } buys[] = {{1, 19, 0},      {1, 19, 299.99}, {1, 19, 300},   {1, 19, 1e6},           {5, 15, 5000},
              {7, 13, 1e300},  {1, 19, kMax},   {39, 1, 1e9},   {1, 4294967294u, 1e18}, {3, 0, 1e9}};
  for (const auto& b : buys)
    row("max_affordable_levels", num(b.level) + ", " + num(b.left) + ", " + num(b.gold),
        num(max_affordable_levels(b.level, b.left, b.gold)));
  for (auto [base, n] : {std::pair{1.1, 0u}, {1.1, 37u}, {1.07, 4294967295u}, {1.6, 8u}})
    row("pow_int", num(base) + ", " + num(n), num(pow_int(base, n)));
  constexpr const char* kRarities[] = {"common", "uncommon", "rare", "epic", "legendary"};
  for (auto [n, rarity, stars] : {std::tuple{0u, 0, 0u}, {40u, 3, 0u}, {40u, 4, 7u}, {299u, 2, 250u}, {4294967295u, 1, 4294967295u}})
    row("item_price", num(n) + ", \"" + kRarities[rarity] + "\", " + num(stars),
        num(item_price(n, static_cast<Rarity>(rarity), stars)));
  constexpr const char* kClasses[] = {"knight", "beast", "guardian", "mystic"};
  for (const char* key : {"a😀b", "😀", "ünïcode-ペット", "l_fox", "𝒜𝒝", "x"})
    row("class_of_pet", std::string("\"") + key + "\"",
        std::string("\"") + kClasses[static_cast<int>(class_of_pet(key, std::nullopt, false))] + "\"");
  namespace h = balance::heroes;
  row("balance.heroes.starBonus", "", num(h::starBonus));
  row("balance.heroes.enhanceBonus", "", num(h::enhanceBonus));
  row("balance.heroes.potionMight", "", "[" + num(h::potionMight[0]) + ", " + num(h::potionMight[1]) + ", " + num(h::potionMight[2]) + "]");
  row("balance.heroes.classes.0.hp", "", num(h::classes[0].hp), true);
  out << "  ]\n}\n";
  return out.str();
}

TEST(PageCopies, FixtureHoldsTheProgramsAnswers) {
  const std::filesystem::path path = std::filesystem::path(TUMBLEDEN_SOURCE_DIR) / "web/test/fixtures/quest-backend.json";
  const std::string text = fixture_text();
  if (std::getenv("TUMBLEDEN_WRITE_PAGE_FIXTURE")) std::ofstream(path, std::ios::binary) << text;
  std::ifstream in(path, std::ios::binary);
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(stored, text) << "rerun with TUMBLEDEN_WRITE_PAGE_FIXTURE=1 and check the page's tests";
}

}  // namespace
}  // namespace tumbleden::game
