// The updater's running side: where updates come from, the check schedule and the install at exit.
#include <sys/utsname.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "base/encoding.hpp"
#include "base/environment.hpp"
#include "base/clock.hpp"
#include "base/http_client.hpp"
#include "base/persist.hpp"
#include "base/threads.hpp"
#include "base/log.hpp"
#include "base/version.hpp"
#include "pages/events.hpp"
#include "shell/paths.hpp"
#include "app/setup.hpp"
#include "app/state.hpp"
#include "desktop/tray.hpp"
#include "shell/app.hpp"
#include "updates/package_install.hpp"
#include "updates/update_check.hpp"
#include "updates/usage.hpp"

namespace tumbleden {
namespace {

constexpr std::string_view kUpdateLog = "tumbleden_lib::update";

// A failed uname still gives a usable word, so the platform keys are built either way: "x86_64"
// leads to "linux-x86_64", a failure to "linux-unknown".
std::string machine_name() {
  utsname u{};
  return uname(&u) == 0 ? std::string(u.machine) : std::string("unknown");
}

// A missing home folder comes back as an error value, for the update pass to deal with when it
// calls this hook.
Result<std::filesystem::path> update_download_dir() {
  std::optional<std::filesystem::path> base = shell::cache_base_dir();
  if (!base) return make_error("could not find the cache folder (no home folder)");
  return *base / kIdentifier / "update";
}

// Runs on the thread that start_update_check spawned, with busy already set by it. This function
// has to clear busy at its end, or later checks would be turned away.
void run_update_check(shell::App& app, const std::shared_ptr<Updates>& updates) {
  Result<UpdaterKey, UpdaterError> key = app_updater_key();
  // Stays null when the key cannot be read. The pass is still run then, with the key's error in
  // place of an updater, so the failure ends in a state like other outcomes.
  std::unique_ptr<Updater> updater;
  if (key) {
    // A kVersion that does not parse is replaced by a default SemVer, so the check goes on instead
    // of stopping here.
    updater = make_updater(make_http_client(updater_http_config(app_http_config())),
                           UpdaterConfig{TUMBLEDEN_UPDATE_FEED, *key, parse_semver(kVersion).value_or(SemVer{}),
                                         platform_keys(machine_name(), package_type_name(app_package_type()))});
  }
  UpdateCheckHooks hooks;
  hooks.set_state = [&app](const UpdateState& s) { set_update_state(app, s); };
  hooks.track = [&app](std::string_view v, std::string_view status, std::optional<std::string_view> reason) {
    usage::track_app_update(app, v, status, reason);
  };
  hooks.download_dir = update_download_dir;
  hooks.write_file = write_update_package;
  UpdateCheckOutcome out = run_update_pass(updater.get(), key ? UpdaterError{} : key.error(), hooks);

  // The schedule reads last_check, so a pass that does not count leaves the earlier time standing.
  if (out.counts) updates->last_check.store(now_unix_seconds());
  // Stored before the new state is published, so whoever reacts to that state by calling
  // install_update_now finds the package in its slot.
  if (out.staged) {
    log::info(kUpdateLog, "update {} downloaded", out.staged->version);
    *updates->staged.lock() =
        StagedUpdate{out.staged->version, out.staged->file, out.staged->sha256, out.staged->notes};
  }
  // Cleared before the event goes out: a check requested in answer to it would otherwise be
  // refused as busy.
  updates->busy.store(false);
  set_update_state(app, std::move(out.state));
  rebuild_tray_menu(app);
}

// Without AppState the answer is no, so nothing is installed unasked while the settings are
// unavailable. The setting is read afresh on each call, so a change takes effect without a
// restart.
bool auto_update_on(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return false;
  return state->settings.lock()->auto_update;
}

}  // namespace

// Worked out once and kept for the process. A name here means that the store delivers updates, and
// start_update_check then does nothing.
std::optional<std::string> update_store_name() {
  static const std::optional<std::string> store = []() -> std::optional<std::string> {
    switch (sandbox_kind()) {
      case Sandbox::Flatpak:
        return "Flathub";
      case Sandbox::Snap:
        return "the Snap Store";
      case Sandbox::None:
        return std::nullopt;
    }
    return std::nullopt;
  }();
  return store;
}

void set_update_state(shell::App& app, UpdateState state) {
  auto updates = app.try_state<Updates>();
  if (!updates) return;
  // Serialized before the move below empties state. The lock is held just for the assignment, so
  // listeners of the event can read the state without waiting on this call.
  const json::Json payload = serialize_update_state(state);
  *updates->state.lock() = std::move(state);
  emit_json(app, "manager", "update-changed", payload);
}

// Returns silently when a store handles updates, a package is already waiting or a check or
// install is running. The thread shares ownership of Updates but has a bare reference to app,
// which must outlive it.
void start_update_check(shell::App& app) {
  auto updates = app.try_state<Updates>();
  if (!updates || update_store_name()) return;
  if (updates->staged.lock()->has_value()) return;
  // Test and set in one step: of two simultaneous callers one gets false and goes on, the other
  // gets true and leaves.
  if (updates->busy.exchange(true)) return;
  // A check may wait minutes on a download, so it has a thread of its own, never the shared pool.
  Result<void> started = try_spawn_detached(std::size_t{2} << 20, [&app, updates] { run_update_check(app, updates); });
  if (!started) {
    log::warn(kUpdateLog, "could not start the update check: {}", started.error());
    // The thread that would have cleared busy does not exist, so it is cleared here.
    updates->busy.store(false);
  }
}

// Sleeps on the calling thread and then parks it, so give it a thread with no other work. The
// hooks look the state up at each call instead of holding on to it.
void schedule_update_checks(shell::App& app) {
  UpdateSchedule schedule;
  schedule.now = [] { return now_unix_seconds(); };
  schedule.last_check = [&app] {
    auto updates = app.try_state<Updates>();
    return updates ? updates->last_check.load() : std::uint64_t{0};
  };
  schedule.auto_update = [&app] { return auto_update_on(app); };
  schedule.start = [&app] { start_update_check(app); };
  schedule.sleep = [](std::chrono::seconds s) {
    std::this_thread::sleep_for(s);
    return true;
  };
  run_update_schedule(schedule);
  park_forever();
}

// Leaves the staged slot and busy to its callers. Failed keeps the file so the install can be
// tried again; Discarded and Installed try to delete it.
InstallOutcome install_staged_update(shell::App& app, const StagedUpdate& staged) {
  using Kind = InstallOutcome::Kind;
  usage::track_app_update(app, staged.version, "install_started", std::nullopt);
  // Read into memory once: the hash check and the installer get these same bytes, so a later
  // change of the file on disk cannot reach the installation.
  Result<std::string> bytes = read_package_file(staged.file);
  if (!bytes) {
    usage::track_app_update(app, staged.version, "install_failed", "disk");
    return {Kind::Failed, fmt::format("Tumbleden couldn't read the update: {}", bytes.error())};
  }
  // A SHA-256 is 32 bytes, so 64 hex digits. An empty or shortened hash is refused before the
  // comparison.
  if (staged.sha256.size() != 64 || sha256_hex(*bytes) != staged.sha256) {
    log::error(kUpdateLog, "update {}: the downloaded file changed after it was verified; deleted", staged.version);
    usage::track_app_update(app, staged.version, "install_failed", "tampered");
    std::error_code ignored;
    std::filesystem::remove(staged.file, ignored);
    return {Kind::Discarded,
            "The downloaded update changed after it was checked, so it wasn't used. Tumbleden will download it again."};
  }
  std::shared_ptr<PackageInstaller> installer;
  // A registered choice takes precedence over the installer for the package type; a choice holding
  // null falls through to the default below.
  if (auto choice = app.try_state<UpdateInstallerChoice>()) installer = choice->installer;
  if (!installer) installer = make_package_installer(app_package_type());
  Result<void, UpdaterError> installed = installer->install(staged.version, *bytes, staged.sha256);
  if (!installed) {
    usage::track_app_update(app, staged.version, "install_failed", update_error_reason(installed.error()));
    return {Kind::Failed, describe_update_error(installed.error())};
  }
  log::info(kUpdateLog, "installed update {}", staged.version);
  std::error_code ignored;
  std::filesystem::remove(staged.file, ignored);
  return {Kind::Installed, ""};
}

void set_news_reopen(shell::App& app, bool on) {
  auto updates = app.try_state<Updates>();
  auto state = app.try_state<AppState>();
  if (!updates || !state) return;
  // Written while the book is held, so two calls cannot write their books out of order.
  auto book = updates->book.lock();
  book->set_reopen(on);
  write_update_file(state->paths.update, *book);
}

// Gives nothing on success and otherwise the sentence to show.
std::optional<std::string> install_update_now(shell::App& app) {
  using Kind = InstallOutcome::Kind;
  auto updates = app.try_state<Updates>();
  std::optional<StagedUpdate> staged;
  // Taking the package out under the lock lets one call have it; a second call finds the slot
  // empty and leaves.
  if (updates) staged = std::exchange(*updates->staged.lock(), std::nullopt);
  if (!staged) return "No update is waiting.";
  // With the slot empty, busy is what keeps start_update_check from downloading during the
  // install.
  updates->busy.store(true);
  set_update_state(app, UpdateState{UpdateState::Kind::Installing, staged->version});
  // Written before the install because a successful one goes straight to the restart. Both failure
  // paths take it back.
  set_news_reopen(app, true);
  persist::flush_all_state(app);
  InstallOutcome out = install_staged_update(app, *staged);
  switch (out.kind) {
    case Kind::Installed:
      // busy stays set on this path, so no check begins while the program is being replaced.
      app.restart(installed_program_path(app_package_type()));
      return std::nullopt;
    // The package was rejected, so the slot stays empty and the next check can download it again.
    case Kind::Discarded:
      set_news_reopen(app, false);
      updates->busy.store(false);
      set_update_state(app, UpdateState{.kind = UpdateState::Kind::Failed, .error = out.sentence});
      rebuild_tray_menu(app);
      return out.sentence;
    case Kind::Failed:
      break;
  }
  set_news_reopen(app, false);
  // Built while staged still holds its values; the next statement moves them back into the slot.
  // Only then is busy cleared, so a check started afterwards sees the package waiting.
  UpdateState ready{.kind = UpdateState::Kind::Ready, .version = staged->version, .notes = staged->notes};
  *updates->staged.lock() = std::move(staged);
  updates->busy.store(false);
  set_update_state(app, std::move(ready));
  return out.sentence;
}

void install_update_at_exit(shell::App& app, PackageType type) {
  // A package manager's installation is updated only with the administrator's consent, never on the way out.
  if (type == PackageType::Deb || type == PackageType::Rpm) return;
  auto updates = app.try_state<Updates>();
  if (!updates || !auto_update_on(app)) return;
  // Not put back if the install fails, since the process is leaving. The outcome goes to the log
  // alone, with no state event.
  std::optional<StagedUpdate> staged = std::exchange(*updates->staged.lock(), std::nullopt);
  if (!staged) return;
  InstallOutcome out = install_staged_update(app, *staged);
  if (out.kind == InstallOutcome::Kind::Installed)
    log::info(kUpdateLog, "installed update {} on the way out", staged->version);
  else
    log::error(kUpdateLog, "could not install update {} on the way out: {}", staged->version, out.sentence);
}

void start_usage_events(shell::App& app, int launch_kind) {
  // Quick and in call order, so a switch flipped many times ends as it was left.
  auto client = app.try_state<usage::UsageClient>();
  auto state = app.try_state<AppState>();
  if (!client || !state) return;
  std::optional<std::pair<std::string, std::string>> service = usage::usage_service();
  if (!service) return;
  usage::ClientConfig config;
  config.endpoint = std::move(service->first);
  config.product_key = std::move(service->second);
  // Kept in 8 bits: 1 stays 1, while 256 would become 0.
  config.start_reason = static_cast<std::uint8_t>(launch_kind);
  config.app_version = kVersion;
  config.state_file = state->paths.update.parent_path() / "usage.json";
  config.http = app_http_config();
  client->start(std::move(config));
}

// Stopping a running session also deletes its state file, so a later start reports under a new
// install id. With no session running, the file is left as it is.
void disable_usage_events(shell::App& app) {
  if (auto client = app.try_state<usage::UsageClient>()) client->disable();
}

}  // namespace tumbleden
