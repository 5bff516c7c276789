/*
 * Filters records by target and level, formats each as one line, and sends it to standard output,
 * a size-limited file and an observer. One mutex guards the configuration, descriptor, byte count
 * and observer, so lines from several threads do not mix.
 */
#include "base/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <mutex>

#include "base/clock.hpp"

namespace tumbleden::log {
namespace {

struct Sink {
  std::mutex mu;
  Config config;
  int fd = -1;
  std::uint64_t size = 0;
  Observer observer;
};

Sink& sink() {
  static Sink* s = new Sink();  // outlives every static destructor that may still log
  return *s;
}

// A write may take only part of the bytes, so it loops, retrying when a signal interrupts; on
// other errors the rest is dropped.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void open_file(Sink& s, bool truncate) {
  if (s.fd >= 0) ::close(s.fd);
  s.fd = -1;
  s.size = 0;
  if (!s.config.file) return;
  std::error_code ec;
  std::filesystem::create_directories(s.config.file->parent_path(), ec);
  int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (truncate ? O_TRUNC : 0);
  s.fd = ::open(s.config.file->c_str(), flags, 0644);
  if (s.fd < 0) return;
  struct stat st {};
  // Text already in the file counts towards the limit.
  if (::fstat(s.fd, &st) == 0) s.size = static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "INFO";
}

void configure(Config config) {
  Sink& s = sink();
  std::lock_guard lock(s.mu);
  s.config = std::move(config);
  open_file(s, false);
}

bool enabled(Level level, std::string_view target) {
  // The prefix is 13 characters long. Lower numbers are more severe, so Info lets Error, Warn and
  // Info pass.
  bool ours = target.substr(0, 13) == "tumbleden_lib";
  return static_cast<int>(level) <= static_cast<int>(ours ? Level::Info : Level::Warn);
}

std::string format_line(std::int64_t unix_seconds, std::string_view target, Level level, std::string_view message) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, target, level_name(level), message);
}

void write(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level, target)) return;
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(clock().wall().time_since_epoch()).count();
  std::string line = format_line(secs, target, level, message);
  line.push_back('\n');

  Sink& s = sink();
  std::lock_guard lock(s.mu);
  if (s.config.to_stdout) write_all(STDOUT_FILENO, line);
  if (s.fd >= 0) {
    // With a limit of 40000 and 39950 bytes written, a line of 60 would reach 40010, so the file
    // is emptied first. Reopening can fail, hence the second test of fd; a line longer than the
    // whole limit stays out of the file.
    if (s.size + line.size() > s.config.max_file_bytes) open_file(s, true);
    if (s.fd >= 0 && line.size() <= s.config.max_file_bytes) {
      write_all(s.fd, line);
      s.size += line.size();
    }
  }
  // Runs with the mutex held, so an observer must not log or call set_observer itself.
  if (s.observer) s.observer(Record{level, std::string(target), std::string(message)});
}

void set_observer(Observer observer) {
  Sink& s = sink();
  std::lock_guard lock(s.mu);
  s.observer = std::move(observer);
}

}  // namespace tumbleden::log
