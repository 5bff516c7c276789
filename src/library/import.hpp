#pragma once
// Importing pet files named at launch or dropped on the manager.
#include <filesystem>
#include <mutex>
#include <vector>

#include "core/json.hpp"

namespace tumbleden {
namespace shell {
class App;
}

// Paths that arrive before the application state exists; the live start imports them.
struct PendingOpen {
  std::mutex mu;
  std::vector<std::filesystem::path> paths;
};

}  // namespace tumbleden

namespace tumbleden::library {

// {imported: [keys], errors: [{path, message}], conflicts: [...]}
struct ImportReport {
  std::vector<std::string> imported;
  std::vector<std::pair<std::string, std::string>> errors;  // path, message
};
json::Json write_import_report(const ImportReport& report);

// Drops paths that no longer exist; brings the manager up and imports the rest in the background.
void import_launch_paths(shell::App& app, std::vector<std::filesystem::path> paths);

// A first run's starter pets; brings the first one out when bring_one_out is set.
void import_starters_first_run(shell::App& app, bool bring_one_out);

// The background import: leaves its report in the pending imports and tells the manager.
void run_import_worker(shell::App& app, std::vector<std::filesystem::path> paths);

}  // namespace tumbleden::library
