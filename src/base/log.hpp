#pragma once
// The program's one log: standard output and one size-limited file, one line per record:
// [YYYY-MM-DD][HH:MM:SS][target][LEVEL] message   (UTC)
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tumbleden::log {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_name(Level level);

struct Config {
  bool to_stdout = true;
  std::optional<std::filesystem::path> file;  // created with its folder when missing
  std::uint64_t max_file_bytes = 40000;       // the file is begun anew before it would pass this
};

// Applies a configuration; until then records go to standard output only.
void configure(Config config);

// The program's own targets ("tumbleden_lib..." ) pass from Info up; everything else belongs to the
// window layer and passes from Warn up.
bool enabled(Level level, std::string_view target);

// Formats one line (without its newline) as it is written.
std::string format_line(std::int64_t unix_seconds, std::string_view target, Level level, std::string_view message);

void write(Level level, std::string_view target, std::string_view message);

// Tests observe every record that passes the filter.
struct Record {
  Level level;
  std::string target;
  std::string message;
};
using Observer = std::function<void(const Record&)>;
void set_observer(Observer observer);

template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Error, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Warn, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  if (enabled(Level::Info, target)) write(Level::Info, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  if (enabled(Level::Debug, target)) write(Level::Debug, target, fmt::format(f, std::forward<A>(a)...));
}

}  // namespace tumbleden::log
