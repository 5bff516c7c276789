#pragma once
// From the files on disk to the running program: setup loads and repairs every state file and
// builds the application state; the live start brings the program up once.
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "guarded.hpp"
#include "result.hpp"
#include "update.hpp"

namespace tumbleden {

namespace shell {
class App;
}

// The updater's record, beside the application state.
struct Updates {
  Guarded<std::optional<std::string>> news;  // the version whose news is still to be shown
  Guarded<Book> book;
  std::atomic<bool> busy{false};
  std::atomic<bool> reopen{false};  // update.json asked the next start to show the manager
};

// The setup hook: fails only when a folder cannot be found, before anything is read.
Result<void> setup_app(shell::App& app, const std::vector<std::string>& args);

// Once per process, after setup has set the launch flags.
void start_live_app(shell::App& app);

}  // namespace tumbleden
