#pragma once
// The trash's moves in and out and its book's reader, beside trash.hpp.
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/json.hpp"
#include "base/result.hpp"
#include "library/library.hpp"
#include "quest/items.hpp"
#include "trash/trash.hpp"

namespace tumbleden {

// The twelve keys of an entry, in the order they are written.
inline constexpr std::array<std::string_view, 12> kTrashEntryKeys = {
    "id", "key", "name", "source", "deletedAt", "folder", "collection", "scale", "lane", "hero", "worn", "rebirths"};

// One entry in its stored form (the twelve keys in order, absent values null, "worn" an array), from
// an object or an array of at most twelve values in key order.
Result<json::Json> parse_trash_entry(const json::Json& value);

// One plain path component: not empty, not "." or "..", no "/" and no NUL.
bool is_plain_folder_name(std::string_view name);

// At start-up, on the loaded book: drops entries whose id is no plain name or whose folder is gone
// (zarvo entries have none) and adopts real folders of the trash folder that no entry names (links,
// files and names that are not UTF-8 never). Answers whether the book changed; the caller saves.
bool check_trash_at_start(json::Json& book, const std::filesystem::path& trash_dir, std::uint64_t now);

// Moves a pet into the trash: records its entry, waits for trash.json to reach the disk, moves a
// library pet's folder into the trash folder (a zarvo pet is only hidden), then takes the pet out of
// the library, the game (its worn items to the bag, its stones to the stock) and the settings. Saves
// the game and sends "game-changed" when a hero or item moved; the caller saves the settings and
// sends the library and trash events.
library::LibResult<void> move_pet_to_trash(shell::App& app, std::string_view key);

// The hero an entry stands for at this rebirth count: none without one, the stored one while no
// rebirth happened since the move, else its reset copy.
std::optional<game::Hero> hero_for_trash_entry(const json::Json& entry, std::uint32_t rebirths);
// Level 1, tier 0, no training; everything else kept.
game::Hero reset_hero_for_rebirth(const game::Hero& hero);

// Deletes every entry in book order; the first error's text, if any.
std::optional<std::string> empty_trash(shell::App& app);

// The file operations that move and delete trash folders; tests put failing ones in.
struct TrashFileOps {
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
  std::function<std::error_code(const std::filesystem::path& path)> remove_all;
};
TrashFileOps& trash_file_ops();

}  // namespace tumbleden
