// The updater's running side: where updates come from, the check schedule and the install at exit.
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "base/encoding.hpp"
#include "base/environment.hpp"
#include "base/persist.hpp"
#include "app/setup.hpp"
#include "app/state.hpp"
#include "desktop/tray.hpp"
#include "shell/app.hpp"

namespace tumbleden {
namespace {

// The updater client comes with the update feed; until then a due check has nothing to ask.
void start_update_check(shell::App&) {}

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

void schedule_update_checks(shell::App& app) {
  std::this_thread::sleep_for(std::chrono::seconds(60));
  for (;;) {
    if (auto_update_on(app)) start_update_check(app);
    std::this_thread::sleep_for(std::chrono::seconds(1800));
  }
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

// Usage events are sent by a later version; nothing is collected or sent here.
void start_usage_events(shell::App&, int) {}
void disable_usage_events(shell::App&) {}

}  // namespace tumbleden
