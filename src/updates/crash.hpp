#pragma once
// Crash reports: whether they are on, where their files go, and the thread that keeps the client.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tumbleden::crash {

struct CrashPaths {
  std::filesystem::path settings;  // the settings.json that holds the switch
  std::filesystem::path folder;    // "crashes" in the cache folder
  std::string environment;         // "production" for the released identifier
};

// Set once; later calls are ignored.
void set_crash_paths(const std::filesystem::path& config_base, std::string_view identifier,
                     const std::filesystem::path& cache_base);
std::optional<CrashPaths> crash_paths();

// TUMBLEDEN_CRASH_DSN when set, else the built-in endpoint (none in this build); none when it is
// not a URL.
std::optional<std::string> crash_report_dsn();

// True in the helper process the crash-report client starts to capture a crash.
bool is_crash_reporter_process();

// Reads only crashReports (on by default, also when no settings were ever saved). A file that is
// there but cannot be read or parsed answers false: a user who switched reports off must not get
// them back because the file was damaged.
bool read_crash_reports_setting(const std::filesystem::path& settings_file);

// Marks reports on and, the first time, starts the thread "crash-reports"; needs crash_paths.
void start_crash_reporting();
// Marks reports off; the client, once there is one, is closed.
void stop_crash_reporting();

}  // namespace tumbleden::crash
