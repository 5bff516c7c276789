#pragma once
// Change events to the pages, user notices, and direct warnings.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/notices.hpp"
#include "base/result.hpp"

namespace tumbleden {

namespace shell {
class App;
}

inline constexpr std::string_view kEventsTarget = "tumbleden_lib::events";

// Whether the program sends events of this name; pages may not send them.
bool is_program_event(std::string_view name);

// Serialises the payload compactly and sends it to one window label; failures are dropped quietly.
void emit_json(shell::App& app, std::string_view label, std::string_view event, const json::Json& payload);

void emit_open_tab(shell::App& app, std::string tab);
void emit_library_changed(shell::App& app);
void emit_trash_changed(shell::App& app);
// Saves settings.json from the current settings and sends them as "settings-changed".
void save_and_broadcast_settings(shell::App& app);

Result<void> emit_notices_changed(shell::App& app, std::vector<std::string> list);

enum class Tone { Plain, Error };
// A one-off warning: a toast in the manager window when it shows ("warning", or "error" for an
// error), else a desktop notification.
void notify_user(shell::App& app, std::string text, Tone tone = Tone::Plain);
Result<void> show_desktop_notification(shell::App& app, std::string_view title, std::string_view body);


}  // namespace tumbleden
