#pragma once
// Our crash-report client: panics and exceptions nobody caught become one fatal event each, with the
// panicking thread's stack and the loaded modules, passed through a before-send hook, written to
// `<crashes>/pending/` and sent over HTTPS as an envelope. docs/crash-reports.md lists what an event
// holds; nothing else (host name, user, environment, command line, memory) is ever gathered.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/http_client.hpp"
#include "base/json.hpp"

namespace tumbleden::crash {

// The program's own unrecoverable failure, thrown by `panic`.
class Panic : public std::runtime_error {
 public:
  explicit Panic(const std::string& message) : std::runtime_error(message) {}
  bool captured = false;  // already reported where it was raised
};

// Reports the panic to the active client (if any) and throws it; a guard up the stack may catch it.
[[noreturn]] void panic(std::string_view message);

// This thread's flag: set while a step runs under a guard that turns a panic into a failure.
bool& expecting_panic();

// Sets the thread's flag for its lifetime and restores the value it found.
class ExpectingPanic {
 public:
  ExpectingPanic() : was_(std::exchange(expecting_panic(), true)) {}
  ~ExpectingPanic() { expecting_panic() = was_; }
  ExpectingPanic(const ExpectingPanic&) = delete;
  ExpectingPanic& operator=(const ExpectingPanic&) = delete;

 private:
  bool was_;
};

// "https://<key>@<host>[:port]/<project>", parsed.
struct Dsn {
  std::string key;      // 32 lower-case hex digits
  std::string host;     // with ":port" when given
  std::string project;  // digits
  std::string text;     // as given
};
// Only https, a key of 32 lower-case hex digits, no password, a port of 1 to 65535, a path of digits.
std::optional<Dsn> parse_dsn(std::string_view text);

// The proxy for the endpoint (always https): HTTPS_PROXY, https_proxy, HTTP_PROXY, http_proxy, the
// first one set; empty: none. libcurl on its own would not read HTTP_PROXY.
std::string proxy_from_environment();

using BeforeSend = std::function<std::optional<json::Json>(json::Json)>;

struct ClientOptions {
  Dsn dsn;
  std::string release;      // "tumbleden@<version>"
  std::string environment;  // as crash_paths gives it
  std::filesystem::path folder;  // <crashes>; reports wait in its "pending" folder
  BeforeSend before_send;
  std::function<bool()> allowed;  // pending reports go only while it answers true; none: always
  HttpClientConfig http;     // the app's, with the proxy set
  std::chrono::milliseconds send_timeout{3000};
  std::size_t keep = 20;     // pending reports kept at most
  std::chrono::hours max_age{24 * 30};
};

// What a capture gathers: the parts that depend on where and how the failure happened.
struct Capture {
  std::string message;
  std::string exception_type = "Panic";
  std::vector<std::uintptr_t> addresses;  // return addresses, innermost first
};

class Client {
 public:
  explicit Client(ClientOptions options);
  // Builds, filters and keeps the event; true when it went out with a 2xx answer (its file is gone).
  bool capture_fatal(const Capture& capture);
  // Sends what earlier runs left, newest first, after trimming to `keep` and `max_age`.
  void send_pending();
  // No capture or sending starts afterwards.
  void close();

  // The event for a capture, before the hook.
  json::Json build_event(const Capture& capture, const std::string& event_id) const;
  // Header line, item header, event: the bytes that are posted.
  std::string envelope(const json::Json& event, const std::string& event_id) const;
  const ClientOptions& options() const { return options_; }

 private:
  bool send_file(int dir_fd, const std::string& name);

  ClientOptions options_;
  std::shared_ptr<HttpClient> http_;
  std::mutex mu_;
  bool closed_ = false;
};

// The process's active client (none at first), read by panics and the terminate handler.
void set_active_client(std::shared_ptr<Client> client);
std::shared_ptr<Client> active_client();

// Installs the terminate handler that reports an exception nobody caught; once, on the main thread.
void install_panic_handler();

// The return addresses of the calling thread, innermost first, at most `max` of them.
std::vector<std::uintptr_t> current_stack(std::size_t max = 128);

// The loaded modules as event images.
json::Json loaded_images();

// 32 random lower-case hex digits.
std::string new_event_id();

// Deletes every pending report in <folder>/pending unsent.
void discard_pending(const std::filesystem::path& folder);

// Cleans a pending folder: keeps at most `keep` reports no older than max_age; answers the names
// kept, newest first. Links and folders are left alone and never followed.
std::vector<std::string> trim_pending(int dir_fd, std::size_t keep, std::chrono::hours max_age);

}  // namespace tumbleden::crash
