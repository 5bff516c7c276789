#include "updates/crash.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <regex>

#include "base/json.hpp"
#include "base/persist.hpp"
#include "base/threads.hpp"

namespace tumbleden::crash {
namespace {

std::mutex paths_mu;
std::optional<CrashPaths> paths_slot;
std::atomic<bool> on{false};  // the report filter of the client sends only while set
std::once_flag thread_started;

// Set by the crash-report client in the environment of the helper process it starts.
constexpr const char* kReporterMark = "TUMBLEDEN_CRASH_REPORTER";

}  // namespace

void set_crash_paths(const std::filesystem::path& config_base, std::string_view identifier,
                     const std::filesystem::path& cache_base) {
  std::lock_guard lock(paths_mu);
  if (paths_slot) return;
  std::string environment(identifier);
  if (identifier == "com.merrowgander.tumbleden") {
    environment = "production";
  } else if (auto dot = identifier.rfind('.'); dot != std::string_view::npos) {
    environment = std::string(identifier.substr(dot + 1));
  }
  paths_slot = CrashPaths{config_base / identifier / "settings.json", cache_base / identifier / "crashes",
                          std::move(environment)};
}

std::optional<CrashPaths> crash_paths() {
  std::lock_guard lock(paths_mu);
  return paths_slot;
}

std::optional<std::string> crash_report_dsn() {
  const char* env = std::getenv("TUMBLEDEN_CRASH_DSN");
  std::string dsn = env ? env : TUMBLEDEN_CRASH_ENDPOINT;
  static const std::regex url(R"(^[A-Za-z][A-Za-z0-9+.\-]*://[^/?#\s@]+(@[^/?#\s]+)?(/[^\s]*)?$)");
  if (dsn.empty() || !std::regex_match(dsn, url)) return std::nullopt;
  return dsn;
}

bool is_crash_reporter_process() { return std::getenv(kReporterMark) != nullptr; }

bool read_crash_reports_setting(const std::filesystem::path& settings_file) {
  persist::FileRead file = persist::read_whole_file(settings_file);
  if (file.kind == persist::FileRead::Kind::Missing) return true;  // never saved: the default
  if (file.kind != persist::FileRead::Kind::Ok) return false;
  Result<json::Json> doc = json::parse_strict(file.bytes);
  if (!doc || !doc->is_object()) return false;
  auto it = doc->find("crashReports");
  if (it == doc->end()) return true;
  return it->is_boolean() && it->get<bool>();
}

void start_crash_reporting() {
  if (!crash_paths()) return;
  on = true;
  // The client that captures and sends reports is not part of this build; the thread keeps its place.
  std::call_once(thread_started,
                 [] { spawn_detached("crash-reports", "spawn crash-report thread", [] { park_forever(); }); });
}

void stop_crash_reporting() { on = false; }

}  // namespace tumbleden::crash
