#pragma once
// What setup does to the records it has just loaded before the program shares them, and how it reads
// its launch arguments. Records are the kept JSON of their files; wrong kinds and out-of-range numbers
// in them are handled without harm.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "settings/settings.hpp"

namespace tumbleden {

// Loads settings.json with recovery. Where the region does not measure in metric and the text that
// was loaded (the file's or its backup's) never held "water", the water amounts become US ones.
Settings load_settings_file(const std::filesystem::path& file, bool metric);

// No settings.json, no settings.json.bak and no set-aside "settings.unreadable-..." in the folder.
bool is_first_run(const std::filesystem::path& config_dir);

// The existing paths among the arguments after the program's own, joined to cwd when relative;
// arguments of the form "--..." are left to others.
std::vector<std::filesystem::path> launch_paths(std::span<const std::string> args, const std::filesystem::path& cwd);

// Some argument is exactly "--autostart".
bool has_autostart(std::span<const std::string> args);

}  // namespace tumbleden
