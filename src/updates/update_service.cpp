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
#include "updates/update_check.hpp"
#include "updates/usage.hpp"

namespace tumbleden {
namespace {

constexpr std::string_view kUpdateLog = "tumbleden_lib::update";

std::string machine_name() {
  utsname u{};
  return uname(&u) == 0 ? std::string(u.machine) : std::string("unknown");
}

Result<std::filesystem::path> update_download_dir() {
  std::optional<std::filesystem::path> base = shell::cache_base_dir();
  if (!base) return make_error("could not find the cache folder (no home folder)");
  return *base / kIdentifier / "update";
}

void run_update_check(shell::App& app, const std::shared_ptr<Updates>& updates) {
  Result<UpdaterKey, UpdaterError> key = app_updater_key();
  std::unique_ptr<Updater> updater;
  if (key) {
    // The package type is not recorded yet, so the machine's bare platform key is asked for.
    updater = make_updater(make_http_client(updater_http_config(app_http_config())),
                           UpdaterConfig{TUMBLEDEN_UPDATE_FEED, *key, parse_semver(kVersion).value_or(SemVer{}),
                                         platform_keys(machine_name(), std::nullopt)});
  }
  UpdateCheckHooks hooks;
  hooks.set_state = [&app](const UpdateState& s) { set_update_state(app, s); };
  hooks.track = [&app](std::string_view v, std::string_view status, std::optional<std::string_view> reason) {
    usage::track_app_update(app, v, status, reason);
  };
  hooks.download_dir = update_download_dir;
  hooks.write_file = write_update_package;
  UpdateCheckOutcome out = run_update_pass(updater.get(), key ? UpdaterError{} : key.error(), hooks);

  if (out.counts) updates->last_check.store(now_unix_seconds());
  if (out.staged) {
    log::info(kUpdateLog, "update {} downloaded", out.staged->version);
    *updates->staged.lock() =
        StagedUpdate{out.staged->version, out.staged->file, out.staged->sha256, out.staged->notes};
  }
  updates->busy.store(false);
  set_update_state(app, std::move(out.state));
  rebuild_tray_menu(app);
}

bool auto_update_on(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return false;
  return state->settings.lock()->auto_update;
}

}  // namespace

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
  const json::Json payload = serialize_update_state(state);
  *updates->state.lock() = std::move(state);
  emit_json(app, "manager", "update-changed", payload);
}

void start_update_check(shell::App& app) {
  auto updates = app.try_state<Updates>();
  if (!updates || update_store_name()) return;
  if (updates->staged.lock()->has_value()) return;
  if (updates->busy.exchange(true)) return;
  // A check may wait minutes on a download, so it has a thread of its own, never the shared pool.
  Result<void> started = try_spawn_detached(std::size_t{2} << 20, [&app, updates] { run_update_check(app, updates); });
  if (!started) {
    log::warn(kUpdateLog, "could not start the update check: {}", started.error());
    updates->busy.store(false);
  }
}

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

Result<void> install_staged_update(shell::App&, const StagedUpdate& staged) {
  persist::FileRead file = persist::read_whole_file(staged.file);
  if (file.kind != persist::FileRead::Kind::Ok)
    return make_error(fmt::format("Tumbleden couldn't read the update: {}",
                                  file.kind == persist::FileRead::Kind::Missing ? "the file is gone" : file.error));
  if (sha256_hex(file.bytes) != staged.sha256)
    return make_error(
        "The downloaded update changed after it was checked, so it wasn't used. Tumbleden will download it again.");
  return make_error("Tumbleden can't install updates in this version yet.");
}

Result<void> install_update_now(shell::App& app) {
  auto updates = app.try_state<Updates>();
  std::optional<StagedUpdate> staged;
  if (updates) staged = std::exchange(*updates->staged.lock(), std::nullopt);
  if (!staged) return make_error("No update is waiting.");
  persist::flush_all_state(app);
  // A failed install drops the update as the exit's install does: it is downloaded again.
  Result<void> r = install_staged_update(app, *staged);
  rebuild_tray_menu(app);
  if (!r) return r;
  app.restart();
  return {};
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
  config.start_reason = static_cast<std::uint8_t>(launch_kind);
  config.app_version = kVersion;
  config.state_file = state->paths.update.parent_path() / "usage.json";
  config.http = app_http_config();
  client->start(std::move(config));
}

void disable_usage_events(shell::App& app) {
  if (auto client = app.try_state<usage::UsageClient>()) client->disable();
}

}  // namespace tumbleden
