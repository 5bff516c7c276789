#pragma once
// What the display tests of pets share: commands called as the manager page calls them.
#include <gtk/gtk.h>

#include <string>

#include <fmt/format.h>

#include "base/json.hpp"
#include "gui/gui_support.hpp"
#include "shell/app.hpp"

namespace tumbleden::testing {

// What the manager page gets back from a command: "ok <json>" or "err <json>".
inline std::string call_from_page(shell::Window& page, const std::string& command, const json::Json& args) {
  json::Json reply = run_js(page, fmt::format(R"(
    const text = await window.webkit.messageHandlers.tumbleden.postMessage({{cmd: {}, json: {}}});
    return JSON.parse(text);)",
                                              json::Json(command).dump(), json::Json(args.dump()).dump()));
  if (reply.is_object() && reply.contains("ok")) return "ok " + reply["ok"].dump();
  if (reply.is_object() && reply.contains("err")) return "err " + reply["err"].dump();
  return "no answer: " + reply.dump();
}

}  // namespace tumbleden::testing
