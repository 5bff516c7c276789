#pragma once
// The trash: removed pets kept for seven days, listed in trash.json.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/kept_record.hpp"
#include "library/library.hpp"

namespace tumbleden {

namespace shell {
class App;
}
namespace library {
struct ReplacedPet;
}

inline constexpr std::uint64_t kTrashKeepSeconds = 7 * 24 * 3600;

// {"entries": [TrashEntry...]}
struct TrashBook : KeptRecord {
  TrashBook() { fields["entries"] = json::Json::array(); }
};

Result<TrashBook> parse_trash_book(std::string_view bytes);
void write_trash_file(const std::filesystem::path& path, const TrashBook& book);

// Records the trash entry of a library pet that an import replaced (its folder is already in the
// trash folder under its trash id) and saves trash.json. Sends no event; takes only the trash lock.
void trash_replaced_pet(shell::App& app, const library::ReplacedPet& pet);

// The page records of the trash, newest first.
std::vector<json::Json> list_trash(shell::App& app);
json::Json encode_trash_list(const std::vector<json::Json>& items);

// Where the thumbnail of the pet held under this trash id lies (the file may be missing); none when
// the trash holds no such entry. Takes the trash lock and then the library lock, one after the other.
std::optional<std::filesystem::path> trash_thumbnail_path(shell::App& app, std::string_view id);

// Puts a pet of the Trash back and answers its key. A zarvo pet leaves the hidden list and must show
// up again in the zarvo pets folder; it gets back its size, lane and collection. The entry leaves
// the Trash and trash.json is saved. The settings are changed in memory only: the caller saves and
// broadcasts them and sends the library and trash events.
library::LibResult<std::string> restore_from_trash(shell::App& app, std::string_view id);

// When an entry that left at deleted_at is due to go for good: a week later, saturating.
std::uint64_t trash_expiry(std::uint64_t deleted_at);

// Deletes an entry for good: a library pet's folder in the trash folder first (a link there is
// removed itself, never followed), then the entry, and saves trash.json. An id the trash does not
// hold is a success that changes nothing; a folder that cannot be removed keeps its entry.
library::LibResult<void> delete_from_trash(shell::App& app, std::string_view id);
// Deletes every entry that is due; a deletion that fails is logged and tried again next time.
// Answers whether one went.
bool purge_expired_trash(shell::App& app);

}  // namespace tumbleden
