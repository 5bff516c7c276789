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

// The path's last component as text (invalid UTF-8 replaced); empty for the root or "..".
std::string file_name_of(const std::filesystem::path& path);

}  // namespace tumbleden
