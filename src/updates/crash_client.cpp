/*
 * Turns a panic or an exception nobody caught into one fatal event, stores it as a file and posts
 * it over HTTPS. A capture passes through build_event, the before_send hook, envelope and
 * write_pending; send_file then reads that same file back and posts it, so a report that could not
 * go out stays on disk for a later send_pending. Panics and the terminate handler find the client
 * through one atomic shared pointer, so nothing is reported until set_active_client has run. The
 * closed_ flag, guarded by the client's mutex, keeps new captures and sends from starting but does
 * not interrupt one under way.
 */
#include "updates/crash_client.hpp"

#include <cxxabi.h>
#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <unwind.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <thread>
#include <typeinfo>

#include <fmt/format.h>

#include "base/version.hpp"

namespace tumbleden::crash {
namespace {

constexpr std::size_t kMaxMessage = 8192;       // what the service keeps of a message
constexpr std::size_t kMaxEnvelope = 1 << 20;  // a pending file larger than this is not ours
constexpr std::string_view kSuffix = ".envelope";

// Each reader loads its own reference, so a client that is replaced or cleared in the meantime
// lives on until the capture using it has ended.
std::atomic<std::shared_ptr<Client>> active;

bool lower_hex(std::string_view s, std::size_t n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The empty check is needed because all_of answers true for an empty string, which would let a DSN
// without a project or port number through.
bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Matches the names capture_fatal gives: 32 hex digits and the suffix, 41 characters in all.
// trim_pending considers only such names, so a file called anything else in the folder is neither
// sent nor deleted.
bool pending_name(std::string_view name) {
  return name.size() == 32 + kSuffix.size() && name.ends_with(kSuffix) && lower_hex(name.substr(0, 32), 32);
}

std::string rfc3339_now() {
  std::timespec ts{};
  std::timespec_get(&ts, TIME_UTC);
  std::tm tm{};
  gmtime_r(&ts.tv_sec, &tm);
  // tm_year counts from 1900 and tm_mon from 0, hence the additions. The nanoseconds are cut to
  // milliseconds: 45678901 becomes "045".
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec, ts.tv_nsec / 1000000);
}

// The replace handler turns invalid UTF-8, such as a message cut in the middle of a character,
// into a replacement mark instead of throwing during a capture. An indent of -1 keeps the JSON on
// one line, which the envelope's line layout relies on.
std::string dump(const json::Json& j) { return j.dump(-1, ' ', false, json::Json::error_handler_t::replace); }

std::string hex_address(std::uintptr_t a) { return fmt::format("0x{:x}", a); }

// The demangler's result comes from malloc, so it is freed here; a name it cannot decode is
// returned as it is.
std::string demangle(const char* name) {
  int status = 0;
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string s = status == 0 && out ? out : name;
  std::free(out);
  return s;
}

// Opens (making it when missing) a folder inside `parent_fd`; never through a link.
int open_folder_at(int parent_fd, const char* name) {
  ::mkdirat(parent_fd, name, 0700);
  // The result of mkdirat is not looked at: a folder that already exists is the usual case, and
  // any other failure shows up here as -1.
  return ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// <folder>/pending, made when missing; -1 when it cannot be had without following a link there.
int open_pending(const std::filesystem::path& folder, bool create) {
  std::error_code ec;
  if (create) std::filesystem::create_directories(folder.parent_path(), ec);
  // Links in the path above the crashes folder are followed; only the crashes folder itself and
  // "pending" are refused when they are links.
  int parent = ::open(folder.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return -1;
  const std::string leaf = folder.filename().string();
  // Without create a missing folder simply gives -1, so sending or discarding where no report was
  // ever written leaves no empty folders behind.
  int crashes = create ? open_folder_at(parent, leaf.c_str())
                       : ::openat(parent, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  ::close(parent);
  if (crashes < 0) return -1;
  int pending = create ? open_folder_at(crashes, "pending")
                       : ::openat(crashes, "pending", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  ::close(crashes);
  // The caller owns the descriptor and closes it, here through FdCloser.
  return pending;
}

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Answers the whole file or nothing, so a caller never works on part of a report.
std::optional<std::string> read_pending(int dir_fd, const std::string& name) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that carries a report's name; the S_ISREG
  // test below then refuses it.
  int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  FdCloser closer{fd};
  struct stat st {};
  // The checks use the open descriptor, so they describe the very file that is read, even if the
  // name is given to another one meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(kMaxEnvelope)) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    // A read of 0 means the file became shorter after fstat, which counts as a failure too.
    if (n <= 0) return std::nullopt;
    got += static_cast<std::size_t>(n);
  }
  return bytes;
}

// O_EXCL demands a new name, so an existing report is never overwritten.
bool write_pending(int dir_fd, const std::string& name, const std::string& bytes) {
  int fd = ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t put = 0;
  while (put < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (n <= 0) break;
    put += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // A file that could not be written in full is removed, so that a later run does not find half a
  // report.
  if (put == bytes.size()) return true;
  ::unlinkat(dir_fd, name.c_str(), 0);
  return false;
}

struct Uname {
  std::string release, machine;
};
// Asked once for the process. The struct starts zeroed, so a failing uname leaves empty strings in
// the event.
const Uname& system_name() {
  static const Uname u = [] {
    utsname n{};
    ::uname(&n);
    return Uname{n.release, n.machine};
  }();
  return u;
}

// ---- stack and modules ----

struct Walk {
  std::vector<std::uintptr_t>* out;
  std::size_t max;
};

// Called by _Unwind_Backtrace once per frame, from the innermost outwards. Any answer other than
// _URC_NO_REASON ends the walk, which is how the limit and a zero address stop it.
_Unwind_Reason_Code walk_frame(_Unwind_Context* context, void* arg) {
  auto* walk = static_cast<Walk*>(arg);
  if (walk->out->size() >= walk->max) return _URC_END_OF_STACK;
  int before = 0;
  std::uintptr_t ip = _Unwind_GetIPInfo(context, &before);
  if (ip == 0) return _URC_END_OF_STACK;
  walk->out->push_back(ip);
  return _URC_NO_REASON;
}

// Uses the first 16 bytes of the id and fills a shorter one with zeros. An id starting 01 02 03 04
// 05 06 07 08 gives "04030201-0605-0807-...".
std::string guid_of(const std::vector<unsigned char>& id) {
  unsigned char b[16] = {0};
  std::copy_n(id.begin(), std::min<std::size_t>(16, id.size()), b);
  // The first three fields are read little-endian, as the service expects of ELF build ids.
  return fmt::format("{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}", b[3],
                     b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

std::vector<unsigned char> build_id_of(const dl_phdr_info* info) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_NOTE) continue;
    // p_vaddr is relative to where the module was loaded, so the load address is added to reach
    // the note in memory.
    const auto* p = reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr);
    const unsigned char* end = p + ph.p_memsz;
    while (p + sizeof(ElfW(Nhdr)) <= end) {
      ElfW(Nhdr) note;
      std::memcpy(&note, p, sizeof note);
      const unsigned char* name = p + sizeof note;
      // Name and description are each padded to a multiple of 4 bytes: a size of 5 takes up 8, a
      // size of 20 stays 20.
      const unsigned char* desc = name + ((note.n_namesz + 3) & ~3u);
      const unsigned char* next = desc + ((note.n_descsz + 3) & ~3u);
      // An entry whose sizes lead past the segment, or not forward at all, ends the search of this
      // segment before its contents are read.
      if (next > end || next <= p) break;
      // The name size of 4 counts the zero byte that ends "GNU".
      if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0)
        return {desc, desc + note.n_descsz};
      p = next;
    }
  }
  // With no build id, add_image reports an empty code_id and a debug_id of zeros.
  return {};
}

const std::string& own_program() {
  static const std::string path = [] {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
  }();
  return path;
}

// A dl_iterate_phdr callback: answering 0 goes on to the next module, so a skipped module does not
// end the listing.
int add_image(dl_phdr_info* info, std::size_t, void* arg) {
  auto* images = static_cast<json::Json*>(arg);
  std::uintptr_t low = UINTPTR_MAX, high = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    // Finds the span from the lowest to the highest loadable byte. Segments at 0x0 with 0x1000
    // bytes and at 0x2000 with 0x500 bytes give an image_size of 0x2500, gaps included.
    low = std::min<std::uintptr_t>(low, ph.p_vaddr);
    high = std::max<std::uintptr_t>(high, ph.p_vaddr + ph.p_memsz);
  }
  // Still at its start value when the module has no loadable segment; there is no address range to
  // report then.
  if (low == UINTPTR_MAX) return 0;
  std::string file = info->dlpi_name && *info->dlpi_name ? info->dlpi_name : "";
  if (file.empty()) {
    if (!images->empty()) return 0;  // the vdso and the like: only the program itself goes unnamed
    file = own_program();
  }
  const std::vector<unsigned char> id = build_id_of(info);
  std::string code_id;
  for (unsigned char c : id) code_id += fmt::format("{:02x}", c);
  json::Json image = {{"type", "elf"},
                      {"code_file", file},
                      {"code_id", code_id},
                      {"debug_id", guid_of(id)},
                      {"image_addr", hex_address(info->dlpi_addr + low)},
                      {"image_size", high - low}};
  images->push_back(std::move(image));
  return 0;
}

json::Json frames_of(const std::vector<std::uintptr_t>& addresses) {
  json::Json frames = json::Json::array();
  Dl_info program{};
  const void* program_base = nullptr;
  // This function's own address tells which module is ours; frames in the same module are marked
  // in_app below.
  if (::dladdr(reinterpret_cast<void*>(&frames_of), &program)) program_base = program.dli_fbase;
  // Oldest first, as the service reads them.
  for (auto it = addresses.rbegin(); it != addresses.rend(); ++it) {
    json::Json frame = {{"instruction_addr", hex_address(*it)}};
    Dl_info info{};
    bool in_app = false;
    // A return address points behind its call. When the call is the last instruction of a
    // function, that address already belongs to the next one, so the lookup uses one byte less
    // while the event keeps the real address.
    if (::dladdr(reinterpret_cast<void*>(*it - 1), &info)) {
      if (info.dli_fname && *info.dli_fname) frame["package"] = info.dli_fname;
      // dladdr knows only dynamic symbols, so a frame may have no function name; its address and
      // the image list still locate it.
      if (info.dli_sname) frame["function"] = demangle(info.dli_sname);
      in_app = info.dli_fbase == program_base;
    }
    frame["in_app"] = in_app;
    frames.push_back(std::move(frame));
  }
  return frames;
}

// ---- panics ----

thread_local bool panic_flag = false;
// Two guards against reporting twice: this one notices the same thread coming back into the
// handler, the atomic one notices a second thread failing at the same time.
thread_local bool in_terminate = false;
std::atomic<bool> terminating{false};

void capture_with(const Capture& capture) {
  if (auto client = active_client()) client->capture_fatal(capture);
}

[[noreturn]] void on_terminate() {
  if (in_terminate) std::abort();  // a terminate inside this handler
  in_terminate = true;
  // The first thread gets false and goes on. A later one waits, because aborting at once would cut
  // off the first one's sending; ten seconds is longer than the default send_timeout of three.
  if (terminating.exchange(true)) {
    // Another thread is reporting; it ends the process.
    std::this_thread::sleep_for(std::chrono::seconds(10));
    std::abort();
  }
  Capture capture;
  capture.addresses = current_stack();
  bool report = true;
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const Panic& p) {
      // panic() marks what it has handed to a client, so the failure is not reported a second time
      // here. A panic raised while no client was active is still unmarked and goes to the one
      // active now, if any. The type keeps its default, "Panic".
      report = !p.captured;
      capture.message = p.what();
    } catch (const std::exception& x) {
      capture.message = x.what();
      // typeid on the reference gives the thrown type, for instance std::out_of_range, and not
      // std::exception.
      capture.exception_type = demangle(typeid(x).name());
    } catch (...) {
      capture.message = "an exception of unknown type";
      capture.exception_type = "unknown";
    }
  } else {
    capture.message = "terminate called without an exception";
    capture.exception_type = "terminate";
  }
  if (report) {
    // An exception leaving this handler would start another terminate, so it is swallowed and the
    // abort below is still reached.
    try {
      capture_with(capture);
    } catch (...) {
    }
  }
  std::abort();
}

}  // namespace

// Returns a reference to the calling thread's own flag, so ExpectingPanic can set it and later
// restore it without affecting other threads.
bool& expecting_panic() { return panic_flag; }

void panic(std::string_view message) {
  Panic p{std::string(message)};
  // Reported before the throw, because the frames that led here are gone once a guard up the stack
  // has caught the exception.
  if (auto client = active_client()) {
    Capture capture;
    capture.message = std::string(message.substr(0, kMaxMessage));
    capture.addresses = current_stack();
    client->capture_fatal(capture);
    // Set whatever capture_fatal answered: an event the hook dropped or one that is still pending
    // must not be captured again. It has to come before the throw, which copies the Panic.
    p.captured = true;
  }
  throw p;
}

void install_panic_handler() { std::set_terminate(&on_terminate); }

void set_active_client(std::shared_ptr<Client> client) { active.store(std::move(client)); }
std::shared_ptr<Client> active_client() { return active.load(); }

// No frame is skipped, so the handler's or panic's own frames count towards the limit.
std::vector<std::uintptr_t> current_stack(std::size_t max) {
  std::vector<std::uintptr_t> out;
  out.reserve(std::min<std::size_t>(max, 64));
  Walk walk{&out, max};
  _Unwind_Backtrace(&walk_frame, &walk);
  return out;
}

json::Json loaded_images() {
  json::Json images = json::Json::array();
  dl_iterate_phdr(&add_image, &images);
  return images;
}

// Two digits for each of 16 bytes. The id is also the file name, and pending_name would not
// recognise one of another length.
std::string new_event_id() {
  unsigned char bytes[16];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // No entropy to be had: time and address still keep two reports apart.
    auto t = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::memcpy(bytes, &t, 8);
    auto a = reinterpret_cast<std::uintptr_t>(&t);
    std::memcpy(bytes + 8, &a, std::min(sizeof a, std::size_t{8}));
  }
  std::string id;
  for (unsigned char c : bytes) id += fmt::format("{:02x}", c);
  return id;
}

std::optional<Dsn> parse_dsn(std::string_view text) {
  constexpr std::string_view scheme = "https://";
  if (text.size() > 512 || !text.starts_with(scheme)) return std::nullopt;
  std::string_view rest = text.substr(scheme.size());
  const std::size_t at = rest.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view key = rest.substr(0, at);
  if (!lower_hex(key, 32)) return std::nullopt;  // also refuses "key:password"
  rest.remove_prefix(at + 1);
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view authority = rest.substr(0, slash);
  // Everything behind the first slash has to be digits, so a second slash, a query or a missing
  // project is refused by the test below.
  const std::string_view project = rest.substr(slash + 1);
  if (!digits(project) || project.size() > 20) return std::nullopt;
  std::string_view host = authority;
  if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    // At most five digits keep strtol in range; 70000 passes this test and is refused by the next
    // one.
    if (!digits(port) || port.size() > 5) return std::nullopt;
    const long n = std::strtol(std::string(port).c_str(), nullptr, 10);
    if (n < 1 || n > 65535) return std::nullopt;
    host = authority.substr(0, colon);
  }
  if (host.empty()) return std::nullopt;
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!ok) return std::nullopt;
  }
  // The host field keeps the port, because send_file builds its URL from it.
  return Dsn{std::string(key), std::string(authority), std::string(project), std::string(text)};
}

std::string proxy_from_environment() {
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as not set, and the next name is tried.
    if (v && *v) return v;
  }
  return {};
}

Client::Client(ClientOptions options) : options_(std::move(options)) {
  // Reads options_, since the parameter has already been moved from.
  http_ = make_http_client(options_.http);
}

void Client::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
}

json::Json Client::build_event(const Capture& capture, const std::string& event_id) const {
  const Uname& u = system_name();
  // The terminate handler passes its message uncut, so the limit is applied here as well; for a
  // panic it has already been applied.
  json::Json exception = {{"type", capture.exception_type},
                          {"value", capture.message.substr(0, kMaxMessage)},
                          {"mechanism", {{"type", "panic"}, {"handled", false}}},
                          {"stacktrace", {{"frames", frames_of(capture.addresses)}}}};
  return json::Json{{"event_id", event_id},
                    {"timestamp", rfc3339_now()},
                    {"platform", "native"},
                    {"level", "fatal"},
                    {"release", options_.release},
                    {"environment", options_.environment},
                    {"exception", {{"values", json::Json::array({std::move(exception)})}}},
                    {"contexts",
                     {{"os", {{"type", "os"}, {"name", "Linux"}, {"version", u.release}}},
                      {"device", {{"type", "device"}, {"arch", u.machine}}},
                      {"runtime", {{"type", "runtime"}, {"name", "libstdc++"}, {"version", __VERSION__}}}}},
                    {"sdk", {{"name", "tumbleden"}, {"version", kVersion}}},
                    {"debug_meta", {{"images", loaded_images()}}}};
}

// The item's length must equal the bytes that follow, so the event is dumped once and that same
// string is measured and appended. Line breaks within strings are escaped by the dump, which
// leaves exactly three lines.
std::string Client::envelope(const json::Json& event, const std::string& event_id) const {
  const std::string body = dump(event);
  json::Json header = {{"event_id", event_id}, {"dsn", options_.dsn.text}, {"sent_at", rfc3339_now()}};
  json::Json item = {{"type", "event"}, {"length", body.size()}};
  return dump(header) + "\n" + dump(item) + "\n" + body + "\n";
}

bool Client::capture_fatal(const Capture& capture) {
  {
    // Held only for the check. The hook and the sending run without it, so close() does not wait
    // for the network.
    std::lock_guard lock(mu_);
    if (closed_) return false;
  }
  const std::string id = new_event_id();
  std::optional<json::Json> event = build_event(capture, id);
  // What the hook returns is what gets stored and sent, so the unfiltered event never reaches the
  // disk.
  if (options_.before_send) event = options_.before_send(std::move(*event));
  if (!event) return false;
  int dir = open_pending(options_.folder, true);
  if (dir < 0) return false;
  FdCloser closer{dir};
  const std::string name = id + std::string(kSuffix);
  // Written before sending, so the report outlives a failed or interrupted send. From here on,
  // false means that it waits for a later run.
  if (!write_pending(dir, name, envelope(*event, id))) return false;
  return send_file(dir, name);
}

bool Client::send_file(int dir_fd, const std::string& name) {
  std::optional<std::string> bytes = read_pending(dir_fd, name);
  if (!bytes) return false;
  // The header line is made again, so sent_at says when it really went.
  const std::size_t eol = bytes->find('\n');
  // Reports that are unreadable or have a broken header stay where they are until trim_pending
  // removes them by age or number.
  if (eol == std::string::npos) return false;
  Result<json::Json> header = json::parse_strict(std::string_view(*bytes).substr(0, eol));
  if (!header || !header->is_object()) return false;
  (*header)["sent_at"] = rfc3339_now();
  (*header)["dsn"] = options_.dsn.text;
  // substr(eol) starts with the line break itself, so only the header changes and the item's
  // length still fits. A report left by an earlier run also takes on the current DSN here.
  const std::string body = dump(*header) + bytes->substr(eol);

  HttpRequest request;
  request.url = fmt::format("https://{}/api/{}/envelope/", options_.dsn.host, options_.dsn.project);
  request.timeout = options_.send_timeout;
  request.max_bytes = 64 * 1024;
  request.post = body;
  request.content_type = "application/x-sentry-envelope";
  request.headers = {fmt::format("X-Sentry-Auth: Sentry sentry_version=7, sentry_key={}, sentry_client=tumbleden/{}",
                                 options_.dsn.key, kVersion)};
  HttpResult sent = http_->get(request);
  // Only a 2xx answer deletes the file; after anything else the report can be tried again.
  if (!sent || sent->status < 200 || sent->status >= 300) return false;
  ::unlinkat(dir_fd, name.c_str(), 0);
  return true;
}

std::vector<std::string> trim_pending(int dir_fd, std::size_t keep, std::chrono::hours max_age) {
  struct Entry {
    std::time_t mtime;
    std::string name;
  };
  std::vector<Entry> found;
  // fdopendir takes over the descriptor it is given and closedir closes it, so a copy is used and
  // the caller can go on using dir_fd.
  int listing = ::dup(dir_fd);
  if (listing < 0) return {};
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return {};
  }
  while (dirent* d = ::readdir(dir)) {
    std::string name = d->d_name;
    if (!pending_name(name)) continue;
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    found.push_back({st.st_mtime, std::move(name)});
  }
  ::closedir(dir);
  // Newest first, so that the oldest reports are the ones beyond `keep`.
  std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return a.mtime > b.mtime; });
  const std::time_t oldest = std::time(nullptr) - std::chrono::duration_cast<std::chrono::seconds>(max_age).count();
  std::vector<std::string> kept;
  for (Entry& e : found) {
    // Both conditions must hold: with the default 720 hours, a report older than 2592000 seconds
    // is deleted even when fewer than `keep` are left.
    if (kept.size() < keep && e.mtime >= oldest)
      kept.push_back(std::move(e.name));
    else
      ::unlinkat(dir_fd, e.name.c_str(), 0);
  }
  return kept;
}

void Client::send_pending() {
  int dir = open_pending(options_.folder, false);
  if (dir < 0) return;
  FdCloser closer{dir};
  for (const std::string& name : trim_pending(dir, options_.keep, options_.max_age)) {
    {
      // Asked again before each report, so closing the client or switching reports off takes
      // effect between two files.
      std::lock_guard lock(mu_);
      if (closed_) return;
    }
    if (options_.allowed && !options_.allowed()) return;
    // A failed send does not end the loop; that file stays and the next one is tried.
    send_file(dir, name);
  }
}

void discard_pending(const std::filesystem::path& folder) {
  int dir = open_pending(folder, false);
  if (dir < 0) return;
  FdCloser closer{dir};
  // With keep at 0 no entry can be kept, whatever its age, so every pending report is deleted.
  trim_pending(dir, 0, std::chrono::hours(0));
}

}  // namespace tumbleden::crash
