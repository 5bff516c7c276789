#pragma once
// What the program says to its pages and to the user: events, notices and one-off warnings.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/notices.hpp"  // the notices themselves, which emit_notices_changed sends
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

Result<void> emit_notices_changed(shell::App& app, std::vector<std::string> list);

enum class Tone { Plain, Error };
// A one-off warning: a toast in the manager window when it shows ("warning", or "error" for an
// error), else a desktop notification.
void notify_user(shell::App& app, std::string text, Tone tone = Tone::Plain);
Result<void> show_desktop_notification(shell::App& app, std::string_view title, std::string_view body);
// The same, with a callback that hears the service's answer (the id, or why it refused) later.
Result<void> show_desktop_notification(shell::App& app, std::string_view title, std::string_view body,
                                       std::function<void(Result<std::uint32_t>)> answered);

}  // namespace tumbleden
