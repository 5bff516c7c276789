/*
 * Works out how a launch begins from the disk and the arguments. Two functions read only the
 * argument list or test its paths, one looks for traces of earlier settings, and one loads the
 * settings and adapts the water amounts to the region. They share no state, so they can be called
 * in any order.
 */
#include "app/setup_repairs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/persist.hpp"
#include "base/log.hpp"

namespace tumbleden {
namespace fs = std::filesystem;
using json::Json;
using namespace std::chrono;

// ---- launch -----------------------------------------------------------------------------------

bool is_first_run(const fs::path& config_dir) {
  std::error_code ec;
  const fs::path settings = config_dir / "settings.json";
  if (fs::exists(settings, ec) || fs::exists(persist::backup_path_of(settings), ec)) return false;
  fs::directory_iterator it(config_dir, ec);
  // A missing or unreadable folder sets the error code, which skips the loop and counts as a first
  // run.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().filename().native().starts_with("settings.unreadable-")) return false;
  }
  return true;
}

std::vector<fs::path> launch_paths(std::span<const std::string> args, const fs::path& cwd) {
  std::vector<fs::path> paths;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() > 1 && arg.starts_with("--")) continue;
    // An absolute argument replaces cwd: with cwd "/a", "b" becomes "/a/b" while "/c" stays "/c".
    fs::path path = cwd / arg;
    std::error_code ec;
    if (fs::exists(path, ec)) paths.push_back(std::move(path));
  }
  return paths;
}

bool has_autostart(std::span<const std::string> args) {
  return std::find(args.begin(), args.end(), "--autostart") != args.end();
}

Settings load_settings_file(const std::filesystem::path& file, bool metric) {
  bool saved_water = false;
  Settings settings = persist::load_state_file(
      file,
      [&](std::string_view bytes) {
        Result<Settings> r = deserialize_settings(bytes);
        // Set only for text that parsed, so a damaged file does not count.
        if (r) saved_water = bytes.find("\"water\"") != std::string_view::npos;
        return r;
      },
      default_settings());
  // Without the second test, a user's own amounts would be overwritten at each launch.
  if (!metric && !saved_water) {
    settings.water.goal_ml = 1893;  // 64, 8 and about 16.9 US fluid ounces
    settings.water.glass_ml = 237;
    settings.water.bottle_ml = 500;
  }
  return settings;
}

}  // namespace tumbleden
