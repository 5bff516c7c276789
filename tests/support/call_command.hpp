#pragma once
// Calls one command of the program's table as a page in the given window would.
#include <memory>
#include <string>
#include <string_view>

#include "app/dispatch.hpp"
#include "app/state.hpp"
#include "shell/app.hpp"

namespace tumbleden::testing {

// "ok <json>" or "err <json>"; "" when the call was not answered.
inline std::string call_command(shell::App& app, const std::shared_ptr<AppState>& state, std::string_view name,
                                std::string_view args_json, std::string window) {
  auto text = std::make_shared<std::string>();
  for (const Command& command : command_table()) {
    if (command.name != name) continue;
    shell::Invoke call;
    call.command = std::string(name);
    call.args = json::Json::parse(args_json);
    call.window = std::move(window);
    call.reply = shell::Reply([text](bool ok, std::string v) { *text = (ok ? "ok " : "err ") + v; });
    run_command(command, app, state, call);
    return *text;
  }
  return "no such command";
}

}  // namespace tumbleden::testing
