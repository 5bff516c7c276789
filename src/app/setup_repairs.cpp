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

const Json* member(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::string text_or_empty(const Json& obj, std::string_view key) {
  const Json* v = member(obj, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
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
