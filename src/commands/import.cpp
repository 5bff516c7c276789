/*
 * Brings pets into the library for the manager page: from given paths, from a dialog or from the
 * starter set. Each way ends in a job handed to library::queue_import, and the answer is given
 * through the Later from inside that job, not by a return value. The jobs turn a std::exception
 * into a failed answer.
 */
#include "commands/import.hpp"

#include <exception>

#include "library/import.hpp"
#include "shell/app.hpp"
#include "shell/dialogs.hpp"
#include "base/log.hpp"

namespace tumbleden::commands {
namespace fs = std::filesystem;
using json::Json;

namespace {

// Answers once the import ran in its turn; a failure inside is the call's rejection.
void import_in_line(shell::App& app, Later later, std::vector<fs::path> paths, library::ImportPolicy policy) {
  // The app is captured by reference and must outlive the queued job, while the paths are moved in
  // so that the job owns its list.
  library::queue_import(app, [&app, later, paths = std::move(paths), policy] {
    try {
      later.ok(library::write_import_report(library::import_pets(app, paths, policy)));
    } catch (const std::exception& e) {
      later.fail(e.what());
    }
  });
}

}  // namespace

void import_paths(const CommandContext& ctx, Later later, std::vector<std::string> paths,
                  library::ImportPolicy policy) {
  // Dropped files and conflicts' paths come as tokens: a name that is not UTF-8 as a file URI.
  std::vector<fs::path> list;
  for (const std::string& p : paths) list.emplace_back(library::path_from_token(p));
  import_in_line(ctx.app, std::move(later), std::move(list), policy);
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
  // The callback may run after this function has returned, so it captures the app and a copy of
  // later but not ctx.
  shell::App& app = ctx.app;
  dialogs->open(std::move(options), [&app, later](std::vector<std::string> chosen) {
    std::vector<fs::path> paths;
    // Only absolute paths are kept: "/home/a/pet.zip" passes, and an empty string or one with
    // another first character is dropped. With nothing left the import is still queued, with an
    // empty list.
    for (std::string& p : chosen)
      if (!p.empty() && p.front() == '/') paths.emplace_back(std::move(p));
    import_in_line(app, later, std::move(paths), library::ImportPolicy::Ask);
  });
}

void add_starters(const CommandContext& ctx, Later later) {
  shell::App& app = ctx.app;
  library::queue_import(app, [&app, later] {
    try {
      later.ok(library::write_import_report(library::import_starters(app)));
    } catch (const std::exception& e) {
      // The exception's text goes to the log and the page gets a fixed sentence, unlike
      // import_in_line, which passes the text on.
      log::error(library::kImportTarget, "add_starters: {}", e.what());
      later.fail("Couldn't add the starter pets.");
    }
  });
}

}  // namespace tumbleden::commands
