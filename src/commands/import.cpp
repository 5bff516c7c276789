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

AnswerLater import_dialog(const CommandContext& ctx, bool folder) {
  shell::Reply reply = ctx.reply;
  auto dialogs = ctx.app.try_state<shell::Dialogs>();
  if (!dialogs) {
    reply.err(Json("Tumbleden can't show the import dialog here."));
    return {};
  }
  shell::OpenDialogOptions options;
  options.title = "Import pets";
  options.mode = folder ? shell::OpenMode::Folder : shell::OpenMode::Files;
  if (!folder)
    options.filters.push_back(
        {"Pets (zip, pet.json, spritesheet, GIF)", {"*.zip", "*.json", "*.webp", "*.png", "*.gif"}});
  shell::App& app = ctx.app;
  dialogs->open(std::move(options), [&app, reply](std::vector<std::string> chosen) {
    std::vector<fs::path> paths;
    for (std::string& p : chosen)
      if (!p.empty() && p.front() == '/') paths.emplace_back(std::move(p));
    app.spawn_blocking([&app, reply, paths = std::move(paths)] {
      try {
        reply.ok(library::write_import_report(library::import_pets(app, paths, library::ImportPolicy::Ask)));
      } catch (const std::exception& e) {
        reply.err(Json(e.what()));
      }
    });
  });
  return {};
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
