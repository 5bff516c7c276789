#pragma once
// Reading files that may come from outside, and showing folders to the user.
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace tumbleden {

// A whole regular file, refused when larger than limit bytes. A link as the last component is
// refused unless follow_link is set.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t limit, bool follow_link = false);

// A folder as the user thinks of it: "~/…" inside the home folder, else the full path.
std::string display_folder(const std::filesystem::path& folder);

}  // namespace tumbleden
