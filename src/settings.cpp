/*
 * Reads and writes the kept settings record; the parser that loads it is also the check handed to
 * save_state_file, so what counts as valid is the same in both directions.
 */
#include "settings.hpp"

#include "persist.hpp"

namespace tumbleden {

Settings default_settings() { return Settings{}; }

Result<Settings> parse_settings_file(std::string_view bytes) { return parse_kept_record<Settings>(bytes, "Settings"); }

bool is_valid_settings_json(std::string_view bytes) { return parse_settings_file(bytes).ok(); }

json::Json serialize_settings(const Settings& settings) { return settings.fields; }

void write_settings_file(const std::filesystem::path& path, const Settings& settings) {
  persist::save_state_file(path, serialize_settings(settings), is_valid_settings_json);
}

}  // namespace tumbleden
