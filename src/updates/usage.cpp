/*
 * Collects usage events and posts them in batches as JSON from one background thread per session.
 * track puts an event in the session's queue and wakes the thread, which sends the whole queue
 * once something in it is due, retries failures and adds an "in_use" event of its own at
 * intervals. mu_ guards which session is current, the session's mu its queue and flags; where both
 * are held, mu_ is taken first. A small state file keeps the install id and last report time
 * between runs, and disabling ends the session before deleting that file.
 */
#include "updates/usage.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "base/clock.hpp"
#include "base/encoding.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/test_hooks.hpp"
#include "base/version.hpp"
#include "shell/app.hpp"
#include "sysmon/parse.hpp"

namespace tumbleden::usage {

namespace fs = std::filesystem;
using json::Json;

namespace {

constexpr std::uint64_t kStateLimit = 4096;
constexpr std::uint64_t kOsReleaseLimit = 64 * 1024;
constexpr std::size_t kAnswerLimit = 64 * 1024;
constexpr int kTries = 3;
// One delay for each retry, so there is one fewer than kTries; raising kTries needs another entry
// here.
constexpr std::chrono::seconds kRetryAfter[] = {std::chrono::seconds(5), std::chrono::seconds(30)};
// A long sleep is cut into hours, so time lost to a suspended machine is noticed within one.
constexpr std::chrono::hours kLongestSleep{1};
// The longest an install is held up while its event is being sent.
constexpr std::chrono::milliseconds kInstallWait{500};

// A missing value is written as null, not left out, because parse_body requires both keys.
Json text_or_null(const std::optional<std::string>& s) { return s ? Json(lossy_utf8(*s)) : Json(nullptr); }

bool read_opt_text(const Json& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

// An object holding exactly these keys.
bool has_exactly(const Json& o, std::initializer_list<std::string_view> keys) {
  // Equal size plus each key present rules out extra keys, given that the listed keys are
  // distinct.
  if (!o.is_object() || o.size() != keys.size()) return false;
  for (std::string_view k : keys)
    if (!o.contains(k)) return false;
  return true;
}

}  // namespace

std::string write_body(const Body& body) {
  Json events = Json::array();
  for (const Event& e : body.events) {
    Json props = Json::object();
    // Assignment by key, so a name given twice keeps its last value.
    for (const auto& [k, v] : e.props) props[lossy_utf8(k)] = lossy_utf8(v);
    events.push_back(Json{{"name", lossy_utf8(e.name)}, {"props", std::move(props)}, {"at", e.at}});
  }
  const Json out{{"productKey", lossy_utf8(body.product_key)},
                 {"installId", lossy_utf8(body.install_id)},
                 {"platform", "linux"},
                 {"startReason", body.start_reason},
                 {"appVersion", lossy_utf8(body.app_version)},
                 {"system", Json{{"name", text_or_null(body.system.name)}, {"version", text_or_null(body.system.version)}}},
                 {"events", std::move(events)}};
  return out.dump();
}

// The strict counterpart of write_body: a missing key, an extra one or a wrong type gives none,
// not a partly filled Body.
std::optional<Body> parse_body(std::string_view text) {
  Result<Json> parsed = json::parse_strict(text);
  if (!parsed) return std::nullopt;
  const Json& o = *parsed;
  // Checked before the lookups below, which read from a const object and need their keys to exist.
  if (!has_exactly(o, {"productKey", "installId", "platform", "startReason", "appVersion", "system", "events"}))
    return std::nullopt;
  if (!o["productKey"].is_string() || !o["installId"].is_string() || o["platform"] != "linux" ||
      !o["appVersion"].is_string() || !o["events"].is_array())
    return std::nullopt;
  Result<std::uint8_t> reason = json::read_u8(o["startReason"]);
  if (!reason) return std::nullopt;
  Body b;
  b.product_key = o["productKey"].get<std::string>();
  b.install_id = o["installId"].get<std::string>();
  b.start_reason = *reason;
  b.app_version = o["appVersion"].get<std::string>();
  const Json& sys = o["system"];
  if (!has_exactly(sys, {"name", "version"}) || !read_opt_text(sys["name"], b.system.name) ||
      !read_opt_text(sys["version"], b.system.version))
    return std::nullopt;
  for (const Json& e : o["events"]) {
    if (!has_exactly(e, {"name", "props", "at"}) || !e["name"].is_string() || !e["props"].is_object())
      return std::nullopt;
    Result<std::uint64_t> at = json::read_u64(e["at"]);
    if (!at) return std::nullopt;
    Event ev{e["name"].get<std::string>(), {}, *at};
    for (const auto& [k, v] : e["props"].items()) {
      if (!v.is_string()) return std::nullopt;
      ev.props.emplace_back(k, v.get<std::string>());
    }
    b.events.push_back(std::move(ev));
  }
  return b;
}

// Applies to a Body the changes that its text goes through in write_body, so it can be compared
// with what parse_body reads back.
Body repaired(Body body) {
  for (std::string* s : {&body.product_key, &body.install_id, &body.app_version}) *s = lossy_utf8(*s);
  for (std::optional<std::string>* s : {&body.system.name, &body.system.version})
    if (*s) **s = lossy_utf8(**s);
  for (Event& e : body.events) {
    e.name = lossy_utf8(e.name);
    // The writer's object keeps one value per key: the last one given, where the first stood.
    Props props;
    for (auto& [k, v] : e.props) {
      std::string key = lossy_utf8(k);
      // For a=1, b=2, a=3 the result is a=3, b=2.
      auto same = std::find_if(props.begin(), props.end(), [&](const auto& p) { return p.first == key; });
      if (same != props.end()) same->second = lossy_utf8(v);
      else props.emplace_back(std::move(key), lossy_utf8(v));
    }
    e.props = std::move(props);
  }
  return body;
}

// The form of a UUID without dashes. Capital letters are refused.
bool valid_install_id(std::string_view id) {
  return id.size() == 32 &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<UsageState> parse_state(std::string_view text) {
  Result<Json> parsed = json::parse_strict(text);
  if (!parsed || !has_exactly(*parsed, {"installId", "lastReport"})) return std::nullopt;
  const Json& o = *parsed;
  if (!o["installId"].is_string() || !valid_install_id(o["installId"].get<std::string>())) return std::nullopt;
  Result<std::uint64_t> last = json::read_u64(o["lastReport"]);
  if (!last) return std::nullopt;
  return UsageState{o["installId"].get<std::string>(), *last};
}

std::string write_state(const UsageState& state) {
  return Json{{"installId", state.install_id}, {"lastReport", state.last_report}}.dump(2);
}

// Missing, oversized and malformed files all give none, and the session then makes a new id.
std::optional<UsageState> read_state_file(const fs::path& path) {
  Result<std::string> bytes = read_regular_file(path, kStateLimit);
  if (!bytes) return std::nullopt;
  return parse_state(*bytes);
}

// Writes a neighbouring file and renames it over the old one, so a reader sees the old state or
// the new one, not half of either.
bool write_state_file(const fs::path& path, const UsageState& state) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  // In the same folder, because rename works within one file system: "usage.json" is written as
  // ".usage.json.tmp". A leftover is unlinked next, since O_EXCL refuses an existing name.
  const fs::path tmp = path.parent_path() / ("." + path.filename().string() + ".tmp");
  ::unlink(tmp.c_str());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string text = write_state(state);
  bool ok = true;
  // write may take part of the text, so the rest is offered again. An interrupted call is
  // repeated; other errors, or no progress, end the loop as a failure.
  for (std::string_view rest = text; ok && !rest.empty();) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // Flushed before the rename, so that after a crash the name does not stand for unwritten data.
  // The calls are on the left of && so that the descriptor is closed even after a failed write.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    // A folder in the file's place is ours to clear: nothing else is kept under this name.
    fs::remove_all(path, ec);
    ok = !ec && ::rename(tmp.c_str(), path.c_str()) == 0;
  }
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

void remove_state_file(const fs::path& path) {
  std::error_code ec;
  // Also clears a folder standing under this name; a path that does not exist is no error.
  fs::remove_all(path, ec);
}

// The first readable file decides, even if it lacks a name or version. With none readable, both
// are sent as null.
System read_system(const std::vector<fs::path>& files) {
  for (const fs::path& f : files) {
    // /etc/os-release is usually a link to /usr/lib/os-release.
    Result<std::string> text = read_regular_file(f, kOsReleaseLimit, true);
    if (!text) continue;
    sysmon::OsRelease os = sysmon::os_release_of(*text);
    return System{std::move(os.name), std::move(os.version)};
  }
  return {};
}

// One run of the client, from a start to its disable; a later start makes a new one.
struct UsageClient::Session {
  struct Pending {
    Event event;
    // Failed sends so far.
    int tries = 0;
    std::chrono::steady_clock::time_point due;
    // Called when the client is finished with the event: sent, given up, pushed out of the queue
    // or dropped by a stop. It does not mean success. It may run under the client's locks, so it
    // must not call the client.
    std::function<void()> done;
  };

  explicit Session(ClientConfig c) : config(std::move(c)) {}

  const ClientConfig config;
  // Changed under mu but atomic, because a running request reads it without the lock to know when
  // to give up.
  std::atomic<bool> stopped{false};
  std::mutex mu;  // everything below
  std::condition_variable cv;
  // Signals from the thread to those waiting for it to sleep or end; cv goes the other way.
  std::condition_variable slept;
  // Remembers a wake-up that came while the thread was not waiting.
  bool poked = false;
  bool ended = false;
  std::uint64_t sleeps = 0;
  std::uint64_t wakeups = 0;
  std::deque<Pending> queue;

  void run();
  // Under mu.
  void push(Pending p) {
    queue.push_back(std::move(p));
    // Over the cap the oldest event goes first, and its done is still called.
    while (queue.size() > kMaxQueued) {
      if (queue.front().done) queue.front().done();
      queue.pop_front();
    }
  }

 private:
  bool send(HttpClient& http, const UsageState& state, const System& system, const std::vector<Event>& events);
};

// Runs without mu, so it uses the constant config and its arguments. Any 2xx status counts as sent
// and the answer's body is ignored.
bool UsageClient::Session::send(HttpClient& http, const UsageState& state, const System& system,
                                const std::vector<Event>& events) {
  HttpRequest req;
  req.url = config.endpoint;
  req.timeout = config.timeout;
  req.max_bytes = kAnswerLimit;
  req.post = write_body(Body{config.product_key, state.install_id, config.start_reason, config.app_version, system, events});
  req.content_type = "application/json";
  req.abandon = &stopped;
  HttpResult r = http.get(req);
  return r && r->status >= 200 && r->status < 300;
}

void UsageClient::Session::run() {
  pthread_setname_np(pthread_self(), "usage");
  // Read before taking the lock, so that slow file access does not hold up track.
  const System system = read_system(config.os_release);
  std::unique_lock lock(mu);
  // Files change only under the lock and while not stopped, so a disable's delete is never undone.
  std::optional<UsageState> kept;
  if (!stopped) kept = read_state_file(config.state_file);
  // A new id starts with last report 0, which makes the first "in_use" event due at once.
  UsageState state = kept ? *kept : UsageState{uuid_hex(random_uuid_v4(), false), 0};
  if (!kept && !stopped) write_state_file(config.state_file, state);
  std::shared_ptr<HttpClient> http;
  const auto day = static_cast<std::uint64_t>(kReportEvery.count());
  const std::uint64_t now0 = now_unix_seconds();
  // A recent report leaves the rest of its interval to wait; one older than the interval is due
  // now.
  std::uint64_t next_report = state.last_report + day > now0 ? state.last_report + day : now0;

  while (!stopped) {
    // Wall time is for the report, which is compared with a time saved in the file; steady time is
    // for the queue, so setting the clock does not move retries.
    const std::uint64_t wall = now_unix_seconds();
    const auto mono = clock().mono();
    if (wall >= next_report) {
      push(Pending{Event{"in_use", {}, wall}, 0, mono + kBatchDelay, {}});
      // Moved on before anything is sent, so this run queues one report per interval. The file
      // changes only after success, so a run that fails leaves the report due at the next start.
      next_report = wall + day;
    }
    std::optional<std::chrono::steady_clock::time_point> due;
    for (const Pending& p : queue)
      if (!due || p.due < *due) due = p.due;
    if (due && *due <= mono) {
      // One due event takes the whole queue along, so later ones go in the same request.
      std::deque<Pending> batch = std::exchange(queue, {});
      std::vector<Event> events;
      for (const Pending& p : batch) events.push_back(p.event);
      // Released for the network call, so that track and disable do not wait for it. Events
      // arriving meanwhile collect in the emptied queue.
      lock.unlock();
      if (!http) http = make_http_client(config.http);
      const bool sent = send(*http, state, system, events);
      lock.lock();
      const auto after = clock().mono();
      std::deque<Pending> again;
      bool reported = false;
      for (Pending& p : batch) {
        // The first failure waits 5 seconds, the second 30, and the third gives the event up.
        // Delays count from the end of the send. After a stop nothing is retried.
        if (!sent && !stopped && ++p.tries < kTries) {
          p.due = after + kRetryAfter[p.tries - 1];
          again.push_back(std::move(p));
          continue;
        }
        reported = reported || (sent && p.event.name == "in_use");
        if (p.done) p.done();
      }
      // Leaves before the write below, because disable may already have deleted the file.
      if (stopped) break;
      if (reported) {
        state.last_report = now_unix_seconds();
        write_state_file(config.state_file, state);
      }
      // What failed is older than what came during the send: it goes first, and first when over the cap.
      for (Pending& p : queue) again.push_back(std::move(p));
      queue.clear();
      for (Pending& p : again) push(std::move(p));
      continue;
    }
    std::chrono::steady_clock::duration wait = kLongestSleep;
    if (due) wait = std::min(wait, *due - mono);
    // next_report is above wall here, since a report that was due has just moved it on, so the
    // unsigned subtraction cannot wrap.
    wait = std::min<std::chrono::steady_clock::duration>(wait, std::chrono::seconds(next_report - wall));
    // Counted under mu just before waiting, which releases it, so a caller of settle that sees the
    // new count knows that the due work is done.
    ++sleeps;
    slept.notify_all();
    cv.wait_for(lock, wait, [this] { return poked || stopped.load(); });
    poked = false;
    ++wakeups;
  }
  // Events left by the destructor end here; disable takes the queue itself.
  for (Pending& p : queue)
    if (p.done) p.done();
  queue.clear();
  ended = true;
  slept.notify_all();
}

// Stops the session but keeps its state file, unlike disable. It waits at most 1.5 seconds; a
// slower thread goes on with its own share of the session.
UsageClient::~UsageClient() {
  std::shared_ptr<Session> s;
  {
    std::lock_guard lock(mu_);
    s = std::move(current_);
  }
  if (!s) return;
  std::unique_lock lock(s->mu);
  s->stopped = true;
  s->cv.notify_all();
  s->slept.wait_for(lock, std::chrono::milliseconds(1500), [&] { return s->ended; });
}

void UsageClient::start(ClientConfig config) {
  std::lock_guard lock(mu_);
  // A second start changes nothing: the running session keeps its config until disable.
  if (current_) return;
  auto s = std::make_shared<Session>(std::move(config));
  try {
    std::thread([s] { s->run(); }).detach();
  } catch (const std::system_error&) {
    return;  // no statistics this run; nothing towards the user
  }
  current_ = std::move(s);
}

void UsageClient::disable() {
  // Held to the end, so a start cannot create a new state file that the delete below would remove.
  std::lock_guard lock(mu_);
  std::shared_ptr<Session> s = std::move(current_);
  if (!s) return;
  std::deque<Session::Pending> dropped;
  {
    std::lock_guard session(s->mu);
    s->stopped = true;
    // Taken out here so that their done functions run after the session's lock is released.
    dropped = std::exchange(s->queue, {});
    s->cv.notify_all();
  }
  for (Session::Pending& p : dropped)
    if (p.done) p.done();
  // After the session's lock: its thread writes the file no more.
  remove_state_file(s->config.state_file);
}

void UsageClient::track(std::string name, Props props, bool at_once, std::function<void()> done) {
  std::shared_ptr<Session> s;
  {
    std::lock_guard lock(mu_);
    s = current_;
  }
  if (s) {
    std::lock_guard lock(s->mu);
    // A disable may have come between the two locks; the event is then dropped and done called at
    // once.
    if (!s->stopped) {
      const auto now = clock().mono();
      s->push(Session::Pending{Event{std::move(name), std::move(props), now_unix_seconds()}, 0,
                               at_once ? now : now + kBatchDelay, std::move(done)});
      s->poked = true;
      s->cv.notify_all();
      return;
    }
  }
  if (done) done();
}

bool UsageClient::running() const {
  std::lock_guard lock(mu_);
  return current_ != nullptr;
}

void UsageClient::settle() {
  std::shared_ptr<Session> s;
  {
    std::lock_guard lock(mu_);
    s = current_;
  }
  if (!s) return;
  std::unique_lock lock(s->mu);
  // A thread now asleep has already counted that sleep, so the next one is awaited: at 4, settle
  // waits for 5. Events not yet due stay queued, and an ended thread also releases the wait.
  const std::uint64_t after = s->sleeps + 1;
  s->poked = true;
  s->cv.notify_all();
  s->slept.wait(lock, [&] { return s->sleeps >= after || s->ended; });
}

// Belongs to the current session, so it starts again from 0 after a disable and start.
std::uint64_t UsageClient::wakeups() const {
  std::shared_ptr<Session> s;
  {
    std::lock_guard lock(mu_);
    s = current_;
  }
  if (!s) return 0;
  std::lock_guard lock(s->mu);
  return s->wakeups;
}

std::optional<std::pair<std::string, std::string>> usage_service() {
  std::string endpoint = TUMBLEDEN_USAGE_ENDPOINT;
  std::string key = TUMBLEDEN_USAGE_KEY;
  if (const char* e = test_hook(TestHook::UsageEndpoint)) endpoint = e;
  if (const char* k = test_hook(TestHook::UsageKey)) key = k;
  // Values from the test hooks pass the same test; a missing part or an address without https
  // means no statistics.
  if (endpoint.empty() || key.empty() || !endpoint.starts_with("https://")) return std::nullopt;
  return std::pair{std::move(endpoint), std::move(key)};
}

void track_app_update(shell::App& app, std::string_view version, std::string_view status,
                      std::optional<std::string_view> reason) {
  std::shared_ptr<UsageClient> client = app.try_state<UsageClient>();
  if (!client) return;
  Props props{{"from_version", kVersion}, {"to_version", std::string(version)}, {"status", std::string(status)}};
  if (reason) props.emplace_back("reason", std::string(*reason));
  // Install events wait because a restart or exit may follow at once; the others join the next
  // batch.
  if (!status.starts_with("install")) {
    client->track("app_update", std::move(props));
    return;
  }
  struct Signal {
    std::mutex mu;
    std::condition_variable cv;
    bool fired = false;
  };
  // Shared with the callback, which may fire after the wait has timed out and this function has
  // returned.
  auto signal = std::make_shared<Signal>();
  client->track("app_update", std::move(props), true, [signal] {
    std::lock_guard lock(signal->mu);
    signal->fired = true;
    signal->cv.notify_all();
  });
  std::unique_lock lock(signal->mu);
  // The flag covers a callback that fired before the wait began. A failed first send leaves the
  // event queued for a retry, so the wait then runs its full half second.
  signal->cv.wait_for(lock, kInstallWait, [&] { return signal->fired; });
}

}  // namespace tumbleden::usage
