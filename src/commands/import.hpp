#pragma once
// The manager page's ways into the library: dropped paths, the import dialog and the starter pets.
#include <string>
#include <vector>

#include "pages/command.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "library/import.hpp"

namespace tumbleden::commands {

// import_paths {paths, policy}: the report of importing them, once the imports before them are done.
void import_paths(const CommandContext& ctx, Later later, std::vector<std::string> paths,
                  library::ImportPolicy policy);

// import_dialog {folder}: asks on the main thread, then imports what was chosen in the import line
// and answers with the report; no pool thread waits while the dialog is open.
void import_dialog(const CommandContext& ctx, Later later, bool folder);

// add_starters: the report of importing the starter pets not in the library yet, in the import line.
void add_starters(const CommandContext& ctx, Later later);

}  // namespace tumbleden::commands
