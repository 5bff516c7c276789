#include "app/events.hpp"

#include <mutex>

#include "base/encoding.hpp"
#include "app/state.hpp"
#include "desktop/tray.hpp"
#include "library/library.hpp"
#include "settings/settings.hpp"
#include "shell/app.hpp"
#include "shell/log.hpp"
#include "trash/trash.hpp"

namespace tumbleden {
using json::Json;

bool is_program_event(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "open-tab",        "library-changed", "trash-changed",     "settings-changed",
      "notices-changed", "warning",         "instances-changed", "run-state-changed",
      "care-changed",    "game-changed",    "buddy-changed",     "habits-changed",
      "notes-changed",   "update-changed",  "import-pending",    "capture-show",
      "error",
  };
  for (std::string_view n : kNames)
    if (n == name) return true;
  return false;
}

void emit_json(shell::App& app, std::string_view label, std::string_view event, const Json& payload) {
  Result<std::string> text = json::to_compact(payload);
  if (text) app.emit_to(label, event, std::move(text).value());
}

void emit_open_tab(shell::App& app, std::string tab) {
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
  Settings copy = state->settings.copy();
  write_settings_file(state->paths.settings, copy);
  app.emit_to("manager", "settings-changed", serialize_settings(copy));
  rebuild_tray_menu(app);
}

namespace {

struct Notices {
  std::mutex mu;
  std::vector<std::string> list;
  std::once_flag hook_once;
  NoticesHook hook;  // written once, before any reader can see hook_set
  std::atomic<bool> hook_set{false};
};

Notices& notices() {
  static Notices* n = new Notices();
  return *n;
}

}  // namespace

void push_notice(std::string text) {
  Notices& n = notices();
  std::vector<std::string> copy;
  {
    std::lock_guard lock(n.mu);
    for (const auto& t : n.list)
      if (t == text) return;
    n.list.push_back(std::move(text));
    copy = n.list;
  }
  if (n.hook_set.load(std::memory_order_acquire)) n.hook(std::move(copy));
}

std::vector<std::string> pending_notices() {
  Notices& n = notices();
  std::lock_guard lock(n.mu);
  return n.list;
}

void dismiss_notices() {
  Notices& n = notices();
  std::lock_guard lock(n.mu);
  n.list.clear();
}

void set_notices_hook(NoticesHook hook) {
  Notices& n = notices();
  std::call_once(n.hook_once, [&] {
    n.hook = std::move(hook);
    n.hook_set.store(true, std::memory_order_release);
  });
}

Result<void> emit_notices_changed(shell::App& app, std::vector<std::string> list) {
  Result<std::string> text = json::to_compact(Json(std::move(list)));
  if (!text) return make_error(text.error());
  app.emit_all("notices-changed", std::move(text).value());
  return {};
}

void notify_user(shell::App& app, std::string text, Tone tone) {
  // A hidden manager has no page showing toasts (it is built hidden until its page has drawn), so
  // the warning would be lost there: only a visible manager gets it.
  bool visible = false;
  app.run_on_main_sync([&] {
    auto w = app.window("manager");
    visible = w && w->is_visible();
  });
  if (visible) {
    emit_json(app, "manager", tone == Tone::Error ? "error" : "warning", Json(std::move(text)));
    return;
  }
  Result<void> shown = show_desktop_notification(app, "Tumbleden", text);
  if (!shown) shell::log::error(kEventsTarget, "could not show a notification: {}", shown.error());
}

Result<void> show_desktop_notification(shell::App& app, std::string_view title, std::string_view body) {
  return app.show_notification(shell::Notification{std::string(title), std::string(body), "message-new-instant"});
}

std::string file_name_of(const std::filesystem::path& path) {
  std::string s = path.native();
  // Trailing separators and "." components add no name of their own.
  for (;;) {
    if (s.size() > 1 && s.back() == '/') {
      s.pop_back();
    } else if (s.size() >= 2 && s.compare(s.size() - 2, 2, "/.") == 0) {
      s.resize(s.size() - 2);
    } else {
      break;
    }
  }
  auto slash = s.rfind('/');
  std::string last = slash == std::string::npos ? s : s.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return {};
  return lossy_utf8(last);
}

}  // namespace tumbleden
