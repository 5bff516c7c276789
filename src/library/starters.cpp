// The starter pets that come with the program, under "resources/starters" in its resource folder.
#include <sys/stat.h>

#include <fmt/format.h>

#include "base/encoding.hpp"
#include "pages/events.hpp"
#include "app/state.hpp"
#include "library/import.hpp"
#include "pets/pets.hpp"
#include "shell/app.hpp"
#include "base/log.hpp"
#include "shell/paths.hpp"

namespace tumbleden::library {
namespace fs = std::filesystem;

namespace {

// Adds the bundled starter pets to the library through the ordinary import. A run finds the
// resource folder, keeps candidates with a regular pet.json, sets aside those whose folder name is
// already taken in the pets folder, and imports the rest into one combined report. The first-run
// entry queues that same run and can then summon the first pet imported.
constexpr std::string_view kMissingStarters =
    "Couldn't find the starter pets that come with Tumbleden. Reinstalling Tumbleden should bring them back.";

}  // namespace

ImportReport import_starters(shell::App& app) {
  ImportReport report;
  auto state = app.try_state<AppState>();
  if (!state) return report;
  // Held until the return, so two runs can't both find a name free and, under KeepBoth, each
  // import the same starter.
  std::lock_guard starters(state->starters_lock);

  Result<fs::path> folder = shell::resolve_resource("resources/starters");
  if (!folder) {
    log::error(kImportTarget, "starter pets: {}", folder.error());
    report.errors.push_back({"", std::string(kMissingStarters)});
    return report;
  }
  std::vector<fs::path> candidates = expand_import_path(*folder);
  std::erase_if(candidates, [](const fs::path& c) {
    struct stat st {};
    return ::stat((c / "pet.json").c_str(), &st) != 0 || !S_ISREG(st.st_mode);
  });
  if (candidates.empty()) {
    log::error(kImportTarget, "starter pets: {}", fmt::format("no pets in {}", lossy_utf8(folder->native())));
    report.errors.push_back({"", std::string(kMissingStarters)});
    return report;
  }

  std::vector<fs::path> kept;
  std::vector<ImportError> noted;
  {
    auto library = state->library.lock();
    for (const fs::path& c : candidates) {
      const std::string name = c.filename().native();
      struct stat st {};
      // Any failed stat counts as a free name, as does a name that isn't valid UTF-8. With "cat"
      // on disk, a loaded "l_cat" skips the starter, while no such entry reports it as unreadable
      // and leaves the folder alone.
      if (name.empty() || lossy_utf8(name) != name || ::stat((library->pets_dir / name).c_str(), &st) != 0) {
        kept.push_back(c);
        continue;
      }
      if (find_pet(*library, "l_" + name)) continue;  // already there
      noted.push_back({"", fmt::format("Couldn't read the {} starter pet already in your pets folder.",
                                       pet_folder_display_name(c))});
    }
  }
  report.errors.insert(report.errors.end(), noted.begin(), noted.end());

  for (const fs::path& c : kept) {
    const std::string label = pet_folder_display_name(c);
    // One candidate a call, so a failure can be reported under this pet's label and the others
    // still get their turn; the detailed message goes only to the log.
    ImportReport one = import_pets(app, {c}, ImportPolicy::KeepBoth);
    report.imported.insert(report.imported.end(), one.imported.begin(), one.imported.end());
    for (const ImportError& e : one.errors) {
      log::error(kImportTarget, "starter pet {}: {}", e.path, e.message);
      report.errors.push_back({"", fmt::format("Couldn't add the {} starter pet.", label)});
    }
    report.conflicts.insert(report.conflicts.end(), one.conflicts.begin(), one.conflicts.end());
  }
  return report;
}

void import_starters_first_run(shell::App& app, bool bring_out) {
  // In the import line, after whatever was dropped before.
  queue_import(app, [&app, bring_out] {
    ImportReport report = import_starters(app);
    for (const ImportError& e : report.errors) {
      log::error("tumbleden_lib", "starter import: {}", e.message);
      push_notice(e.message);
    }
    // Starters that were already there aren't in `imported`, so a repeat run that adds nothing
    // summons nothing.
    if (!bring_out || report.imported.empty()) return;
    const std::string& key = report.imported.front();
    if (Result<std::string> id = pets::summon_pet(app, key); !id)
      log::error("tumbleden_lib", "could not summon {}: {}", key, id.error());
  });
}

}  // namespace tumbleden::library
