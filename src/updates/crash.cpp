/*
 * Switches crash reporting on and off and strips personal data from each event before it may
 * leave. Starting moves a shared slot from Off to Starting and leaves the client to a detached
 * thread, which moves the slot on to Running only if nobody stopped it meanwhile; stopping takes
 * the client back out and discards pending reports. The paths must be set first, since starting
 * does nothing without them. The client gets the filter and the permission flag as plain function
 * pointers, so both work on state kept here. The filter drops whatever is not fatal or not
 * permitted and passes the texts of the rest through a chain of masks.
 */
#include "updates/crash.hpp"

#include <pthread.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>

#include "base/json.hpp"
#include "base/persist.hpp"
#include "base/threads.hpp"
#include "base/version.hpp"

namespace tumbleden::crash {
namespace {

std::mutex paths_mu;
// Guarded by paths_mu and filled once; readers get a copy, so they hold no lock while using it.
std::optional<CrashPaths> paths_slot;
// Kept apart from the slot so that the filter can read it without taking the slot lock.
std::atomic<bool> allowed{false};

// The client is held only while the state is Running; mu guards both, so they change together.
struct Slot {
  std::mutex mu;
  SlotState state = SlotState::Off;
  std::shared_ptr<Client> client;
};
Slot& slot() {
  static auto* s = new Slot;  // never destroyed: a detached thread may still reach it at exit
  return *s;
}

std::mutex hook_mu;
std::function<void()> client_built_hook;

// Set by the crash-report client in the environment of the helper process it starts.
constexpr const char* kReporterMark = "TUMBLEDEN_CRASH_REPORTER";

// Builds the client without holding the slot lock, then installs it only if the slot is still
// Starting. After a stop and a new start two such threads can overlap: the first to find Starting
// installs its client, and the other finds Running and closes its own.
void thread_body(CrashPaths paths) {
  std::optional<ClientOptions> options = init_crash_reporting(paths);
  auto client = options ? std::make_shared<Client>(std::move(*options)) : nullptr;
  {
    std::function<void()> hook;
    {
      std::lock_guard lock(hook_mu);
      // Copied out so that the hook runs unlocked and may itself set another hook. It runs even
      // when no client could be built.
      hook = client_built_hook;
    }
    if (hook) hook();
  }
  bool installed = false;
  {
    std::lock_guard lock(slot().mu);
    if (slot().state == SlotState::Starting && client) {
      // Done under the slot lock, so whoever sees Running knows the active client has been set.
      set_active_client(client);
      slot().client = client;
      slot().state = SlotState::Running;
      installed = true;
    } else if (slot().state == SlotState::Starting) {
      slot().state = SlotState::Off;
    }
  }
  if (!installed) {
    if (client) client->close();
    return;
  }
  // Runs after the lock is released, so a stop need not wait for the sending.
  client->send_pending();
}

// The user-name run after a home prefix ends at white space or one of these.
bool ends_user_name(std::string_view text, std::size_t i, std::size_t& width) {
  const auto c = static_cast<unsigned char>(text[i]);
  width = 1;
  if (c < 0x80) return std::string_view("\"')/:\\`").find(static_cast<char>(c)) != std::string_view::npos ||
                       c == ' ' || (c >= 0x09 && c <= 0x0d);
  // Unicode white space, decoded from UTF-8; bytes that are not UTF-8 belong to the name.
  char32_t cp = 0;
  // The lead byte gives the sequence length; a stray continuation byte gives 0 and counts as part
  // of the name.
  std::size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
  if (n == 0 || i + n > text.size()) return false;
  // Keeps the payload bits of the lead byte. For E3 80 80, n is 3 and the mask 0x0f, leaving 3;
  // two shifts by six bits then give 0x3000, a space.
  cp = c & (0xff >> (n + 1));
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xc0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3f);
  }
  const bool space = cp == 0x85 || cp == 0xa0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 ||
                     cp == 0x2029 || cp == 0x202f || cp == 0x205f || cp == 0x3000;
  if (space) width = n;
  return space;
}

// Replaces the name after each known prefix, wherever it stands: "/Users/ann/x" becomes
// "/Users/<user>/x". Prefixes are matched case by case, and an empty name adds no placeholder.
std::string mask_user_names(std::string_view text) {
  static constexpr std::string_view kPrefixes[] = {"/Users/", "/home/", "\\Users\\", "\\users\\"};
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t matched = 0;
    for (std::string_view p : kPrefixes)
      if (text.substr(i).starts_with(p)) {
        matched = p.size();
        break;
      }
    if (matched == 0) {
      out += text[i++];
      continue;
    }
    out.append(text.substr(i, matched));
    i += matched;
    std::size_t end = i, width = 1;
    while (end < text.size() && !ends_user_name(text, end, width)) ++end;
    if (end > i) out += "<user>";
    // The ending character is not consumed, so a slash there can open the next prefix, as in
    // "/home/ann/home/bob".
    i = end;
  }
  return out;
}

// The user's own home folder, wherever it is, becomes "~".
std::string mask_home(std::string text) {
  const char* env = std::getenv("HOME");
  std::string_view home = env ? env : "";
  while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
  // A home of "/" would turn every slash into "~", so it is ignored, as is an unset or relative
  // one.
  if (home.size() < 2 || home.front() != '/') return text;
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(home, from)) != std::string::npos;) {
    const std::size_t after = at + home.size();
    std::size_t width = 1;
    // The match is only the start of a longer name: with a home of "/srv/ann", "/srv/anna/x" is
    // copied unchanged while "/srv/ann/x" becomes "~/x".
    if (after < text.size() && !ends_user_name(text, after, width)) {
      out.append(text, from, after - from);
      from = after;
      continue;
    }
    out.append(text, from, at - from);
    out += "~";
    from = after;
  }
  out.append(text, from);
  return out;
}

bool local_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
}
bool domain_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'; }

std::string mask_emails(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t p = 0;
  for (std::size_t at; (at = text.find('@', p)) != std::string_view::npos;) {
    std::size_t start = at;
    while (start > p && local_char(text[start - 1]) && static_cast<unsigned char>(text[start - 1]) < 0x80) --start;
    std::size_t end = at + 1;
    while (end < text.size() && domain_char(text[end]) && static_cast<unsigned char>(text[end]) < 0x80) ++end;
    while (end > at + 1 && text[end - 1] == '.') --end;
    const std::string_view domain = text.substr(at + 1, end - at - 1);
    // Needs a local part and a dotted domain. Trailing dots were trimmed before, so the full stop
    // of a sentence survives. The find also proves the domain non-empty before front() is called.
    if (start < at && domain.find('.') != std::string_view::npos && domain.front() != '.') {
      out.append(text.substr(p, start - p));
      out += "<email>";
      p = end;
    } else {
      out.append(text.substr(p, at + 1 - p));
      p = at + 1;
    }
  }
  out.append(text.substr(p));
  return out;
}

bool hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The caller must make sure that 36 characters are left from i on; there is no bounds check here.
bool uuid_at(std::string_view text, std::size_t i) {
  for (std::size_t k = 0; k < 36; ++k) {
    const char c = text[i + k];
    if (k == 8 || k == 13 || k == 18 || k == 23 ? c != '-' : !hex(c)) return false;
  }
  return true;
}

// Masks UUIDs in either letter case. Neighbouring characters are not looked at, so one inside a
// longer word is masked too.
std::string mask_ids(std::string_view text) {
  if (text.size() < 36) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i + 36 <= text.size()) {
    if (uuid_at(text, i)) {
      out += "<id>";
      i += 36;
    } else {
      out += text[i++];
    }
  }
  out.append(text.substr(i));
  return out;
}

// A missing key, a non-string value and a non-object all give an empty string, so callers can
// compare without checking first.
std::string text_at(const json::Json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Leaves anything but a string untouched, so callers may pass fields whose shape varies.
void scrub_field(json::Json& object, const char* key, std::string (*scrub)(std::string_view)) {
  if (!object.is_object()) return;
  auto it = object.find(key);
  if (it != object.end() && it->is_string()) *it = scrub(it->get_ref<const std::string&>());
}

}  // namespace

// The first call wins and later ones change nothing. The environment is the part after the last
// dot, so an identifier ending in ".dev" gives "dev"; one without a dot is used whole.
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
  // A set variable replaces the built-in endpoint entirely: if it does not parse, the answer is
  // none, with no fall back.
  std::string dsn = env ? env : TUMBLEDEN_CRASH_ENDPOINT;
  if (!parse_dsn(dsn)) return std::nullopt;
  return dsn;
}

bool is_crash_reporter_process() { return std::getenv(kReporterMark) != nullptr; }

// A missing file or a missing key means yes, but a file that cannot be read or parsed, or a value
// that is not a boolean, means no: in doubt nothing is reported.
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

SlotState crash_slot_state() {
  std::lock_guard lock(slot().mu);
  return slot().state;
}

// Relaxed order is enough because no other data is published through the flag.
bool crash_reports_allowed() { return allowed.load(std::memory_order_relaxed); }

void set_client_built_hook(std::function<void()> hook) {
  std::lock_guard lock(hook_mu);
  client_built_hook = std::move(hook);
}

void start_crash_reporting() {
  std::optional<CrashPaths> paths = crash_paths();
  if (!paths) return;
  allowed = true;
  // Held across the spawn, so the new thread cannot look at the slot before this function has
  // settled its state.
  std::lock_guard lock(slot().mu);
  if (slot().state != SlotState::Off) return;
  slot().state = SlotState::Starting;
  Result<void> started = try_spawn_detached(0, [paths = *paths] {
    pthread_setname_np(pthread_self(), "crash-reports");
    thread_body(paths);
  });
  if (!started) slot().state = SlotState::Off;
}

void stop_crash_reporting() {
  // Cleared first, so the filter in this process already refuses events while the client is being
  // closed.
  allowed = false;
  std::shared_ptr<Client> client;
  SlotState was;
  {
    std::lock_guard lock(slot().mu);
    // Off also tells a thread that is still starting to close its client instead of installing it.
    was = std::exchange(slot().state, SlotState::Off);
    client = std::move(slot().client);
  }
  if (was == SlotState::Running) {
    set_active_client(nullptr);
    if (client) client->close();
  }
  // Done whatever the state was, so reports left by an earlier run go too.
  if (std::optional<CrashPaths> paths = crash_paths()) discard_pending(paths->folder);
}

std::optional<ClientOptions> init_crash_reporting(const CrashPaths& paths) {
  std::optional<std::string> text = crash_report_dsn();
  std::optional<Dsn> dsn = text ? parse_dsn(*text) : std::nullopt;
  if (!dsn) return std::nullopt;
  ClientOptions o;
  o.dsn = std::move(*dsn);
  o.release = std::string("tumbleden@") + kVersion;
  o.environment = paths.environment;
  o.folder = paths.folder;
  o.before_send = &filter_crash_event;
  o.allowed = &crash_reports_allowed;
  o.http = app_http_config();
  // Must follow the line above, which assigns the whole configuration and would overwrite the
  // proxy.
  o.http.proxy = proxy_from_environment();
  return o;
}

std::optional<json::Json> filter_crash_event(json::Json event) {
  if (!event.is_object() || text_at(event, "level") != "fatal") return std::nullopt;
  bool may = crash_reports_allowed();
  // The helper process has its own copy of the flag, which the app's switch does not reach, so it
  // reads the saved setting afresh; without paths the event is dropped.
  if (is_crash_reporter_process()) {
    std::optional<CrashPaths> paths = crash_paths();
    may = paths && read_crash_reports_setting(paths->settings);
  }
  if (!may) return std::nullopt;
  json::Json* values = nullptr;
  if (auto ex = event.find("exception"); ex != event.end() && ex->is_object())
    if (auto v = ex->find("values"); v != ex->end() && v->is_array()) values = &*v;
  // A panic that is expected is no crash to report, so one such exception drops the whole event.
  if (expecting_panic() && values) {
    for (const json::Json& e : *values)
      if (e.is_object() && e.contains("mechanism") && text_at(e["mechanism"], "type") == "panic") return std::nullopt;
  }
  event.erase("server_name");
  event.erase("user");
  scrub_field(event, "message", &scrub_emails);
  // The message may be a plain string or an object holding the formatted text; the call above
  // handles the first and this one the second.
  if (event.contains("message") && event["message"].is_object()) scrub_field(event["message"], "formatted", &scrub_emails);
  if (event.contains("logentry")) scrub_field(event["logentry"], "message", &scrub_emails);
  if (values) {
    for (json::Json& e : *values) {
      scrub_field(e, "value", &scrub_emails);
      if (!e.is_object() || !e.contains("stacktrace") || !e["stacktrace"].is_object()) continue;
      json::Json& frames = e["stacktrace"]["frames"];
      if (!frames.is_array()) continue;
      for (json::Json& f : frames) {
        if (!f.is_object()) continue;
        if (!f.contains("function")) f["in_app"] = false;
        // Every path a frame carries, not only the file names the service scrubs itself.
        for (const char* key : {"package", "filename", "abs_path"}) scrub_field(f, key, &scrub_home_paths);
      }
    }
  }
  if (event.contains("debug_meta") && event["debug_meta"].is_object()) {
    json::Json& images = event["debug_meta"]["images"];
    if (images.is_array())
      for (json::Json& image : images)
        for (const char* key : {"name", "debug_file", "code_file"}) scrub_field(image, key, &scrub_home_paths);
  }
  return event;
}

// The user's own home first: masking a user name after "/home/" could otherwise eat the slash that
// starts a later copy of it, and a second pass would then mask more.
std::string scrub_home_paths(std::string_view text) { return mask_user_names(mask_home(std::string(text))); }

// The order matters. A home folder with an "@" in its name must be matched before the e-mail mask
// alters it, and a UUID used as a local part must still be whole then: masked as "<id>" first, it
// would leave no local part and the domain would stay readable.
std::string scrub_emails(std::string_view text) { return mask_ids(mask_emails(scrub_home_paths(text))); }

}  // namespace tumbleden::crash
