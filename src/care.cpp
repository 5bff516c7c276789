/*
 * Saves the care book and tracks whether it has changed since. Marking a change raises a pending
 * flag and a save lowers it; both go through one shared SaveMark, guarded by its own mutex.
 */
#include "care.hpp"

#include <chrono>
#include <mutex>

#include "clock.hpp"
#include "persist.hpp"
#include "shell/app.hpp"
#include "state.hpp"

namespace tumbleden {
namespace {

persist::SaveMark& care_save_mark() {
  static persist::SaveMark m;
  return m;
}

}  // namespace

Result<CareBook> parse_care_file(std::string_view bytes) { return parse_kept_record<CareBook>(bytes, "CareBook"); }

void save_care_file(shell::App& app) {
  auto state = app.try_state<AppState>();
  // With no AppState there is nothing to save, and the pending mark stays as it was.
  if (!state) return;
  {
    auto care = state->care.lock();
    care->fields["savedAt"] = now_unix_seconds();
    persist::save_state_file(state->paths.care, care->fields, persist::reads_back_with(parse_care_file));
  }
  persist::SaveMark& m = care_save_mark();
  std::lock_guard lock(m.mu);
  m.last_save = clock().mono();
  m.pending = false;
}

void mark_care_changed() {
  persist::SaveMark& m = care_save_mark();
  std::lock_guard lock(m.mu);
  m.pending = true;
}

bool care_has_unsaved_changes() {
  persist::SaveMark& m = care_save_mark();
  std::lock_guard lock(m.mu);
  return m.pending;
}

}  // namespace tumbleden
