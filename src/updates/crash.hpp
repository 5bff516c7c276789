#pragma once
// Crash reports: whether they are on, where their files go, the thread that builds the client, and
// the filter every event passes before it leaves.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "updates/crash_client.hpp"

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

// TUMBLEDEN_CRASH_DSN when set (empty or malformed: none, with no fall-back), else the build's
// endpoint; none when it does not parse as an https DSN.
std::optional<std::string> crash_report_dsn();

// True in the helper process the crash-report client starts to capture a crash.
bool is_crash_reporter_process();

// Reads only crashReports (on by default, also when no settings were ever saved). A file that is
// there but cannot be read or parsed answers false: a user who switched reports off must not get
// them back because the file was damaged.
bool read_crash_reports_setting(const std::filesystem::path& settings_file);

enum class SlotState { Off, Starting, Running };
SlotState crash_slot_state();
// Whether reports may go now (set by start, cleared by stop).
bool crash_reports_allowed();

// Marks reports on and, unless a client is running or being built, starts the thread
// "crash-reports", which builds the client, sends what earlier runs left and ends. Needs crash_paths.
void start_crash_reporting();
// Marks reports off, removes and closes a running client and deletes the reports not yet sent.
void stop_crash_reporting();

// The client's options for these paths, with filter_crash_event as the hook; none without a DSN.
std::optional<ClientOptions> init_crash_reporting(const CrashPaths& paths);

// Keeps only fatal events that may be sent now, never a panic the thread expects, and takes out what
// names the user. None: the event is dropped.
std::optional<json::Json> filter_crash_event(json::Json event);

// Masks the user name after "/Users/", "/home/", "\Users\" and "\users\", and the user's own HOME
// (an absolute folder other than "/") by "~".
std::string scrub_home_paths(std::string_view text);
// scrub_home_paths, then e-mail addresses, then 36-byte identifiers.
std::string scrub_emails(std::string_view text);

// Runs between building a client and installing it (tests hold it there).
void set_client_built_hook(std::function<void()> hook);

}  // namespace tumbleden::crash
