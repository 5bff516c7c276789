#pragma once
// The user's settings, kept in settings.json in the configuration folder.
#include <filesystem>
#include <string_view>

#include "kept_record.hpp"

namespace tumbleden {

struct Settings : KeptRecord {};

Settings default_settings();
Result<Settings> parse_settings_file(std::string_view bytes);
bool is_valid_settings_json(std::string_view bytes);
// The whole record as one JSON object, members in the file's order.
json::Json serialize_settings(const Settings& settings);
void write_settings_file(const std::filesystem::path& path, const Settings& settings);

}  // namespace tumbleden
