/*
 * Acts on the command line of a second launch: shows the manager window, then sends an open-tab
 * event per tab flag found, and last imports the paths that exist in one call.
 */
#include "launch.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "events.hpp"
#include "library/import.hpp"
#include "windows/manager.hpp"

namespace tumbleden {

void handle_second_launch(shell::App& app, const std::vector<std::string>& args, const std::string& cwd) {
  show_manager_window(app);
  for (const char* tab : kTabFlags) {
    std::string flag = std::string("--") + tab;
    if (std::find(args.begin(), args.end(), flag) != args.end()) emit_open_tab(app, tab);
  }
  std::vector<std::filesystem::path> paths;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i].rfind("--", 0) == 0) continue;
    // A relative argument is resolved against cwd; an absolute one replaces it.
    std::filesystem::path p = std::filesystem::path(cwd) / args[i];
    std::error_code ec;
    if (std::filesystem::exists(p, ec)) paths.push_back(std::move(p));
  }
  if (!paths.empty()) library::import_launch_paths(app, std::move(paths));
}

}  // namespace tumbleden
