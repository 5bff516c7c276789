#include "app/setup_repairs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/persist.hpp"
#include "base/log.hpp"

namespace tumbleden {
namespace fs = std::filesystem;
using json::Json;
using namespace std::chrono;

namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// A JSON number as a whole number held within [0, max]: negatives and NaN give 0, larger values max,
// fractions are cut. Anything but a number gives nothing.
std::optional<std::uint64_t> saturating(const Json& v, std::uint64_t max) {
  if (v.is_number_unsigned()) return std::min(v.get<std::uint64_t>(), max);
  if (v.is_number_integer()) {
    const std::int64_t i = v.get<std::int64_t>();
    return i <= 0 ? 0 : std::min(static_cast<std::uint64_t>(i), max);
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!(d > 0)) return 0;
    if (d >= static_cast<double>(max)) return max;
    return static_cast<std::uint64_t>(d);
  }
  return std::nullopt;
}

const Json* member(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// An unsigned integer within [0, max] exactly as stored, else nothing.
std::optional<std::uint64_t> exact_unsigned(const Json* v, std::uint64_t max) {
  if (!v || !v->is_number_integer()) return std::nullopt;
  if (v->is_number_unsigned()) {
    const std::uint64_t u = v->get<std::uint64_t>();
    return u <= max ? std::optional(u) : std::nullopt;
  }
  const std::int64_t i = v->get<std::int64_t>();
  return i >= 0 && static_cast<std::uint64_t>(i) <= max ? std::optional(static_cast<std::uint64_t>(i)) : std::nullopt;
}

std::string text_or_empty(const Json& obj, std::string_view key) {
  const Json* v = member(obj, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

std::optional<sys_days> date_of(std::string_view key) {
  std::optional<year_month_day> d = buddy::parse_day_key(key);
  if (!d) return std::nullopt;
  return sys_days{*d};
}

std::optional<sys_days> date_of(const Json* v) {
  if (!v || !v->is_string()) return std::nullopt;
  return date_of(v->get_ref<const std::string&>());
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    const std::uint32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// ---- trash ------------------------------------------------------------------------------------

constexpr std::size_t kManifestLimit = 65536;

// An adopted folder's pet.json; missing, unreadable, oversized or broken ones give an empty document.
Json read_manifest(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Json::object();
  struct stat st {};
  std::string bytes;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  while (ok) {
    char buf[16384];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    bytes.append(buf, static_cast<std::size_t>(n));
    if (bytes.size() > kManifestLimit) ok = false;
  }
  ::close(fd);
  if (!ok) return Json::object();
  Result<Json> doc = json::parse_strict(bytes);
  return doc ? std::move(doc).value() : Json::object();
}

Json adopted_entry(const std::string& id, const fs::path& folder, std::uint64_t now) {
  const Json manifest = read_manifest(folder / "pet.json");
  const std::string manifest_id = text_or_empty(manifest, "id");
  const std::string name = is_plain_folder_name(manifest_id) ? manifest_id : id;
  Json e = Json::object();
  e["id"] = id;
  e["key"] = "l_" + name;
  e["name"] = text_or_empty(manifest, "displayName");
  e["source"] = "library";
  e["deletedAt"] = now;
  e["folder"] = name;
  e["collection"] = nullptr;
  e["scale"] = nullptr;
  e["lane"] = nullptr;
  e["hero"] = nullptr;
  e["worn"] = Json::array();
  e["rebirths"] = 0u;
  return e;
}

}  // namespace

// ---- habits -----------------------------------------------------------------------------------

void repair_habits(Json& book, const buddy::ClockSnapshot& clock) {
  if (!book.is_object()) return;
  const year_month_day today = buddy::later_day(text_or_empty(book, "seen"), clock.day);
  const sys_days cutoff = sys_days{today} - days{1830};
  const std::string today_key = buddy::format_day_key(today);
  auto recent = [&](const std::optional<sys_days>& d) { return d && *d >= cutoff; };

  auto habits = book.find("habits");
  if (habits == book.end() || !habits->is_array()) return;
  std::optional<std::uint64_t> largest_id;
  for (Json& habit : *habits) {
    if (!habit.is_object()) continue;

    if (auto log = habit.find("log"); log != habit.end()) {
      Json kept = Json::object();
      if (log->is_object()) {
        for (auto& [day, count] : log->items()) {
          const std::optional<std::uint64_t> n = exact_unsigned(&count, 65535);
          if (n && *n != 0 && recent(date_of(day))) kept[day] = count;
        }
      }
      *log = std::move(kept);
    }

    if (auto rests = habit.find("rests"); rests != habit.end()) {
      Json kept = Json::array();
      if (rests->is_array()) {
        for (const Json& day : *rests)
          if (recent(date_of(&day))) kept.push_back(day);
      }
      *rests = std::move(kept);
    }

    if (!date_of(member(habit, "created"))) habit["created"] = today_key;

    std::vector<Json> plans;
    if (auto it = habit.find("plans"); it != habit.end() && it->is_array()) {
      for (Json& plan : *it)
        if (date_of(member(plan, "from"))) plans.push_back(std::move(plan));
    }
    if (plans.empty()) {
      Json plan = Json::object();
      plan["from"] = habit["created"];
      plan["schedule"] = Json{{"kind", "daily"}};
      plan["target"] = 1u;
      plans.push_back(std::move(plan));
    }
    std::stable_sort(plans.begin(), plans.end(), [](const Json& a, const Json& b) {
      return a.at("from").get_ref<const std::string&>() < b.at("from").get_ref<const std::string&>();
    });
    habit["plans"] = Json(std::move(plans));

    // A missing id is 0, as the habit reader has it; ids beyond 32 bits are held at the largest.
    const Json* id = member(habit, "id");
    const std::uint64_t value = id ? saturating(*id, kU32Max).value_or(0) : 0;
    largest_id = std::max(largest_id.value_or(0), value);
  }
  if (!largest_id) return;
  const Json* next = member(book, "nextId");
  const std::uint64_t current = next ? saturating(*next, kU32Max).value_or(0) : 0;
  book["nextId"] = std::max(current, std::min(*largest_id + 1, kU32Max));
}

// ---- trash ------------------------------------------------------------------------------------

bool is_plain_folder_name(std::string_view name) {
  // A NUL would cut the path short at the system call and name another folder.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool reconcile_trash(Json& book, const fs::path& trash_dir, std::uint64_t now) {
  if (!book.is_object()) book = Json::object();
  Json& entries = book["entries"];
  bool changed = false;
  if (!entries.is_array()) {
    changed = !entries.is_null();
    entries = Json::array();
  }

  Json kept = Json::array();
  std::vector<std::string> ids;
  for (Json& e : entries) {
    const Json* id = member(e, "id");
    bool keep = id && id->is_string() && is_plain_folder_name(id->get_ref<const std::string&>());
    if (keep && text_or_empty(e, "source") != "zarvo") {
      std::error_code ec;
      keep = fs::is_directory(trash_dir / id->get_ref<const std::string&>(), ec);
    }
    if (!keep) {
      changed = true;
      continue;
    }
    ids.push_back(id->get<std::string>());
    kept.push_back(std::move(e));
  }
  entries = std::move(kept);

  std::error_code ec;
  fs::directory_iterator it(trash_dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_valid_utf8(name) || !is_plain_folder_name(name)) continue;
    // A link is not adopted: the trash may later delete what an adopted folder holds.
    std::error_code type_ec;
    if (!it->is_directory(type_ec) || it->is_symlink(type_ec)) continue;
    if (std::find(ids.begin(), ids.end(), name) != ids.end()) continue;
    entries.push_back(adopted_entry(name, it->path(), now));
    ids.push_back(name);
    changed = true;
  }
  return changed;
}

// ---- launch -----------------------------------------------------------------------------------

bool is_first_run(const fs::path& config_dir) {
  std::error_code ec;
  const fs::path settings = config_dir / "settings.json";
  if (fs::exists(settings, ec) || fs::exists(persist::backup_path_of(settings), ec)) return false;
  fs::directory_iterator it(config_dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().filename().native().starts_with("settings.unreadable-")) return false;
  }
  return true;
}

std::vector<fs::path> launch_paths(std::span<const std::string> args, const fs::path& cwd) {
  std::vector<fs::path> paths;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() > 1 && arg.starts_with("--")) continue;
    fs::path path = cwd / arg;
    std::error_code ec;
    if (fs::exists(path, ec)) paths.push_back(std::move(path));
  }
  return paths;
}

bool has_autostart(std::span<const std::string> args) {
  return std::find(args.begin(), args.end(), "--autostart") != args.end();
}

Settings load_settings_file(const std::filesystem::path& file, bool metric) {
  bool saved_water = false;
  Settings settings = persist::load_state_file(
      file,
      [&](std::string_view bytes) {
        Result<Settings> r = deserialize_settings(bytes);
        if (r) saved_water = bytes.find("\"water\"") != std::string_view::npos;
        return r;
      },
      default_settings());
  if (!metric && !saved_water) {
    settings.water.goal_ml = 1893;  // 64, 8 and about 16.9 US fluid ounces
    settings.water.glass_ml = 237;
    settings.water.bottle_ml = 500;
  }
  return settings;
}

}  // namespace tumbleden
