// The autostart desktop entry; needs no GLib, so it lives in the headless core.
#include "shell/autostart.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tumbleden::shell {
namespace {

// Builds the text of a desktop entry, replaces the file on disk in one step and reads such a file
// back to tell whether it is switched on. Arguments pass through desktop_exec_arg into
// autostart_entry_text, whose result is meant for write_autostart_entry; autostart_entry_enabled
// parses whatever file it finds, including one edited by hand. The functions share no state.
// System call failures come back as a Result carrying the errno text, so the message has to be
// built before another call changes errno.
std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// The escapes of a desktop entry's string values; applied after Exec quoting, so a backslash of the
// quoting is doubled once more.
std::string escape_value(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

Result<void> write_all(int fd, std::string_view bytes) {
  // write may take fewer bytes than asked, so the loop drops what went out and offers the rest. An
  // interrupted call consumed nothing and is repeated.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(errno_text("could not write the autostart entry"));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::string desktop_exec_arg(std::string_view arg) {
  constexpr std::string_view kReserved = " \t\n\r\"'\\><~|&;$*?#()`";
  std::string quoted;
  // An empty argument is quoted too: it becomes "" and keeps its place in the line.
  if (arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos) {
    quoted += '"';
    for (char c : arg) {
      // An argument a$b becomes "a\$b" here, and escape_value then doubles the backslash, giving
      // "a\\$b" in the file.
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
  } else {
    quoted = arg;
  }
  // A lone % would start a field code.
  std::string out;
  // % is not among the reserved characters, so 50% stays unquoted and leaves as 50%%.
  for (char c : quoted) {
    out += c;
    if (c == '%') out += '%';
  }
  return escape_value(out);
}

std::string autostart_entry_text(std::string_view name, const std::filesystem::path& exec,
                                 const std::vector<std::string>& args) {
  std::string exec_line = desktop_exec_arg(exec.string());
  // Each argument is quoted on its own, which leaves the joining spaces as the separators between
  // arguments.
  for (const auto& a : args) exec_line += " " + desktop_exec_arg(a);
  const std::string n = escape_value(name);
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" +
         n +
         "\n"
         "Comment=" +
         n +
         "startup script\n"
         "Exec=" +
         exec_line +
         "\n"
         "StartupNotify=false\n"
         "Terminal=false";
}

std::optional<std::filesystem::path> autostart_entry_path(std::string_view file_stem, const EnvLookup& env) {
  auto base = config_base_dir(env);
  if (!base) return std::nullopt;
  return *base / "autostart" / (std::string(file_stem) + ".desktop");
}

Result<void> write_autostart_entry(const std::filesystem::path& file, std::string_view text) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return make_error("could not create " + file.parent_path().string() + ": " + ec.message());
  // Not ".desktop", so the desktop never reads a half-written entry.
  const std::filesystem::path tmp = file.string() + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return make_error(errno_text("could not create " + tmp.string()));
  Result<void> written = write_all(fd, text);
  // The bytes must reach the disk before the rename; otherwise a crash could leave the final name
  // on an empty or partial file.
  if (written.ok() && ::fsync(fd) != 0) written = make_error(errno_text("could not sync the autostart entry"));
  // The descriptor is closed in every case, but its error counts only when nothing failed earlier,
  // so the first cause is reported.
  if (::close(fd) != 0 && written.ok()) written = make_error(errno_text("could not write the autostart entry"));
  if (written.ok() && ::rename(tmp.c_str(), file.c_str()) != 0)
    written = make_error(errno_text("could not put the autostart entry in place"));
  if (!written.ok()) {
    ::unlink(tmp.c_str());
    return written;
  }
  int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Syncing the folder makes the rename itself last through a crash. A failure here is not
  // reported, since the entry is already in place.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

Result<void> remove_autostart_entry(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) != 0 && errno != ENOENT)
    return make_error(errno_text("could not remove " + file.string()));
  return {};
}

bool autostart_entry_enabled(const std::filesystem::path& file) {
  constexpr std::size_t kLimit = 64 * 1024;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  std::string text;
  // Anything but a regular file, such as a folder, leaves the text empty and so counts as not
  // enabled.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    text.resize(kLimit);
    std::size_t got = 0;
    while (got < kLimit) {
      ssize_t n = ::read(fd, text.data() + got, kLimit - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    text.resize(got);
  }
  ::close(fd);

  bool in_entry = false;
  bool seen_entry = false;
  std::string_view rest = text;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    std::string_view line = trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Another group's header turns in_entry off again, so its keys are ignored, while seen_entry
      // stays set.
      in_entry = line == "[Desktop Entry]";
      seen_entry = seen_entry || in_entry;
      continue;
    }
    auto eq = line.find('=');
    if (!in_entry || eq == std::string_view::npos) continue;
    std::string_view key = trim(line.substr(0, eq));
    std::string_view value = trim(line.substr(eq + 1));
    // The comparison is exact: "true" switches the entry off, "True" does not.
    if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false")) return false;
  }
  return seen_entry;
}

}  // namespace tumbleden::shell
