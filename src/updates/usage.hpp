#pragma once
// Usage statistics: the client that posts usage events while the user allows them, its state file
// usage.json (a random install id and when "in use" was last reported) and the body it posts.
// docs/usage.md lists every field for users.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/http_client.hpp"

namespace tumbleden::shell {
class App;
}

namespace tumbleden::usage {

using Props = std::vector<std::pair<std::string, std::string>>;

struct Event {
  std::string name;
  Props props;  // in the order given
  std::uint64_t at = 0;  // Unix seconds when it was tracked
  bool operator==(const Event&) const = default;
};

// os-release's NAME and VERSION_ID.
struct System {
  std::optional<std::string> name, version;
  bool operator==(const System&) const = default;
};

// What one POST carries; "platform" is always "linux".
struct Body {
  std::string product_key, install_id;
  std::uint8_t start_reason = 0;
  std::string app_version;
  System system;
  std::vector<Event> events;
  bool operator==(const Body&) const = default;
};

// Compact JSON. Quotes and controls are escaped; text that is not UTF-8 is repaired as lossy_utf8
// does (each byte that starts no valid sequence becomes U+FFFD), so the writer never fails.
std::string write_body(const Body& body);
// The strict reader of what write_body writes; none for anything else.
std::optional<Body> parse_body(std::string_view text);
// The body as the service receives it: every text repaired as write_body repairs it.
Body repaired(Body body);

struct UsageState {
  std::string install_id;  // 32 lower-case hex digits of a version-4 UUID
  std::uint64_t last_report = 0;  // Unix seconds of the last "in use" report that arrived; 0: none
  bool operator==(const UsageState&) const = default;
};

bool valid_install_id(std::string_view id);
// None unless the text is exactly a state record with a valid id.
std::optional<UsageState> parse_state(std::string_view text);
std::string write_state(const UsageState& state);

// The state file, read without following a link; none when it is missing, not a regular file, over
// 4 KB or not a state record.
std::optional<UsageState> read_state_file(const std::filesystem::path& path);
// Written whole (0600) to a temporary file that is renamed over the name, so a link or folder found
// there is replaced, never written through.
bool write_state_file(const std::filesystem::path& path, const UsageState& state);
void remove_state_file(const std::filesystem::path& path);

// NAME and VERSION_ID of the first of these os-release files that can be read.
System read_system(const std::vector<std::filesystem::path>& os_release_files);

struct ClientConfig {
  std::string endpoint;  // https
  std::string product_key;
  std::uint8_t start_reason = 0;  // 0 first start, 1 later start, 2 switched on in the settings
  std::string app_version;
  std::vector<std::filesystem::path> os_release{"/etc/os-release", "/usr/lib/os-release"};
  std::filesystem::path state_file;
  HttpClientConfig http;
  std::chrono::milliseconds timeout{20000};  // one send, whole
};

inline constexpr std::size_t kMaxQueued = 100;
inline constexpr std::chrono::seconds kBatchDelay{5};
inline constexpr std::chrono::seconds kReportEvery{24 * 3600};

// The client. Nothing runs, is read or written until start; then one thread "usage" sleeps until a
// send or a report is due. Events leave in one batch within 5 s of the first (one tracked "at once"
// takes the batch with it at once); each event is tried three times (5 s, then 30 s apart) and then
// dropped; at most 100 wait, the oldest dropped. Time comes from the process clock (base/clock.hpp).
class UsageClient {
 public:
  UsageClient() = default;
  // Abandons a send in flight and waits for it at most about a second.
  ~UsageClient();
  UsageClient(const UsageClient&) = delete;
  UsageClient& operator=(const UsageClient&) = delete;

  // Starts the thread unless one runs; it reads usage.json or makes a fresh id.
  void start(ClientConfig config);
  // Drops the queue, ends the thread (a send in flight is abandoned) and deletes usage.json, so a
  // later start makes a new id. Returns without waiting for the thread.
  void disable();
  // Queues an event while started; otherwise it is dropped, so nothing tracked while the user did
  // not allow it leaves later. done runs once when the event was sent or given up.
  void track(std::string name, Props props, bool at_once = false, std::function<void()> done = {});
  bool running() const;

  // For tests and benchmarks: wakes the thread (after the clock moved) and waits until it sleeps
  // again. How often the thread woke since it started.
  void settle();
  std::uint64_t wakeups() const;

  struct Session;

 private:
  mutable std::mutex mu_;  // the current session; start and disable one at a time
  std::shared_ptr<Session> current_;
};

// The build's endpoint and key (the test hooks' in test builds); none when either is empty or the
// endpoint is not https, and then nothing of usage events runs.
std::optional<std::pair<std::string, std::string>> usage_service();

// The "app_update" event of an update step: from_version the running version, reason only when
// given. For statuses that begin with "install" it waits until the event was sent (or given up),
// at most 500 ms, since the install that follows may end the program.
void track_app_update(shell::App& app, std::string_view version, std::string_view status,
                      std::optional<std::string_view> reason);

}  // namespace tumbleden::usage
