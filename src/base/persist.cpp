#include "base/persist.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "base/clock.hpp"
#include "base/files.hpp"
#include "base/log.hpp"
#include "base/notices.hpp"

namespace tumbleden {
namespace {
std::atomic<bool> live_started{false};
}  // namespace

bool mark_live_started() { return !live_started.exchange(true); }
bool is_live_started() { return live_started.load(); }
}  // namespace tumbleden

namespace tumbleden::persist {

namespace {

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// Replaces the extension after the file name's last dot ("json") with another one.
fs::path with_extension(const fs::path& path, std::string_view ext) {
  fs::path p = path;
  p.replace_extension(fs::path(std::string(".") + std::string(ext)));
  return p;
}

// ---- the saver -------------------------------------------------------------------------------

struct FlushReply {
  std::mutex mu;
  std::condition_variable cv;
  bool answered = false;
};

struct Job {
  bool flush = false;
  fs::path path;
  std::string bytes;
  Check check;
  Done done;
  std::shared_ptr<FlushReply> reply;
};

struct Saver {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Job> queue;
  std::optional<fs::path> writing;  // the job in hand, for the log when a wait gives up
  bool started = false;
  bool gone = false;
};

Saver& saver() {
  static Saver* s = new Saver();  // the thread may outlive static destruction at exit
  return *s;
}

void answer(FlushReply& r) {
  std::lock_guard lock(r.mu);
  r.answered = true;
  r.cv.notify_all();
}

void saver_loop() {
  pthread_setname_np(pthread_self(), "saver");
  Saver& s = saver();
  for (;;) {
    Job job;
    {
      std::unique_lock lock(s.mu);
      s.cv.wait(lock, [&] { return !s.queue.empty() || s.gone; });
      if (s.gone) break;
      job = std::move(s.queue.front());
      s.queue.pop_front();
      if (!job.flush) s.writing = job.path;
    }
    if (job.flush) {
      answer(*job.reply);
      continue;
    }
    bool written = false;
    try {
      written = write_checked_state_file(job.path, job.bytes, job.check);
    } catch (const std::exception& e) {
      log::error(kTarget, "could not save {}: {}", job.path.string(), e.what());
    }
    if (job.done) job.done(written);
    std::lock_guard lock(s.mu);
    s.writing.reset();
  }
  // Whatever is still queued is answered or written by nobody: release the waiters.
  std::lock_guard lock(s.mu);
  for (Job& j : s.queue)
    if (j.flush) answer(*j.reply);
}

struct HandOver {
  std::optional<Job> back;        // the saver is gone or could not be started: the caller does the job
  std::optional<Job> superseded;  // a queued write of the same file that the new one replaced
};

// Hands a job to the saver, starting it on first use. A queued write of the same file is replaced in
// its place, so a newer snapshot never waits behind an older one, every flush marker still follows
// what was queued before it, and the queue holds at most one write per file.
HandOver hand_over(Job job) {
  Saver& s = saver();
  std::lock_guard lock(s.mu);
  if (s.gone) return {std::move(job), std::nullopt};
  if (!s.started) {
    try {
      std::thread(saver_loop).detach();
    } catch (const std::system_error& e) {
      static bool told = false;
      if (!std::exchange(told, true))
        log::error(kTarget, "could not start the saver thread ({}); saving on the callers' threads", e.what());
      return {std::move(job), std::nullopt};
    }
    s.started = true;
  }
  if (!job.flush) {
    for (Job& queued : s.queue) {
      if (queued.flush || queued.path != job.path) continue;
      std::swap(queued, job);
      return {std::nullopt, std::move(job)};
    }
  }
  s.queue.push_back(std::move(job));
  s.cv.notify_one();
  return {};
}

// ---- bookkeeping -----------------------------------------------------------------------------

// Everything the saver touches lives for the process, like the saver itself: after a wait for it
// gave up at exit, it may still be writing while the process ends.
std::mutex unsaveable_mu;
std::set<fs::path>& unsaveable_files() {
  static auto* s = new std::set<fs::path>();
  return *s;
}

std::mutex failures_mu;
std::map<fs::path, std::uint32_t>& save_failures() {
  static auto* m = new std::map<fs::path, std::uint32_t>();
  return *m;
}

std::mutex outcome_hook_mu;
OutcomeHook& outcome_hook() {
  static auto* hook = new OutcomeHook();  // the saver may still write while statics go at exit
  return *hook;
}

void tell_outcome(const fs::path& path, bool ok, const std::string& error_text) {
  OutcomeHook hook;
  {
    std::lock_guard lock(outcome_hook_mu);
    hook = outcome_hook();
  }
  if (hook) hook(path, ok ? std::nullopt : std::optional<std::string>(error_text));
}

void count_outcome(const fs::path& path, bool ok, const std::string& error_text) {
  tell_outcome(path, ok, error_text);
  std::uint32_t count = 0;
  {
    std::lock_guard lock(failures_mu);
    auto& m = save_failures();
    if (ok) {
      m.erase(path);
      return;
    }
    std::uint32_t& c = m[path];
    if (c < UINT32_MAX) ++c;
    count = c;
  }
  if (count == 3) {
    push_notice(fmt::format(
        "Tumbleden can't save {} ({}). What's changed since will be lost when it quits, unless saving works again: "
        "check that its data folder can be written to.",
        describe_state_file(path), error_text));
  }
}

// Where a write of this path lands. A file the user keeps as a symbolic link (dotfiles, a synced
// folder) is replaced in the link's target, as editors do, so the link goes on receiving changes.
Result<fs::path> write_target(const fs::path& path) {
  fs::path p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::error_code ec;
    fs::path next = fs::read_symlink(p, ec);
    if (ec) return make_error(ec.message());
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return make_error(errno_text(ELOOP));
}

// Temporary files of a file are named "<name>.tmp-" and twelve hexadecimal digits.
std::string temporary_prefix(const fs::path& target) { return target.filename().string() + ".tmp-"; }
constexpr std::size_t kTemporaryDigits = 12;

std::string temporary_suffix() {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t r = 0;
  if (::getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r))
    r = (static_cast<std::uint64_t>(::getpid()) << 24) ^ ++counter ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return fmt::format("{:012x}", r & 0xffffffffffffu);
}

// Writes the bytes to a new temporary file beside `target`, flushed to the device and closed. Each
// write makes its own file, so another program's write, or a link or a pipe left at some name,
// cannot change where the bytes go. The file is removed again when any step fails.
Result<fs::path> write_temporary(const fs::path& target, std::string_view bytes) {
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = target.parent_path() / (temporary_prefix(target) + temporary_suffix());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt == 100)) return make_error(errno_text(errno));
  }
  auto fail = [&](int err) -> Result<fs::path> {
    ::close(fd);
    ::unlink(temp.c_str());
    return make_error(errno_text(err));
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) return fail(EINVAL);
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return make_error(errno_text(err));
  }
  return temp;
}

// Replaces a file whole through a temporary file and a rename, so a reader or a crash sees either
// the old bytes or the new ones. `before_rename` runs once the new bytes are safely on disk.
Result<void> replace_file(const fs::path& path, std::string_view bytes, bool sync_folder,
                          const std::function<void()>& before_rename = {}) {
  Result<fs::path> target = write_target(path);
  if (!target) return make_error(target.error());
  Result<fs::path> temp = write_temporary(*target, bytes);
  if (!temp) return make_error(temp.error());
  if (before_rename) before_rename();
  if (::rename(temp->c_str(), target->c_str()) != 0) {
    int err = errno;
    ::unlink(temp->c_str());
    return make_error(errno_text(err));
  }
  if (sync_folder) sync_directory(*target);
  return {};
}

// Temporary files that a program ended mid-write left behind.
void remove_stale_temporaries(const fs::path& path) {
  Result<fs::path> target = write_target(path);
  if (!target) return;
  const std::string prefix = temporary_prefix(*target);
  std::error_code ec;
  for (fs::directory_iterator it(target->parent_path().empty() ? "." : target->parent_path(), ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + kTemporaryDigits || !name.starts_with(prefix)) continue;
    if (name.find_first_not_of("0123456789abcdef", prefix.size()) != std::string::npos) continue;
    ::unlink(it->path().c_str());
  }
}

// Replaces the backup with these bytes so that a crash leaves either the old backup or the new one.
void write_backup(const fs::path& path, std::string_view bytes) {
  if (Result<void> r = replace_file(backup_path_of(path), bytes, false); !r)
    log::warn(kTarget, "could not back up {}: {}", path.string(), r.error());
}

// The backup is refreshed while the program runs at most once an hour.
bool backup_is_due(const fs::path& path) {
  struct stat st {};
  if (::stat(backup_path_of(path).c_str(), &st) != 0) return true;
  auto mtime = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                     std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  auto now = clock().wall();
  return now >= mtime && now - mtime >= std::chrono::seconds(3600);
}

}  // namespace

fs::path backup_path_of(const fs::path& path) { return with_extension(path, "json.bak"); }

fs::path set_aside_path_of(const fs::path& path, std::uint64_t unix_seconds) {
  std::string stem = path.filename().string();
  if (auto dot = stem.rfind('.'); dot != std::string::npos) stem.erase(dot);
  return path.parent_path() / fmt::format("{}.unreadable-{}.json", stem, unix_seconds);
}

std::string describe_state_file(const fs::path& path) {
  static const auto& kWords = *new std::map<std::string, std::string, std::less<>>{
      {"settings.json", "your settings"},
      {"instances.json", "which pets were on the desktop"},
      {"care.json", "your pets' care"},
      {"game.json", "your Quest progress"},
      {"buddy.json", "Today and your Stats history"},
      {"notes.json", "your notes"},
      {"habits.json", "your habits"},
      {"update.json", "which version's news you've seen"},
      {"run.json", "whether pets were hidden or paused"},
  };
  std::string name = file_name_of(path);
  auto it = kWords.find(name);
  return it == kWords.end() ? name : it->second;
}

void set_outcome_hook(OutcomeHook hook) {
  std::lock_guard lock(outcome_hook_mu);
  outcome_hook() = std::move(hook);
}

bool is_save_blocked(const fs::path& path) {
  std::lock_guard lock(unsaveable_mu);
  return unsaveable_files().count(path.lexically_normal()) > 0;
}

void block_saves_to(const fs::path& path) {
  std::lock_guard lock(unsaveable_mu);
  unsaveable_files().insert(path.lexically_normal());
}

Result<bool> lock_data_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return make_error(ec.message());
  const fs::path file = folder / "instance.lock";
  // Closed on exec, so a restart's new program image can take the lock again.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return make_error(errno_text(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;  // the descriptor stays open: the lock lasts
  int err = errno;
  ::close(fd);
  if (err == EWOULDBLOCK) return false;
  return make_error(errno_text(err));
}

void sync_directory(const fs::path& path) {
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

FileRead read_whole_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT) return {FileRead::Kind::Missing, {}, errno_text(err)};
    return {FileRead::Kind::Failed, {}, errno_text(err)};
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return {FileRead::Kind::Failed, {}, errno_text(err)};
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return {FileRead::Kind::Ok, std::move(out), {}};
}

Result<void> replace_file_whole(const fs::path& path, std::string_view bytes) { return replace_file(path, bytes, true); }

bool write_file_atomically(const fs::path& path, std::string_view bytes) {
  Result<void> r;
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) r = make_error(ec.message());
  }
  if (r) {
    r = replace_file(path, bytes, true, [&] {
      if (!backup_is_due(path)) return;
      FileRead current = read_whole_file(path);
      if (current.kind == FileRead::Kind::Ok && json::is_well_formed(current.bytes)) write_backup(path, current.bytes);
    });
  }
  if (!r) log::error(kTarget, "could not save {}: {}", path.string(), r.error());
  count_outcome(path, r.ok(), r.ok() ? std::string() : r.error());
  return r.ok();
}

bool write_checked_state_file(const fs::path& path, std::string_view bytes, const Check& check) {
  if (!check || check(bytes)) return write_file_atomically(path, bytes);
  log::error(kTarget, "not saving {}: it wouldn't read back (a number out of range?)", path.string());
  push_notice(fmt::format("Tumbleden couldn't save {}: part of it went wrong, so it kept the last copy it saved.",
                          describe_state_file(path)));
  return false;
}

bool save_state_file(const fs::path& path, const Json& record, Check check, Done done) {
  return save_state_bytes(path, json::to_pretty(record), std::move(check), std::move(done));
}

bool save_state_bytes(const fs::path& path, Result<std::string> bytes, Check check, Done done) {
  if (is_save_blocked(path)) {
    log::error(kTarget, "not saving {}: it couldn't be read or set aside at launch", path.string());
    return false;
  }
  if (!bytes) {
    log::error(kTarget, "could not save {}: {}", path.string(), bytes.error());
    return false;
  }
  HandOver handed = hand_over(Job{false, path, std::move(bytes).value(), std::move(check), std::move(done), nullptr});
  if (handed.superseded && handed.superseded->done) handed.superseded->done(false);
  if (handed.back) {
    bool written = write_checked_state_file(handed.back->path, handed.back->bytes, handed.back->check);
    if (handed.back->done) handed.back->done(written);
  }
  return true;
}

bool wait_for_saver(std::chrono::milliseconds limit) {
  auto reply = std::make_shared<FlushReply>();
  if (hand_over(Job{true, {}, {}, {}, {}, reply}).back) return true;
  std::unique_lock lock(reply->mu);
  if (reply->cv.wait_for(lock, limit, [&] { return reply->answered; })) return true;
  lock.unlock();

  std::string unwritten;
  {
    Saver& s = saver();
    std::lock_guard slock(s.mu);
    if (s.writing) unwritten = s.writing->string();
    for (const Job& j : s.queue) {
      if (j.reply == reply) break;
      if (j.flush) continue;
      if (!unwritten.empty()) unwritten += ", ";
      unwritten += j.path.string();
    }
  }
  log::error(kTarget, "gave up waiting for the saver after {} ms; not written yet: {}", limit.count(),
             unwritten.empty() ? "nothing" : unwritten);
  return false;
}

namespace {
std::atomic<std::chrono::milliseconds::rep> exit_wait_limit{kSaverWaitLimit.count()};
std::mutex flush_hooks_mu;
// Lives for the process: the exit path may run while statics are being destroyed.
auto& flush_hooks = *new std::vector<std::pair<std::string, FlushHook>>();
}  // namespace

void set_flush_hook(std::string name, FlushHook hook) {
  std::lock_guard lock(flush_hooks_mu);
  for (auto& [n, h] : flush_hooks) {
    if (n == name) {
      h = std::move(hook);
      return;
    }
  }
  flush_hooks.emplace_back(std::move(name), std::move(hook));
}

bool flush_all_state(shell::App& app) {
  if (is_live_started()) {
    std::vector<std::pair<std::string, FlushHook>> hooks;
    {
      std::lock_guard lock(flush_hooks_mu);
      hooks = flush_hooks;
    }
    for (auto& [name, hook] : hooks) hook(app);
  }
  return wait_for_saver(std::chrono::milliseconds(exit_wait_limit.load()));
}

namespace detail {

bool load_with_recovery(const fs::path& path,
                        const std::function<bool(std::string_view bytes, std::string& error)>& try_parse) {
  const std::uint64_t now = now_unix_seconds();
  const std::string desc = describe_state_file(path);
  std::string reason;
  remove_stale_temporaries(path);
  remove_stale_temporaries(backup_path_of(path));

  FileRead file = read_whole_file(path);
  if (file.kind == FileRead::Kind::Ok) {
    if (try_parse(file.bytes, reason)) {
      write_backup(path, file.bytes);
      return true;
    }
  } else if (file.kind == FileRead::Kind::Failed) {
    reason = file.error;
  }

  // The backup decides between its record and the fresh one; a broken backup is passed over quietly.
  auto read_backup = [&](std::string& bytes) {
    FileRead b = read_whole_file(backup_path_of(path));
    std::string ignored;
    if (b.kind != FileRead::Kind::Ok || !try_parse(b.bytes, ignored)) return false;
    bytes = std::move(b.bytes);
    return true;
  };

  std::string backup;
  if (file.kind == FileRead::Kind::Missing) {
    if (!read_backup(backup)) return false;
    log::warn(kTarget, "{} was missing; put back its backup", path.string());
    write_file_atomically(path, backup);
    push_notice(fmt::format("Tumbleden couldn't find {}, so it put back its last backup.", desc));
    return true;
  }

  log::warn(kTarget, "unreadable {}: {}", path.string(), reason);
  fs::path aside = set_aside_path_of(path, now);
  bool set_aside = ::rename(path.c_str(), aside.c_str()) == 0;
  if (!set_aside) log::error(kTarget, "could not set aside {}: {}", path.string(), errno_text(errno));
  bool usable = read_backup(backup);

  if (!set_aside) {
    block_saves_to(path);
    push_notice(fmt::format(
        "Tumbleden couldn't read {} or move it aside, so it {} and won't save over it until it's restarted.", desc,
        usable ? "used its last backup" : "started fresh"));
    return usable;
  }
  std::string kept = fmt::format(" The unreadable file was kept as {}.", file_name_of(aside));
  if (usable) {
    log::warn(kTarget, "restored {} from its backup", path.string());
    write_file_atomically(path, backup);
    push_notice(fmt::format("Tumbleden couldn't read {}, so it put back its last backup.{}", desc, kept));
    return true;
  }
  push_notice(fmt::format("Tumbleden couldn't read {}, so it started fresh.{}", desc, kept));
  return false;
}

}  // namespace detail

namespace testing {
void set_flush_wait_limit(std::chrono::milliseconds limit) { exit_wait_limit = limit.count(); }

void end_saver() {
  Saver& s = saver();
  {
    std::lock_guard lock(s.mu);
    s.gone = true;
    s.started = true;
  }
  s.cv.notify_all();
}
}  // namespace testing

}  // namespace tumbleden::persist
