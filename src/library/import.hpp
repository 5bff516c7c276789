#pragma once
// Importing pets: paths dropped on the manager, chosen in the dialog, named at launch, or the
// starter pets become library folders, each written in a hidden staging folder and moved into place
// in one rename. One run gives one report.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/args.hpp"
#include "base/json.hpp"
#include "library/convert.hpp"
#include "library/library.hpp"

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

inline constexpr std::string_view kImportTarget = "tumbleden_lib::commands::import";

// What an import does with a pet whose folder name is taken.
enum class ImportPolicy { Ask, Replace, KeepBoth };
// Exactly "ask", "replace" or "keepboth".
std::optional<ImportPolicy> parse_import_policy(std::string_view text);
// The policy as a command argument.
Result<ImportPolicy> read_arg(const json::Json& value, ArgTag<ImportPolicy>);

struct ImportError {
  std::string path;  // the path examined, invalid UTF-8 replaced; empty when it belongs to none
  std::string message;
};

struct ImportConflict {
  std::string path;  // path_token of the file: the page shows its name and sends it back
  std::string id;
  std::string display_name;
  std::string existing_name;
  std::optional<std::string> existing_thumb_url;
  PetSource existing_source = PetSource::Library;
};

struct ImportReport {
  std::vector<std::string> imported;  // keys, in the order placed
  std::vector<ImportError> errors;
  std::vector<ImportConflict> conflicts;
};
// {imported, errors, conflicts}, every field present.
json::Json write_import_report(const ImportReport& report);

// A library pet that a replacing import moved into the trash folder under `trash_id`.
struct ReplacedPet {
  std::string trash_id;  // 32 lower-case hex digits
  std::string folder;
  std::string name;
};

// What placing one pet came to.
struct AddOutcome {
  enum class Kind { Imported, Replaced, Conflict };
  Kind kind = Kind::Imported;
  std::string key;                      // imported, replaced
  std::optional<ReplacedPet> replaced;  // replaced
  // A folder placed (and perhaps a pet moved aside) that then would not load: the error to report.
  std::optional<LibraryError> load_error;
  std::string id, display_name;          // conflict
  std::optional<LibraryEntry> existing;  // conflict: the pet that holds the name, if one is loaded
};

// The library lock is held by the caller for the whole call.
LibResult<AddOutcome> add_pet_to_library(PetLibrary& library, const PreparedPet& pet, ImportPolicy policy);
// The same with the lock taken only to choose the name and to move the pet into place: the pet is
// written and analysed in its staging folder while readers go on.
LibResult<AddOutcome> add_pet_to_library(Guarded<PetLibrary>& library, const PreparedPet& pet, ImportPolicy policy);

// Moves a folder, across file systems by copying it whole and then deleting the original.
LibResult<void> move_folder(const std::filesystem::path& from, const std::filesystem::path& to);

// Tests only: called once a replacing import has swapped the new pet in, before the old one leaves.
extern std::function<void()> replace_step_hook;

// A path as pages carry it: itself when it is UTF-8, else a "file://" URI of its bytes, so that a
// name in another encoding comes back as it was.
std::string path_token(std::string_view path_bytes);
// The path bytes of a token: a "file://" URI (with no host or "localhost") decoded, anything else as
// it is.
std::string path_from_token(std::string_view token);

// A dropped folder that is no pet folder is opened one level deep: its pet folders, else its images.
std::vector<std::filesystem::path> expand_import_path(const std::filesystem::path& path);

// What lies at the path, prepared for the library; the path itself is never followed as a link.
LibResult<PreparedPet> prepare_import_path(const std::filesystem::path& path);

// Puts one placement into the report: a conflict, an error, or the key (after the pet's windows were
// told to reload); hands a moved-aside pet to the trash. True when the trash changed.
bool settle_outcome(shell::App& app, ImportReport& report, const std::filesystem::path& source,
                    const AddOutcome& outcome);

// Runs imports one after another on one blocking task at a time: a large animation holds its whole
// sheet while it is converted, and several side by side would hold one each.
void queue_import(shell::App& app, std::function<void()> job);

// Blocks on files, decoding and analysis: worker threads only.
ImportReport import_pets(shell::App& app, const std::vector<std::filesystem::path>& paths, ImportPolicy policy);

// The display name the folder's pet.json gives, else its last component as text.
std::string pet_folder_display_name(const std::filesystem::path& folder);

// Drops paths that no longer exist; brings the manager up and imports the rest in the background.
void import_launch_paths(shell::App& app, std::vector<std::filesystem::path> paths);

// The background import: leaves its report in the pending imports and tells the manager.
void run_import_worker(shell::App& app, std::vector<std::filesystem::path> paths);

// ---- starter pets ----------------------------------------------------------------------------------

// The starters that come with the program and are not in the library yet, imported with keepboth.
// Never fails as a whole: problems are the report's errors, with empty paths.
ImportReport import_starters(shell::App& app);

// A first run's starter pets; brings the first one imported out when bring_out is set.
void import_starters_first_run(shell::App& app, bool bring_out);

}  // namespace tumbleden::library
