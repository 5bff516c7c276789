#pragma once
// The manager page's own commands.
#include "json.hpp"

namespace tumbleden {
namespace shell {
class App;
}
}  // namespace tumbleden

namespace tumbleden::commands {

// Shows and focuses the manager once its page has drawn; never builds it.
json::Json manager_ready(shell::App& app);

}  // namespace tumbleden::commands
