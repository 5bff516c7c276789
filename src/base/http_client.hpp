#pragma once
// The program's one HTTPS client: GET (and small POST) requests with a size limit and an overall
// time-out, TLS verification always on, https only (redirect targets too), redirects counted.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace tumbleden {

// What the program's HTTP clients send as their user agent: "Tumbleden/<version>".
std::string app_user_agent();

// The settings of an HTTP client that the program builds.
struct HttpClientConfig {
  std::string user_agent;
  std::chrono::milliseconds connect_timeout{10000};
  long max_redirects = 10;
  // A PEM file that is the only trust anchor; none: the system's anchors.
  std::optional<std::string> ca_file;
  // "HOST:PORT:ADDRESS:PORT" entries. When any is given, a request to a host they do not map, other
  // than loopback, fails before any name is looked up.
  std::vector<std::string> connect_to;
  // Set: the proxy every request goes through, "" for none; unset: libcurl's own reading of the
  // environment.
  std::optional<std::string> proxy;
};
HttpClientConfig with_app_user_agent(HttpClientConfig config);
// The app's user agent, with the test hooks' trust anchor and host map when they are set.
HttpClientConfig app_http_config();

struct HttpRequest {
  std::string url;
  std::chrono::milliseconds timeout{20000};  // the whole request, redirects included
  std::size_t max_bytes = 10 * 1024 * 1024;  // the body's limit, an announced length refused before reading
  bool time_limited = true;                  // false: no overall limit, for downloads that keep coming
  // Fails the request when less than 1 byte a second arrives for this long; 0: no such check.
  std::chrono::seconds stall{0};
  // Called with each chunk's length and the announced length (none when not sent or not a number).
  std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)> on_chunk;
  // Set: a POST of these bytes with this Content-Type. A redirect is then answered as it came, never
  // followed, so the bytes go to the address asked for and nowhere else.
  std::optional<std::string> post;
  std::string content_type;
  std::vector<std::string> headers;  // more "Name: value" lines sent with the request
  // Read while the request runs; once true the request ends as an Other failure within about a second.
  const std::atomic<bool>* abandon = nullptr;
};

struct HttpResponse {
  long status = 0;
  std::string body;
  std::string url;  // where the body came from, after redirects
};

enum class HttpFailureKind { Status, TooLarge, HttpsOnly, Other };

struct HttpFailure {
  HttpFailureKind kind = HttpFailureKind::Other;
  long status = 0;          // for Status
  std::string description;  // for the log
};

using HttpResult = Result<HttpResponse, HttpFailure>;

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Blocks; safe to call from several threads at once. Sends a POST when request.post is set.
  virtual HttpResult get(const HttpRequest& request) = 0;
};

// libcurl with one share of connections, TLS sessions and name lookups for every request.
std::shared_ptr<HttpClient> make_http_client(HttpClientConfig config);

// The body as text, or an Other failure when it is not UTF-8.
Result<std::string, HttpFailure> body_as_text(HttpResponse response);

}  // namespace tumbleden
