#include "app/launch.hpp"

#include <algorithm>

#include "app/events.hpp"
#include "app/setup_repairs.hpp"
#include "desktop/manager.hpp"
#include "library/import.hpp"

namespace tumbleden {

void handle_second_launch(shell::App& app, const std::vector<std::string>& args, const std::string& cwd) {
  show_manager_window(app);
  for (const char* tab : kTabFlags) {
    std::string flag = std::string("--") + tab;
    if (std::find(args.begin(), args.end(), flag) != args.end()) emit_open_tab(app, tab);
  }
  std::vector<std::filesystem::path> paths = launch_paths(args, cwd);
  if (!paths.empty()) library::import_launch_paths(app, std::move(paths));
}

}  // namespace tumbleden
