#pragma once
// From the files on disk to the running program: setup loads and repairs every state file and
// builds the application state; the live start brings the program up once.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/guarded.hpp"
#include "base/result.hpp"
#include "updates/package_install.hpp"
#include "updates/update.hpp"

namespace tumbleden {

namespace shell {
class App;
}
namespace sysmon {
struct SysmonThreadHooks;
}

// The updater's record, beside the application state.
// A downloaded update, checked and waiting to be installed.
struct StagedUpdate {
  std::string version;
  std::filesystem::path file;
  std::string sha256;  // taken when it was checked
  std::optional<std::string> notes;
};

struct Updates {
  Guarded<std::optional<std::string>> news;  // the version whose news is still to be shown
  Guarded<UpdateState> state;
  Guarded<Book> book;
  Guarded<std::optional<StagedUpdate>> staged;
  std::atomic<bool> busy{false};
  std::atomic<std::uint64_t> last_check{0};  // Unix seconds: when the last check that counted ended
  std::atomic<bool> reopen{false};  // update.json asked the next start to show the manager
};

// The updater's record as a launch finds it: update.json loaded with recovery, the news it leaves
// to show, and the file rewritten when that changed it.
std::shared_ptr<Updates> prepare_update_news(const std::filesystem::path& update_file, bool first_run);

// The store that updates this installation ("Flathub", "the Snap Store"); none when it updates itself.
std::optional<std::string> update_store_name();

// The update-check thread: waits a minute, then looks every half hour and checks when the last check
// that counted is six hours old and the settings allow it.
[[noreturn]] void schedule_update_checks(shell::App& app);
// Starts a check on a thread of its own unless a store updates this installation, a package is staged
// or a check or install runs. Returns at once.
void start_update_check(shell::App& app);
// Stores the state and tells the manager ("update-changed") once the lock is released.
void set_update_state(shell::App& app, UpdateState state);

// What became of a staged update: installed; failed (the package may be tried again); discarded
// (the package is gone). The sentence is the user's.
struct InstallOutcome {
  enum class Kind { Installed, Failed, Discarded };
  Kind kind = Kind::Failed;
  std::string sentence;
};

// The component that installs packages, when something other than the build's own is wanted (tests).
struct UpdateInstallerChoice {
  std::shared_ptr<PackageInstaller> installer;
};

// Installs a staged update after checking that the file is still the one that was checked, with the
// component of this build's package type (or the one a test put beside the application state).
// Leaves `Updates` alone: its callers take the package out first.
InstallOutcome install_staged_update(shell::App& app, const StagedUpdate& staged);

// "Restart to Update": writes what is due, installs the staged update and restarts into the new
// version (none answered then). Otherwise the sentence: "No update is waiting." or the install's.
std::optional<std::string> install_update_now(shell::App& app);

// The install at exit: only outside Debian and RPM packages, with "Update automatically" on and a
// package staged; the outcome is only logged.
void install_update_at_exit(shell::App& app, PackageType type);

// Sets update.json's "reopen" and writes it.
void set_news_reopen(shell::App& app, bool on);

// What the thread "sysmon" reads of the application, and its line's way to the tray.
sysmon::SysmonThreadHooks sysmon_thread_hooks(shell::App& app);

// Starts the usage-event client: 0 on a first run, 1 on other launches, 2 when switched on later.
void start_usage_events(shell::App& app, int launch_kind);
// Tells the usage-event client to stop sending; a task of its own.
void disable_usage_events(shell::App& app);

// Registers with the state-file writer what the exit flush writes: the pets out, then care and
// Quest when they have unsaved changes. Setup calls it.
void register_exit_flushes();
// Wires the trash purge into the care tick.
void register_care_hooks();

// The setup hook: fails only when a folder cannot be found, before anything is read.
Result<void> setup_app(shell::App& app, const std::vector<std::string>& args);

// Once per process, after setup has set the launch flags.
void start_live_app(shell::App& app);

}  // namespace tumbleden
