#pragma once
// Small operations that must behave the same everywhere.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "clock.hpp"
#include "result.hpp"

namespace tumbleden {

// Each byte as two lower-case hexadecimal digits, high digit first.
std::string encode_hex(std::span<const std::uint8_t> bytes);
std::string encode_hex(std::string_view bytes);

// The text with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// A whole regular file, refused when larger than limit bytes. A link as the last component is
// refused unless follow_link is set.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t limit, bool follow_link = false);

// The lower-case hex SHA-256 digest of the bytes.
std::string sha256_hex(std::string_view bytes);

// One URL path segment: everything but unreserved characters (A-Z a-z 0-9 - . _ ~) as %XX, so a
// folder name with "?", "#", "%", "/" or quotes stays one segment of one address.
std::string percent_encode_segment(std::string_view text);
// The reverse; none for a "%" not followed by two hex digits.
std::optional<std::string> percent_decode(std::string_view text);

// A folder as the user thinks of it: "~/…" inside the home folder, else the full path.
std::string display_folder(const std::filesystem::path& folder);

// What the program's HTTP clients send as their user agent: "Tumbleden/<version>".
std::string app_user_agent();

// The settings of an HTTP client that the program builds; subsystems add their own fields.
struct HttpClientConfig {
  std::string user_agent;
};
HttpClientConfig with_app_user_agent(HttpClientConfig config);

}  // namespace tumbleden
