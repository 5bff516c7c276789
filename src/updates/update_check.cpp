/*
 * Runs one update check from the question to the host up to a package on disk, and decides when
 * such checks are due. run_update_pass asks the Updater for a release, downloads it, writes it
 * through the hooks and returns the outcome, reporting progress on the way. HostUpdater is the
 * Updater that joins an HTTP client and a configuration to the release functions.
 * run_update_schedule only starts checks and takes the time of the last one from its callbacks.
 */
#include "updates/update_check.hpp"

#include <system_error>

#include <fmt/format.h>

#include "base/encoding.hpp"
#include "base/persist.hpp"
#include "base/log.hpp"

namespace tumbleden {
namespace {

constexpr std::string_view kLog = "tumbleden_lib::update";

class HostUpdater final : public Updater {
 public:
  HostUpdater(std::shared_ptr<HttpClient> client, UpdaterConfig config)
      : client_(std::move(client)), config_(std::move(config)) {}

  Result<std::optional<Release>, UpdaterError> check() override {
    return check_for_release(*client_, config_.feed, config_.running, config_.platforms);
  }
  Result<std::string, UpdaterError> download(
      const Release& release, const std::function<void(std::size_t, std::optional<std::uint64_t>)>& on_chunk,
      const std::function<void()>& on_finish) override {
    return download_release(*client_, release, config_.key, on_chunk, on_finish);
  }

 private:
  std::shared_ptr<HttpClient> client_;
  UpdaterConfig config_;
};

UpdateState failed(std::string sentence) {
  UpdateState s;
  s.kind = UpdateState::Kind::Failed;
  s.error = std::move(sentence);
  return s;
}

UpdateState downloading(const std::string& version, std::optional<std::uint8_t> percent) {
  UpdateState s;
  s.kind = UpdateState::Kind::Downloading;
  s.version = version;
  s.percent = percent;
  return s;
}

}  // namespace

std::unique_ptr<Updater> make_updater(std::shared_ptr<HttpClient> client, UpdaterConfig config) {
  return std::make_unique<HostUpdater>(std::move(client), std::move(config));
}

// Folders that already exist are no error.
Result<void> write_update_package(const std::filesystem::path& file, std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return make_error(ec.message());
  return persist::replace_file_whole(file, bytes);
}

// Only Checking and Downloading go through set_state; the final state is in the returned outcome,
// for the caller to apply. build_error is read only when updater is null.
UpdateCheckOutcome run_update_pass(Updater* updater, const UpdaterError& build_error, const UpdateCheckHooks& hooks) {
  UpdateCheckOutcome out;
  bool finished = false;
  // Captures by reference, so counts takes the value finished has at the moment of failure: false
  // before the download ended, true after.
  auto fail = [&](std::string sentence) {
    out.state = failed(std::move(sentence));
    out.counts = finished;
    return out;
  };
  hooks.set_state(UpdateState{UpdateState::Kind::Checking});
  if (!updater) return fail(describe_update_error(build_error));

  Result<std::optional<Release>, UpdaterError> checked = updater->check();
  if (!checked) return fail(describe_update_error(checked.error()));
  if (!checked->has_value()) {
    out.state.kind = UpdateState::Kind::UpToDate;
    out.counts = true;
    return out;
  }
  // Refers into checked, which therefore has to live until the end of the pass.
  const Release& release = **checked;
  log::info(kLog, "downloading update {}", release.version);
  hooks.track(release.version, "download_started", std::nullopt);
  hooks.set_state(downloading(release.version, std::nullopt));

  std::uint64_t received = 0;
  bool known = false;
  std::uint8_t percent = 0;
  Result<std::string, UpdaterError> bytes = updater->download(
      release,
      [&](std::size_t n, std::optional<std::uint64_t> total) {
        received += n;
        // An announced size of 0 is treated as unknown, which also avoids dividing by zero.
        const bool now_known = total && *total > 0;
        // Capped at 100 because more bytes than announced may arrive, and a larger value could
        // wrap in eight bits. 512 of 2048 bytes gives 25.
        const std::uint8_t now_percent =
            now_known ? static_cast<std::uint8_t>(std::min<std::uint64_t>(received * 100 / *total, 100)) : 0;
        // Reports only a visible change, not every chunk. The first known size is reported even at
        // 0 percent, since known flips.
        if (now_known == known && (!known || now_percent == percent)) return;
        known = now_known;
        percent = now_percent;
        hooks.set_state(downloading(release.version, known ? std::optional<std::uint8_t>(percent) : std::nullopt));
      },
      [&] { finished = true; });
  if (!bytes) {
    hooks.track(release.version, "download_failed", update_error_reason(bytes.error()));
    return fail(describe_update_error(bytes.error()));
  }
  // Set again for an Updater that returns bytes without calling on_finish, so that a disk failure
  // below still counts as a check.
  finished = true;

  Result<std::filesystem::path> dir = hooks.download_dir();
  if (!dir) {
    hooks.track(release.version, "download_failed", "disk");
    return fail(dir.error());
  }
  const std::filesystem::path file = *dir / ("Tumbleden-" + release.version + ".update");
  if (Result<void> wrote = hooks.write_file(file, *bytes); !wrote) {
    log::error(kLog, "could not keep the update: {}", wrote.error());
    hooks.track(release.version, "download_failed", "disk");
    return fail(fmt::format("Tumbleden couldn't save the update: {}", wrote.error()));
  }
  hooks.track(release.version, "downloaded", std::nullopt);
  // Filled only once the file is written, so a failed pass has no staged package. The digest is
  // taken from the bytes in memory, not read back from the file.
  out.staged = StagedPackage{release.version, release.notes, file, sha256_hex(*bytes)};
  out.counts = true;
  out.state.kind = UpdateState::Kind::Ready;
  out.state.version = release.version;
  out.state.notes = release.notes;
  return out;
}

void run_update_schedule(const UpdateSchedule& s) {
  if (!s.sleep(std::chrono::seconds(60))) return;
  do {
    const std::uint64_t now = s.now(), last = s.last_check();
    // If the clock was set back behind the last check, the age is 0; plain subtraction would wrap
    // to a huge age and start a check.
    const std::uint64_t age = now > last ? now - last : 0;
    // Looks are 1800 s apart, so an age of 21000 waits and the next look, at 22800, starts the
    // check. While last_check does not advance, each later look starts another.
    if (age >= 21600 && s.auto_update()) s.start();
  } while (s.sleep(std::chrono::seconds(1800)));
}

}  // namespace tumbleden
