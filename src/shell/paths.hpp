#pragma once
// Where the application keeps its files, by the XDG rules: a variable counts only when it is an
// absolute path; otherwise the folder lies under the home folder.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tumbleden::shell {

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
EnvLookup process_env();

// HOME when set and not empty, else the user database's home folder.
std::optional<std::filesystem::path> home_dir(const EnvLookup& env = process_env());

// The base folders (without the application identifier).
std::optional<std::filesystem::path> config_base_dir(const EnvLookup& env = process_env());
std::optional<std::filesystem::path> data_base_dir(const EnvLookup& env = process_env());
std::optional<std::filesystem::path> cache_base_dir(const EnvLookup& env = process_env());

// A folder as the user thinks of it: "~/…" inside the home folder, else the full path.
std::string display_folder(const std::filesystem::path& folder);

// The folder that holds the program's resources ("resources/..."), found from the executable's own
// place: beside it in a build tree, `<prefix>/share/tumbleden` when installed to `<prefix>/bin`.
Result<std::filesystem::path> resource_dir();
// `relative` inside the resource folder.
Result<std::filesystem::path> resolve_resource(const std::filesystem::path& relative);
// Tests point the resolver at a folder of their own (none: back to the executable's place).
void set_resource_dir_override(std::optional<std::filesystem::path> folder);

}  // namespace tumbleden::shell
