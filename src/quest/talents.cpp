/*
 * Spends and takes back a hero's talent points. The hero keeps a list of node numbers;
 * talent_ranks counts it into ranks per node, and check_talent_pick is the one rule for whether a
 * further rank fits. add_talent applies that rule to one new rank, while remove_talent replays the
 * whole remaining list through it, so the list it stores can be rebuilt step by step.
 */
#include "quest/talents.hpp"

#include <algorithm>
#include <numeric>
#include <vector>

#include <fmt/format.h>

#include "quest/balance.hpp"
#include "quest/game.hpp"

namespace tumbleden::game {
namespace {

using balance::heroes::talents;
constexpr std::uint32_t kNone = kTalentNodes;  // the table's "needs" for a node that needs none
static_assert(talents.size() == kTalentNodes);

// Every rank of every node: a list longer than this can never be rebuilt.
constexpr std::uint32_t kAllRanks =
    std::accumulate(talents.begin(), talents.end(), 0u, [](std::uint32_t n, const auto& t) { return n + t.max; });

// Gives a hero to write to, adding an entry for a pet that has none; call it after the checks, so
// a refused request creates nothing.
Hero& stored_hero(GameState& game, std::string_view key) {
  auto hero = game.heroes.find(key);
  if (hero == game.heroes.end()) hero = game.heroes.emplace(std::string(key), hero_of_pet(game, key)).first;
  return hero->second;
}

}  // namespace

TalentRanks talent_ranks(std::span<const std::uint8_t> list) {
  TalentRanks ranks{};
  for (std::uint8_t node : list)
    if (node < kTalentNodes) ++ranks[node];
  return ranks;
}

Result<void> check_talent_pick(const TalentRanks& ranks, std::uint32_t node) {
  if (node >= kTalentNodes) return make_error("No such talent.");
  const auto& t = talents[node];
  if (ranks[node] >= t.max) return make_error("That talent is at full rank.");
  std::uint32_t in_branch = 0;
  for (std::uint32_t n = 0; n < kTalentNodes; ++n)
    if (talents[n].branch == t.branch) in_branch += ranks[n];
  // Tier 0 gives opens = 0, so its nodes need no points; in_branch counts the ranks of the
  // branch's nodes whatever their tier.
  const std::uint32_t opens = t.tier * balance::heroes::talentTier;
  if (in_branch < opens)
    return make_error(fmt::format("That tier opens with {} points in {}.", opens,
                                  balance::heroes::talentBranches[t.branch]));
  if (t.needs != kNone && ranks[t.needs] < talents[t.needs].max)
    return make_error("That talent needs the one before it at full rank.");
  return {};
}

Result<void> add_talent(GameState& game, std::string_view key, std::uint32_t talent) {
  const Hero& hero = hero_of_pet(game, key);
  const std::uint64_t points = hero.level / balance::heroes::talentLevels;
  const std::uint64_t spent = hero.talents.size();
  if (spent == points) return make_error("No talent points left: a hero earns one every 5 levels.");
  if (spent > points) return make_error("Its talents come back as it levels: no new ones until they all have.");
  if (Result<void> ok = check_talent_pick(talent_ranks(hero.talents), talent); !ok) return ok;
  // The check has limited talent to below 33, so the narrowing keeps its value.
  stored_hero(game, key).talents.push_back(static_cast<std::uint8_t>(talent));
  return {};
}

Result<void> remove_talent(GameState& game, std::string_view key, std::uint32_t talent) {
  const std::vector<std::uint8_t>& list = hero_of_pet(game, key).talents;
  auto last = std::find(list.rbegin(), list.rend(), talent);
  if (last == list.rend()) return make_error("No rank in that talent to take back.");
  constexpr const char* kStands = "Other talents need that one: take them back first.";
  // More entries than the tree has ranks can never all be placed again.
  if (list.size() - 1 > kAllRanks) return make_error(kStands);
  // last.base() is one past the entry found: taking 4 back from {4, 7, 4, 9} skips index 2 and
  // leaves {4, 7, 9}.
  std::vector<std::uint8_t> left(list.begin(), std::prev(last.base()));
  left.insert(left.end(), last.base(), list.end());
  std::vector<std::uint8_t> rebuilt;
  rebuilt.reserve(left.size());
  TalentRanks ranks{};
  // Each pass takes the first entry that is valid now. Taking a rank only raises the counts, so it
  // can't close another node, and an early choice can't spoil the rest.
  while (!left.empty()) {
    auto next = std::find_if(left.begin(), left.end(), [&](std::uint8_t n) { return static_cast<bool>(check_talent_pick(ranks, n)); });
    if (next == left.end()) return make_error(kStands);
    ++ranks[*next];
    rebuilt.push_back(*next);
    left.erase(next);
  }
  // Stored once the whole list is placed, so a refusal leaves the hero's talents as they were.
  stored_hero(game, key).talents = std::move(rebuilt);
  return {};
}

Result<void> reset_talents(GameState& game, std::string_view key) {
  auto hero = game.heroes.find(key);
  if (hero == game.heroes.end() || hero->second.talents.empty()) return make_error("No talents to take back.");
  hero->second.talents.clear();
  return {};
}

}  // namespace tumbleden::game
