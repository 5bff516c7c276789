/*
 * Fetches https addresses with libcurl and returns either a response or a typed failure. A call to
 * get checks the address, runs a single transfer through perform, and repeats with the next
 * address while redirects come back, all under one deadline. During a transfer curl calls
 * write_body, which collects the body in a Body on perform's stack, and perform then turns curl's
 * code and the HTTP status into the result. Transfers have their own easy handles but share
 * connections, TLS sessions and DNS entries through one share object guarded by the client's
 * mutexes.
 */
#include "base/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

#include "base/encoding.hpp"
#include "base/test_hooks.hpp"
#include "base/version.hpp"

namespace tumbleden {

std::string app_user_agent() { return std::string(kProductName) + "/" + kVersion; }

// Replaces whatever user agent the given configuration carried.
HttpClientConfig with_app_user_agent(HttpClientConfig config) {
  config.user_agent = app_user_agent();
  return config;
}

HttpClientConfig app_http_config() {
  HttpClientConfig config = with_app_user_agent({});
  if (const char* ca = test_hook(TestHook::HttpsCa)) config.ca_file = ca;
  if (const char* map = test_hook(TestHook::HttpsConnectTo)) {
    std::string_view rest = map;
    // Splits at commas and drops empty entries, so "a,,b" gives "a" and "b".
    while (!rest.empty()) {
      std::size_t comma = rest.find(',');
      std::string_view entry = rest.substr(0, comma);
      if (!entry.empty()) config.connect_to.emplace_back(entry);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return config;
}

namespace {

HttpFailure other(std::string description) { return HttpFailure{HttpFailureKind::Other, 0, std::move(description)}; }

// The scheme and host of an absolute address, lower-cased by curl's parser; none when it does not parse.
struct Target {
  std::string scheme, host;
  long port = 0;
};
// The strings curl hands out are owned here: they are copied into the Target and then freed,
// whichever of the three lookups succeeded.
std::optional<Target> target_of(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<Target> out;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    // The flag fills in the scheme's own port, 443 for https; without it an address that names no
    // port would fail this lookup.
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      Target t{scheme, host, std::strtol(port, nullptr, 10)};
      // allowed_host compares exact text, so a mapping entry has to spell its host in lower case
      // to match.
      for (char& c : t.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      out = std::move(t);
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return out;
}

// The state of one transfer, handed to curl as a bare pointer; it must stay in place until
// curl_easy_perform returns.
struct Body {
  CURL* easy = nullptr;
  std::string bytes;
  std::size_t limit = 0;
  bool over = false;
  bool sized = false;
  std::optional<std::uint64_t> total;
  bool report = false;  // a 2xx answer, whose chunks the caller hears of (a redirect's are not)
  const std::function<void(std::size_t, std::optional<std::uint64_t>)>* on_chunk = nullptr;
};

// Curl expects the number of bytes taken; any other number ends the transfer with a write error.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  std::size_t n = size * count;
  // With a limit of 10 and 8 bytes held, a chunk of 3 is refused whole and a chunk of 2 is taken.
  if (body->bytes.size() + n > body->limit) {
    body->over = true;
    return 0;  // curl stops the transfer
  }
  if (!body->sized) {
    // An announced length is taken once, so a large body grows in place rather than by doubling.
    body->sized = true;
    // Stays -1 when no length was announced, which leaves total empty and reserves nothing.
    curl_off_t length = -1;
    if (curl_easy_getinfo(body->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
      body->total = static_cast<std::uint64_t>(length);
    if (length > 0) body->bytes.reserve(std::min(static_cast<std::size_t>(length), body->limit));
    // The headers precede the body, so the status is already known at the first chunk.
    long status = 0;
    curl_easy_getinfo(body->easy, CURLINFO_RESPONSE_CODE, &status);
    body->report = status >= 200 && status < 300;
  }
  body->bytes.append(data, n);
  // Runs on the thread that called get, after the bytes are stored; the callback itself may be
  // empty.
  if (body->report && body->on_chunk && *body->on_chunk) (*body->on_chunk)(n, body->total);
  return n;
}

// A nonzero return makes curl stop with CURLE_ABORTED_BY_CALLBACK, which perform reports as
// "abandoned". The pointer must lead to a std::atomic<bool>, as request.abandon is passed
// unchecked.
int abandoned(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// The configuration and the mapping lists are filled in the constructor and only read afterwards;
// what transfers change together sits in the share object.
class CurlClient final : public HttpClient {
 public:
  explicit CurlClient(HttpClientConfig config) : config_(std::move(config)) {
    static std::once_flag global;
    // Global set-up happens once per process, however many clients are made, and before the first
    // handle.
    std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlClient::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlClient::unlock);
    // The lock callbacks find the mutexes through this pointer, so the client must stay at one
    // address.
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    for (const std::string& entry : config_.connect_to) {
      connect_to_ = curl_slist_append(connect_to_, entry.c_str());
      // "HOST:PORT:..." maps that host; remembered so an unmapped host is refused before a lookup.
      std::size_t colon = entry.find(':');
      // From "a.test:443:b.test:8443" the name "a.test" is kept.
      if (colon != std::string::npos) mapped_hosts_.push_back(entry.substr(0, colon));
    }
  }
  ~CurlClient() override {
    // Cleaning up the share may still call the lock callbacks; the mutexes are members and outlive
    // this body.
    curl_share_cleanup(share_);
    curl_slist_free_all(connect_to_);
  }

  // The timeout covers the whole chain: each hop gets only what the earlier ones left. A failure
  // at any hop ends the call.
  HttpResult get(const HttpRequest& request) override {
    auto deadline = std::chrono::steady_clock::now() + request.timeout;
    std::string url = request.url;
    for (long hops = 0;; ++hops) {
      std::optional<Target> target = target_of(url);
      if (!target) return other(fmt::format("not an address: {}", url.substr(0, 200)));
      if (target->scheme != "https") return HttpFailure{HttpFailureKind::HttpsOnly, 0, "not https: " + url.substr(0, 200)};
      if (!allowed_host(target->host)) return other("host not mapped for tests: " + target->host);
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // A spent deadline must be caught here, since passing 0 on would lift the limit instead of
      // ending the request.
      if (!request.time_limited) left = std::chrono::milliseconds(0);  // curl's "no limit"
      else if (left.count() <= 0) return other("timed out");
      Step step = perform(url, left, request);
      if (!step.result) return std::move(step.result);
      // A POST is not sent on to another address: its redirect answer goes back to the caller as
      // the response.
      if (step.redirect.empty() || request.post) {
        // The address that finally answered, which differs from request.url after a redirect.
        step.result->url = url;
        return std::move(step.result);  // the body is not copied
      }
      // With a maximum of 2, the redirects seen at hops 0 and 1 are followed and the one at hop 2
      // fails.
      if (hops >= config_.max_redirects) return other(fmt::format("more than {} redirects", config_.max_redirects));
      url = std::move(step.redirect);
    }
  }

 private:
  struct Step {
    HttpResult result;
    std::string redirect;  // set when the answer was a redirect to follow
  };

  bool allowed_host(const std::string& host) const {
    // Without mappings every host is allowed; the restriction exists only once connect_to has
    // entries.
    if (config_.connect_to.empty()) return true;
    if (host == "127.0.0.1" || host == "[::1]" || host == "localhost") return true;
    for (const std::string& h : mapped_hosts_)
      if (h == host) return true;
    return false;
  }

  // One request and one answer, with no redirect followed. Curl keeps pointers into request, body
  // and error, all of which outlive the handle because the transfer finishes within this call.
  Step perform(const std::string& url, std::chrono::milliseconds timeout, const HttpRequest& request) {
    const std::size_t max_bytes = request.max_bytes;
    CURL* easy = curl_easy_init();
    if (!easy) return {other("curl_easy_init failed"), {}};
    Body body;
    body.easy = easy;
    body.limit = max_bytes;
    body.on_chunk = &request.on_chunk;
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_SHARE, share_);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, config_.user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Redirects are followed here, one hop at a time, so that each target is checked and counted.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals, which would affect the whole process when several threads
    // transfer.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config_.connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    // A status of 400 or more becomes CURLE_HTTP_RETURNED_ERROR, which is how the Status failure
    // below arises.
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    // Refuses a body whose announced length is too large; write_body enforces the same limit when
    // no length was announced.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
    if (request.stall.count() > 0) {
      // Gives up when the speed stays below one byte per second for the stall time.
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall.count()));
    }
    curl_slist* headers = nullptr;
    for (const std::string& h : request.headers) headers = curl_slist_append(headers, h.c_str());
    if (request.post) {
      // Curl does not copy these bytes. The explicit size lets the body hold NUL bytes.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.post->data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.post->size()));
      // With no type given, curl sends its own default for form data.
      if (!request.content_type.empty()) {
        const std::string type = "Content-Type: " + request.content_type;
        headers = curl_slist_append(headers, type.c_str());
      }
      // No "Expect: 100-continue" round trip for a small body.
      headers = curl_slist_append(headers, "Expect:");
    }
    if (headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    if (request.abandon) {
      curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &abandoned);
      curl_easy_setopt(easy, CURLOPT_XFERINFODATA, request.abandon);
      // Curl calls the progress function only when this is switched off.
      curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &write_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
    if (config_.proxy) curl_easy_setopt(easy, CURLOPT_PROXY, config_.proxy->c_str());
    if (config_.ca_file) {
      curl_easy_setopt(easy, CURLOPT_CAINFO, config_.ca_file->c_str());
      // Clears the default certificate directory, so that the configured file replaces it rather
      // than adding to it.
      curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    if (connect_to_) {
      curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connect_to_);
      curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");  // a test never goes through a proxy either
    }
    CURLcode code = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    Step step{other(""), {}};
    // Tested first: a body stopped by write_body ends in a general write error, which would
    // otherwise be reported as Other.
    if (body.over || code == CURLE_FILESIZE_EXCEEDED) {
      step.result = HttpFailure{HttpFailureKind::TooLarge, 0, fmt::format("body over {} bytes", max_bytes)};
    } else if (code == CURLE_HTTP_RETURNED_ERROR) {
      step.result = HttpFailure{HttpFailureKind::Status, status, fmt::format("HTTP status {}", status)};
    } else if (code == CURLE_ABORTED_BY_CALLBACK) {
      step.result = other("abandoned");
    } else if (code == CURLE_UNSUPPORTED_PROTOCOL) {
      step.result = HttpFailure{HttpFailureKind::HttpsOnly, 0, "not https"};
    } else if (code != CURLE_OK) {
      // The buffer holds curl's detailed message when there is one; it starts empty, so the
      // general text can stand in.
      step.result = other(fmt::format("{} ({})", *error ? error : curl_easy_strerror(code), static_cast<int>(code)));
    } else if (status >= 300 && status < 400) {
      char* location = nullptr;
      // Curl resolves a relative Location into a full address. The string belongs to the handle,
      // so it is copied before the cleanup.
      curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
      // A 3xx without a target, such as 304, leaves redirect empty and is returned as an ordinary
      // response.
      if (location && *location) step.redirect = location;
      step.result = HttpResponse{status, std::move(body.bytes), {}};
    } else {
      step.result = HttpResponse{status, std::move(body.bytes), {}};
    }
    curl_easy_cleanup(easy);
    // The header list may go only now, as the handle refers to it until its cleanup.
    curl_slist_free_all(headers);
    return step;
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    // Each kind of shared data has its own mutex, so a DNS lookup does not wait for the connection
    // pool's lock.
    static_cast<CurlClient*>(user)->locks_[static_cast<std::size_t>(data) % kLocks].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<CurlClient*>(user)->locks_[static_cast<std::size_t>(data) % kLocks].unlock();
  }

  static constexpr std::size_t kLocks = CURL_LOCK_DATA_LAST;
  HttpClientConfig config_;
  CURLSH* share_ = nullptr;
  curl_slist* connect_to_ = nullptr;
  std::vector<std::string> mapped_hosts_;
  std::array<std::mutex, kLocks> locks_;
};

}  // namespace

std::shared_ptr<HttpClient> make_http_client(HttpClientConfig config) {
  return std::make_shared<CurlClient>(std::move(config));
}

Result<std::string, HttpFailure> body_as_text(HttpResponse response) {
  // Nothing is repaired: one malformed byte refuses the whole body, while an empty body passes.
  if (!is_utf8(response.body)) return other("the body is not UTF-8");
  return std::move(response.body);
}

}  // namespace tumbleden
