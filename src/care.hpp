#pragma once
// Pet care needs, kept in care.json.
#include <string_view>

#include "kept_record.hpp"

namespace tumbleden {

namespace shell {
class App;
}

// Pet key → needs, and "savedAt" (Unix seconds of the last save).
struct CareBook : KeptRecord {};

Result<CareBook> parse_care_file(std::string_view bytes);

// Stamps the save time, hands care.json to the saver and clears the changed mark.
void save_care_file(shell::App& app);

// Whether care changed since its last save.
void mark_care_changed();
bool care_has_unsaved_changes();

}  // namespace tumbleden
