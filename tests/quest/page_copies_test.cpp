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
#include "quest/game.hpp"
#include "quest/heroes.hpp"
#include "quest/merge.hpp"
#include "quest/talents.hpp"
#include "quest/saturate.hpp"

namespace tumbleden::game {
namespace {

// JSON has no infinity; 1e999 reads back as one.
std::string num(double v) {
  if (std::isinf(v)) return v > 0 ? "1e999" : "-1e999";
  char buf[40];
  // Seventeen significant digits bring back the same double when read, which the comparison to the
  // last bit relies on.
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

template <typename List>
std::string list(const List& values) {
  std::string out = "[";
  // The opening bracket is one character, so a longer text means a value is already there and
  // needs a comma. The cast makes std::uint8_t values print as numbers, and an empty list gives
  // [].
  for (const auto& v : values) out += (out.size() > 1 ? ", " : "") + num(static_cast<double>(v));
  return out + "]";
}

// The error texts here are plain sentences without quotes or backslashes.
std::string json_text(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Writes just the growth fields, the ones merge_growth is checked on. A 32-bit count fits a double
// exactly, so num loses nothing.
std::string hero_json(const Hero& h) {
  return "{\"level\": " + num(h.level) + ", \"tier\": " + num(h.tier) + ", \"train\": " + list(h.train) + "}";
}

std::string item_json(Rarity rarity, std::uint8_t plus, std::uint8_t heat) {
  return "{\"rarity\": " + json_text(name_of(rarity)) + ", \"plus\": " + num(plus) + ", \"heat\": " + num(heat) + "}";
}

// Each row is a function name, its arguments and its answer. Arguments and answers arrive as
// finished JSON text, so a caller adds the quotes itself.
std::string fixture_text() {
  std::ostringstream out;
  out << "{\n";
  // JSON allows no comma after the last element, so exactly one row, the final one, must pass
  // last. A row added after it would make the fixture unreadable.
  auto row = [&out](const std::string& name, const std::string& args, const std::string& value, bool last = false) {
    out << "    [\"" << name << "\", [" << args << "], " << value << "]" << (last ? "\n" : ",\n");
  };
  out << "  \"answers\": [\n";
  constexpr double kMax = std::numeric_limits<double>::max();
  // The lists take in 0 and the largest 32-bit value beside ordinary ones, since that is where two
  // number types part ways first.
  for (std::uint32_t level : {0u, 1u, 2u, 20u, 59u, 400u, 4294967295u}) row("level_cost", num(level), num(level_cost(level)));
  for (auto [level, n] : {std::pair{1u, 1u}, {1u, 19u}, {5u, 3u}, {39u, 1u}, {100u, 60u}})
    row("levels_cost", num(level) + ", " + num(n), num(levels_cost(level, n)));
  for (std::uint32_t rank : {0u, 1u, 7u, 300u}) row("train_cost", num(rank), num(train_cost(rank)));
  for (std::uint32_t tier : {0u, 1u, 4u, 40u}) row("evolve_cost", num(tier), num(evolve_cost(tier)));
  for (auto [level, tier] : {std::pair{1u, 0u}, {20u, 0u}, {25u, 0u}, {21u, 1u}, {1u, 4294967295u}})
    row("levels_left", num(level) + ", " + num(tier), num(levels_left(level, tier)));
  // The purses 299.99 and 300 lie a hundredth apart, so a rounding difference at that step shows.
  // The huge ones test that the search for a count ends, and a row with no levels left must answer
  // whatever the gold.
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
  // The index picks the printed name and is also cast to Rarity, so this order must match the
  // enum's. The same holds for kClasses and the class returned by class_of_pet.
  constexpr const char* kRarities[] = {"common", "uncommon", "rare", "epic", "legendary"};
  for (auto [n, rarity, stars] : {std::tuple{0u, 0, 0u}, {40u, 3, 0u}, {40u, 4, 7u}, {299u, 2, 250u}, {4294967295u, 1, 4294967295u}})
    row("item_price", num(n) + ", \"" + kRarities[rarity] + "\", " + num(stars),
        num(item_price(n, static_cast<Rarity>(rarity), stars)));
  constexpr const char* kClasses[] = {"knight", "beast", "guardian", "mystic"};
  // The keys mix characters of one to four bytes in UTF-8. Those outside the basic plane take two
  // units in a UTF-16 string, so a copy that walks a key in other units could land on another
  // class.
  for (const char* key : {"a😀b", "😀", "ünïcode-ペット", "l_fox", "𝒜𝒝", "x"})
    row("class_of_pet", std::string("\"") + key + "\"",
        std::string("\"") + kClasses[static_cast<int>(class_of_pet(key, std::nullopt, false))] + "\"");
  // Talent picks and take-backs: tier gates, needs, full ranks and lists that cannot be rebuilt.
  const std::vector<std::vector<std::uint8_t>> talent_lists = {
      {}, {0, 0, 0}, {0, 0, 0, 1, 1, 1}, {1, 1, 1, 4}, {0, 0, 0, 0, 0}, {11, 11, 11, 13, 12, 12, 12, 15}, {22, 40, 22}};
  // Every list meets every node, including node numbers that no list here makes sense of. The
  // arguments are the ranks worked out from the list, not the list itself, and null stands for a
  // pick that is allowed.
  for (const auto& taken : talent_lists)
    for (std::uint32_t node : {0u, 2u, 3u, 4u, 7u, 15u, 33u}) {
      const Result<void> ok = check_talent_pick(talent_ranks(taken), node);
      row("check_talent_pick", list(talent_ranks(taken)) + ", " + num(node), ok ? "null" : json_text(ok.error()));
    }
  for (auto [taken, node] : {std::pair<std::vector<std::uint8_t>, std::uint32_t>{{0, 0, 0, 2}, 0},
                             {{0, 0, 0, 2}, 2},
                             {{1, 1, 1, 4, 0}, 1},
                             {{0, 1, 0, 1, 0, 1, 4, 0}, 0},
                             {{22, 40, 22}, 22},
                             {{5}, 3}}) {
    GameState game;
    // The level isn't among the row's arguments, so it is the same for all rows. A reader of the
    // fixture has to take it as given.
    game.heroes["k"].level = 200;
    game.heroes["k"].talents = taken;
    const Result<void> ok = remove_talent(game, "k", node);
    // The answer is the list left after the removal, or the refusal's sentence. Order matters in
    // it, since the picks are kept in the order they were taken.
    row("remove_talent", list(taken) + ", " + num(node),
        ok ? "{\"talents\": " + list(game.heroes["k"].talents) + "}" : "{\"error\": " + json_text(ok.error()) + "}");
  }
  // Merges: a fresh donor, a tier's worth, trained stats, and heroes whose growth no number holds.
  auto hero = [](std::uint32_t level, std::uint32_t tier, std::array<std::uint32_t, 4> train) {
    Hero h;
    h.level = level;
    h.tier = tier;
    h.train = train;
    return h;
  };
  const struct {
    Hero heir, donor;
    double share;
  } merges[] = {{hero(1, 0, {}), hero(1, 0, {}), 0.75},
                {hero(1, 0, {}), hero(20, 0, {}), 1},
                {hero(15, 0, {1, 0, 2, 0}), hero(40, 1, {3, 3, 0, 1}), 0.75},
                {hero(60, 2, {}), hero(59, 2, {7, 0, 0, 0}), 0.75},
                {hero(0, 0, {}), hero(4294967295u, 0, {}), 0.75},
                {hero(1, 4294967295u, {}), hero(1, 0, {}), 0.75},
                {hero(30, 1, {400, 0, 0, 0}), hero(1, 0, {}), 1}};
  for (const auto& m : merges) {
    const Growth g = merge_growth(m.heir, m.donor, m.share);
    // merge_growth returns a Growth, so it is put back into a Hero for hero_json to write both
    // sides in one form.
    Hero grown = hero(g.level, g.tier, g.train);
    row("merge_growth", hero_json(m.heir) + ", " + hero_json(m.donor) + ", " + num(m.share), hero_json(grown));
  }
  // The Blacksmith's prices: every rarity, the chances' steps, heat, and the top.
  const struct {
    Rarity rarity;
    std::uint8_t plus, heat;
    std::uint32_t record, stars;
  } strikes[] = {{Rarity::common, 0, 0, 0, 0},    {Rarity::uncommon, 4, 0, 12, 0}, {Rarity::rare, 5, 0, 40, 3},
                 {Rarity::epic, 9, 3, 80, 10},    {Rarity::legendary, 14, 255, 300, 0},
                 {Rarity::rare, 7, 20, 4294967295u, 4294967295u}};
  for (const auto& s : strikes) {
    // Just record and stars are set, and both are among the arguments, so the price can't hang on
    // something the row doesn't show.
    GameState game;
    game.record = s.record;
    game.stars = s.stars;
    Item item;
    item.rarity = s.rarity;
    item.plus = s.plus;
    item.heat = s.heat;
    const Strike plain = enhance_strike(game, item, false);
    const Strike blessed = enhance_strike(game, item, true);
    const std::string args = item_json(s.rarity, s.plus, s.heat) + ", " + num(s.record) + ", " + num(s.stars);
    // Target and chance come from the plain strike, and the blessed one adds its own gold and ore.
    row("enhance_offer", args,
        "{\"target\": " + num(plain.target) + ", \"chance\": " + num(plain.chance) + ", \"gold\": " + num(plain.gold) +
            ", \"blessedGold\": " + num(blessed.gold) + ", \"blessedOre\": " + num(blessed.ore) + "}");
    row("reforge_price", args, "{\"gold\": " + num(reforge_price(game, item)) + ", \"ore\": " + num(reforge_ore(item)) + "}");
  }
  namespace h = balance::heroes;
  // Constants are rows with no arguments, named by their path, so one reader can handle them like
  // function answers.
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
  // The stream is a temporary and closes at the end of the statement, so the read below sees the
  // complete file. Binary mode keeps line ends the same on every platform.
  if (std::getenv("TUMBLEDEN_WRITE_PAGE_FIXTURE")) std::ofstream(path, std::ios::binary) << text;
  std::ifstream in(path, std::ios::binary);
  // A missing file reads as empty text and fails the comparison. The extra parentheses keep the
  // line from being parsed as a function declaration.
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(stored, text) << "rerun with TUMBLEDEN_WRITE_PAGE_FIXTURE=1 and check the page's tests";
}

}  // namespace
}  // namespace tumbleden::game
