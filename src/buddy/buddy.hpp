#pragma once
// The day companion's state, kept in buddy.json.
#include <filesystem>
#include <string_view>

#include "core/kept_record.hpp"

namespace tumbleden::shell {
class App;
}

namespace tumbleden::buddy {

struct BuddyBook : KeptRecord {};

Result<BuddyBook> parse_buddy_file(std::string_view bytes);
void save_buddy_file(const std::filesystem::path& path, const BuddyBook& book);

// The body of the thread "buddy"; never returns.
[[noreturn]] void run_buddy_loop(shell::App& app);

}  // namespace tumbleden::buddy
