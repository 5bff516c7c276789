/*
 * Builds the manager window's change events from the shared state at the moment of sending. A
 * library or settings change also rebuilds the tray menu.
 */
#include "app/events.hpp"

#include <mutex>

#include "base/encoding.hpp"
#include "app/state.hpp"
#include "desktop/tray.hpp"
#include "library/library.hpp"
#include "settings/settings.hpp"
#include "shell/app.hpp"
#include "base/log.hpp"
#include "trash/trash.hpp"

namespace tumbleden {
using json::Json;


void emit_open_tab(shell::App& app, std::string tab) {
  // The tab is stored before the event goes out; the copy must also come first because the next
  // line moves the string away.
  if (auto state = app.try_state<AppState>()) *state->pending_tab.lock() = tab;
  emit_json(app, "manager", "open-tab", Json(std::move(tab)));
}

void emit_library_changed(shell::App& app) {
  if (auto state = app.try_state<AppState>()) {
    Json list = Json::array();
    {
      auto lib = state->library.lock();
      for (const auto& e : library::list_library_sorted(*lib)) list.push_back(library::write_library_entry(e));
    }
    emit_json(app, "manager", "library-changed", list);
  }
  rebuild_tray_menu(app);
}

void emit_trash_changed(shell::App& app) {
  emit_json(app, "manager", "trash-changed", encode_trash_list(list_trash(app)));
}

void save_and_broadcast_settings(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  // The file and the event are both written from this one copy, so they carry the same settings
  // even if another change comes in between.
  Settings copy = state->settings.copy();
  write_settings_file(state->paths.settings, copy);
  app.emit_to("manager", "settings-changed", serialize_settings(copy));
  rebuild_tray_menu(app);
}



}  // namespace tumbleden
