#pragma once
// The trash: removed pets kept for seven days, listed in trash.json.
#include <filesystem>
#include <string_view>
#include <vector>

#include "kept_record.hpp"

namespace tumbleden {

namespace shell {
class App;
}

inline constexpr std::uint64_t kTrashKeepSeconds = 7 * 24 * 3600;

// {"entries": [TrashEntry...]}
struct TrashBook : KeptRecord {
  TrashBook() { fields["entries"] = json::Json::array(); }
};

Result<TrashBook> parse_trash_book(std::string_view bytes);
void write_trash_file(const std::filesystem::path& path, const TrashBook& book);

// The page records of the trash, newest first.
std::vector<json::Json> list_trash(shell::App& app);
json::Json encode_trash_list(const std::vector<json::Json>& items);

}  // namespace tumbleden
