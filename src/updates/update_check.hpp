#pragma once
// One pass of the updater up to a staged package: check, download with progress, verify, write,
// hash. The application applies the outcome (staged package, last check, state, tray).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "updates/update.hpp"
#include "updates/updater.hpp"

namespace tumbleden {

// The updater as a check uses it; the real one speaks to the update host, tests may use their own.
class Updater {
 public:
  virtual ~Updater() = default;
  virtual Result<std::optional<Release>, UpdaterError> check() = 0;
  // The bytes, once verified against the release's signature.
  virtual Result<std::string, UpdaterError> download(
      const Release& release, const std::function<void(std::size_t, std::optional<std::uint64_t>)>& on_chunk,
      const std::function<void()>& on_finish) = 0;
};

struct UpdaterConfig {
  std::string feed;  // the release document's https address
  UpdaterKey key;
  SemVer running;
  std::vector<std::string> platforms;  // platform_keys, most particular first
};
std::unique_ptr<Updater> make_updater(std::shared_ptr<HttpClient> client, UpdaterConfig config);

// What the pass needs of the program.
struct UpdateCheckHooks {
  std::function<void(const UpdateState&)> set_state;
  // The usage event "app_update": version, status, reason.
  std::function<void(std::string_view, std::string_view, std::optional<std::string_view>)> track;
  std::function<Result<std::filesystem::path>()> download_dir;
  // Creates the folder with its parents and writes the file whole, replacing one of that name.
  std::function<Result<void>(const std::filesystem::path&, std::string_view)> write_file;
};
// The real folder creation and file write.
Result<void> write_update_package(const std::filesystem::path& file, std::string_view bytes);

struct StagedPackage {
  std::string version;
  std::optional<std::string> notes;
  std::filesystem::path file;
  std::string sha256;  // lower-case hex, of the bytes written
};

struct UpdateCheckOutcome {
  UpdateState state;  // upToDate, ready or failed
  std::optional<StagedPackage> staged;
  bool counts = false;  // the check counts for the schedule: no failure before all bytes arrived
};

// updater: none when it could not be built (its error in build_error).
UpdateCheckOutcome run_update_pass(Updater* updater, const UpdaterError& build_error, const UpdateCheckHooks& hooks);

// The check schedule: a first wait of 60 s, then a look every 1800 s that starts a check when the
// last one that counted is 21600 s old or more and automatic updates are on.
struct UpdateSchedule {
  std::function<std::uint64_t()> now;  // Unix seconds
  std::function<std::uint64_t()> last_check;
  std::function<bool()> auto_update;
  std::function<void()> start;
  // Sleeps; false ends the schedule (the program's never does).
  std::function<bool(std::chrono::seconds)> sleep;
};
void run_update_schedule(const UpdateSchedule& schedule);

}  // namespace tumbleden
