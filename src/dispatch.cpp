/*
 * Looks up a page command by name in a fixed table and runs its handler, which answers through the
 * call's reply.
 */
#include "dispatch.hpp"

#include <functional>
#include <map>
#include <string_view>

#include "commands/manager.hpp"
#include "shell/app.hpp"

namespace tumbleden {
namespace {

using Handler = std::function<void(shell::App&, shell::Invoke&)>;

const std::map<std::string_view, Handler>& table() {
  // Built once, on first use. The keys are views of string literals, which live as long as the
  // program.
  static const std::map<std::string_view, Handler> commands = {
      {"manager_ready", [](shell::App& app, shell::Invoke& call) { call.reply.ok(commands::manager_ready(app)); }},
  };
  return commands;
}

}  // namespace

bool dispatch_command(shell::App& app, shell::Invoke& call) {
  auto it = table().find(call.command);
  if (it == table().end()) return false;
  it->second(app, call);
  return true;
}

}  // namespace tumbleden
