/*
 * Carries the program's messages to its pages and to the desktop. Payloads are serialised to
 * compact JSON text first and then handed to the app, either for one window or for all of them. A
 * warning takes one of two routes, chosen by whether the manager window is visible: an event to
 * that window, or a desktop notification. Both notification overloads end in the same request to
 * the app.
 */
#include "pages/events.hpp"

#include "base/log.hpp"
#include "shell/app.hpp"

namespace tumbleden {
using json::Json;

bool is_program_event(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "open-tab",        "library-changed", "trash-changed",     "settings-changed",
      "notices-changed", "warning",         "instances-changed", "run-state-changed",
      "care-changed",    "game-changed",    "buddy-changed",     "habits-changed",
      "notes-changed",   "update-changed",  "import-pending",    "capture-show",
      "error",           "close-requested",
  };
  // The comparison is exact and case-sensitive, so a new program event has to be added to the list
  // above before this function recognises it.
  for (std::string_view n : kNames)
    if (n == name) return true;
  return false;
}

void emit_json(shell::App& app, std::string_view label, std::string_view event, const Json& payload) {
  Result<std::string> text = json::to_compact(payload);
  if (text) app.emit_to(label, event, std::move(text).value());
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
  // The lambda writes to a local by reference, so this must be the blocking call. With no manager
  // window the flag stays false and the desktop route is taken.
  app.run_on_main_sync([&] {
    auto w = app.window("manager");
    visible = w && w->is_visible();
  });
  if (visible) {
    // The text is moved away only on this path, which returns at once; the notification below
    // still finds it whole.
    emit_json(app, "manager", tone == Tone::Error ? "error" : "warning", Json(std::move(text)));
    return;
  }
  Result<void> shown = show_desktop_notification(app, "Tumbleden", text);
  // Nothing is returned to the caller, so the log is the only trace of a refused notification.
  if (!shown) log::error(kEventsTarget, "could not show a notification: {}", shown.error());
}

Result<void> show_desktop_notification(shell::App& app, std::string_view title, std::string_view body) {
  return show_desktop_notification(app, title, body, nullptr);
}

Result<void> show_desktop_notification(shell::App& app, std::string_view title, std::string_view body,
                                       std::function<void(Result<std::uint32_t>)> answered) {
  return app.show_notification(
      shell::Notification{std::string(title), std::string(body), "message-new-instant", std::move(answered)});
}

}  // namespace tumbleden
