#include "care.hpp"

#include <chrono>
#include <mutex>

#include "clock.hpp"
#include "persist.hpp"
#include "shell/app.hpp"
#include "state.hpp"

namespace tumbleden {
namespace {

struct CareSaveMark {
  std::mutex mu;
  std::chrono::steady_clock::time_point last_save{};
  bool changed = false;
};

CareSaveMark& care_save_mark() {
  static CareSaveMark m;
  return m;
}

bool is_valid_care_json(std::string_view bytes) { return parse_care_file(bytes).ok(); }

}  // namespace

Result<CareBook> parse_care_file(std::string_view bytes) { return parse_kept_record<CareBook>(bytes, "CareBook"); }

void save_care_file(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  {
    auto care = state->care.lock();
    care->fields["savedAt"] = now_unix_seconds();
    persist::save_state_file(state->paths.care, care->fields, is_valid_care_json);
  }
  CareSaveMark& m = care_save_mark();
  std::lock_guard lock(m.mu);
  m.last_save = clock().mono();
  m.changed = false;
}

void mark_care_changed() {
  CareSaveMark& m = care_save_mark();
  std::lock_guard lock(m.mu);
  m.changed = true;
}

bool care_has_unsaved_changes() {
  CareSaveMark& m = care_save_mark();
  std::lock_guard lock(m.mu);
  return m.changed;
}

}  // namespace tumbleden
