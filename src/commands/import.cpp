#include "commands/import.hpp"

#include <exception>

#include "library/import.hpp"
#include "shell/app.hpp"
#include "shell/dialogs.hpp"
#include "shell/log.hpp"

namespace tumbleden::commands {
namespace fs = std::filesystem;
using json::Json;

Result<Json> import_paths(const CommandContext& ctx, std::vector<std::string> paths, library::ImportPolicy policy) {
  std::vector<fs::path> list(paths.begin(), paths.end());
  return library::write_import_report(library::import_pets(ctx.app, list, policy));
}

void import_dialog(const CommandContext& ctx, Later later, bool folder) {
  auto dialogs = ctx.app.try_state<shell::Dialogs>();
  if (!dialogs) return later.fail("Tumbleden can't show the import dialog here.");
  shell::OpenDialogOptions options;
  options.title = "Import pets";
  options.mode = folder ? shell::OpenMode::Folder : shell::OpenMode::Files;
  if (!folder)
    options.filters.push_back(
        {"Pets (zip, pet.json, spritesheet, GIF)", {"*.zip", "*.json", "*.webp", "*.png", "*.gif"}});
  // Over the window that asked, modal for it.
  options.parent = ctx.app.window(ctx.window);
  shell::App& app = ctx.app;
  dialogs->open(std::move(options), [&app, later](std::vector<std::string> chosen) {
    std::vector<fs::path> paths;
    for (std::string& p : chosen)
      if (!p.empty() && p.front() == '/') paths.emplace_back(std::move(p));
    app.spawn_blocking([&app, later, paths = std::move(paths)] {
      try {
        later.ok(library::write_import_report(library::import_pets(app, paths, library::ImportPolicy::Ask)));
      } catch (const std::exception& e) {
        later.fail(e.what());
      }
    });
  });
}

Result<Json> add_starters(const CommandContext& ctx) {
  try {
    return library::write_import_report(library::import_starters(ctx.app));
  } catch (const std::exception& e) {
    shell::log::error(library::kImportTarget, "add_starters: {}", e.what());
    return make_error("Couldn't add the starter pets.");
  }
}

}  // namespace tumbleden::commands
