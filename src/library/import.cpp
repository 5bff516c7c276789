#include "library/import.hpp"

#include <system_error>
#include <thread>

#include "core/encoding.hpp"
#include "core/events.hpp"
#include "core/state.hpp"
#include "desktop/manager.hpp"
#include "shell/app.hpp"

namespace tumbleden::library {

json::Json write_import_report(const ImportReport& report) {
  json::Json errors = json::Json::array();
  for (const auto& [path, message] : report.errors) errors.push_back({{"path", path}, {"message", message}});
  return json::Json::object({{"imported", report.imported}, {"errors", errors}, {"conflicts", json::Json::array()}});
}

void import_launch_paths(shell::App& app, std::vector<std::filesystem::path> paths) {
  std::erase_if(paths, [](const std::filesystem::path& p) {
    std::error_code ec;
    return !std::filesystem::exists(p, ec);
  });
  if (paths.empty()) return;
  if (!app.try_state<AppState>()) {
    if (auto pending = app.try_state<PendingOpen>()) {
      std::lock_guard lock(pending->mu);
      pending->paths.insert(pending->paths.end(), paths.begin(), paths.end());
    }
    show_manager_window(app);
    return;
  }
  show_manager_window(app);
  emit_open_tab(app, "pets");
  std::thread([&app, paths = std::move(paths)]() mutable { run_import_worker(app, std::move(paths)); }).detach();
}

void run_import_worker(shell::App& app, std::vector<std::filesystem::path> paths) {
  // The pet library does not read pet files yet, so every path is reported back unimported.
  ImportReport report;
  for (const auto& p : paths)
    report.errors.emplace_back(lossy_utf8(p.string()), "Tumbleden can't import pets in this version yet.");
  if (auto state = app.try_state<AppState>()) state->pending_imports.lock()->push_back(write_import_report(report));
  app.emit_to("manager", "import-pending", "null");
}

// No starter pets ship with this version; the lock still keeps a later import from overlapping.
void import_starters_first_run(shell::App& app, bool) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  std::lock_guard lock(state->starters_lock);
}

}  // namespace tumbleden::library
