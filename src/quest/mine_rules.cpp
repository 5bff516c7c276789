/*
 * Finds a row's position in a balance table by scanning for an exact id, then uses that position
 * to pick a level out of the save's list. Row order in the upgrades and perks tables is therefore
 * part of what a save means: moving a row would hand its stored level to another id.
 */
#include "quest/mine_rules.hpp"

#include <array>
#include <vector>

#include "quest/mine_state.hpp"

namespace tumbleden::game::mine_rules {
namespace {

template <class Row, std::size_t N>
std::optional<std::size_t> index_of(const std::array<Row, N>& rows, std::string_view id) {
  for (std::size_t i = 0; i < N; ++i)
    if (rows[i].id == id) return i;
  return std::nullopt;
}

// The size check is needed because saved lists are read at whatever length they have.
std::uint32_t level_at(const std::vector<std::uint32_t>& levels, std::optional<std::size_t> i) {
  return i && *i < levels.size() ? levels[*i] : 0;
}

}  // namespace

std::optional<std::size_t> upgrade_index(std::string_view id) { return index_of(upgrades, id); }
std::optional<std::size_t> perk_index(std::string_view id) { return index_of(perks, id); }
std::optional<std::size_t> skill_index(std::string_view id) { return index_of(skills, id); }
std::optional<std::size_t> skin_index(std::string_view id) { return index_of(skins, id); }
std::optional<std::size_t> feat_index(std::string_view id) { return index_of(feats, id); }

std::uint32_t upgrade_level(const MineState& mine, std::string_view id) { return level_at(mine.upgrades, upgrade_index(id)); }
std::uint32_t perk_level(const MineState& mine, std::string_view id) { return level_at(mine.perks, perk_index(id)); }

}  // namespace tumbleden::game::mine_rules
