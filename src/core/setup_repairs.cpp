/*
 * Brings saved JSON documents into the shape the rest of the program expects, and answers what a
 * launch needs to know about its arguments and settings. The repairs work in place on a parsed
 * document and replace or drop a broken value instead of failing. reconcile_trash and migrate_game
 * also return whether the document changed in a way that counts for their caller. Before an
 * upgrade migrate_game first keeps a copy of the file on disk, and then fills the fields in an
 * order in which later ones build on earlier ones, the mine's seed on the salt.
 */
#include "core/setup_repairs.hpp"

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
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "core/persist.hpp"
#include "quest/game.hpp"
#include "shell/log.hpp"

namespace tumbleden {
namespace fs = std::filesystem;
using json::Json;
using namespace std::chrono;

namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::string_view kGameTarget = "tumbleden_lib::game";

// A JSON number as a whole number held within [0, max]: negatives and NaN give 0, larger values max,
// fractions are cut. Anything but a number gives nothing.
std::optional<std::uint64_t> saturating(const Json& v, std::uint64_t max) {
  // Unsigned comes first because is_number_integer holds for unsigned numbers too, and a value
  // above the signed range would be misread as signed.
  if (v.is_number_unsigned()) return std::min(v.get<std::uint64_t>(), max);
  if (v.is_number_integer()) {
    const std::int64_t i = v.get<std::int64_t>();
    return i <= 0 ? 0 : std::min(static_cast<std::uint64_t>(i), max);
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // Written as a negation so that NaN, which fails every comparison, also lands here.
    if (!(d > 0)) return 0;
    // Checked before the cast, because converting a double that the integer type cannot hold is
    // undefined.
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

// A count field of a record: absent and non-numbers count as 0.
std::uint32_t u32_of(const Json& obj, std::string_view key) {
  const Json* v = member(obj, key);
  return static_cast<std::uint32_t>(v ? saturating(*v, kU32Max).value_or(0) : 0);
}

// An unsigned integer within [0, max] exactly as stored, else nothing.
std::optional<std::uint64_t> exact_unsigned(const Json* v, std::uint64_t max) {
  // Unlike saturating, this refuses instead of adjusting: 3.0, -1 and anything above max all give
  // nothing.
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

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// The lead byte gives the sequence length and the first bits, and each following byte adds six
// more. For C3 A9, cp starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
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
    // Refuses code points written longer than needed, surrogates, and values past the last code
    // point: E0 80 80 decodes to 0, below 0x800, and F4 90 80 80 to 0x110000.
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
  // O_NOFOLLOW makes the open fail when pet.json is itself a symbolic link, so a link's target is
  // not read as the manifest.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Json::object();
  struct stat st {};
  std::string bytes;
  // Only a regular file is read; a directory or device under this name gives the empty document.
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
    // Checked after each piece, so a huge file costs at most the limit plus one buffer of memory.
    // Exactly 65536 bytes still pass.
    if (bytes.size() > kManifestLimit) ok = false;
  }
  ::close(fd);
  if (!ok) return Json::object();
  Result<Json> doc = json::parse_strict(bytes);
  return doc ? std::move(doc).value() : Json::object();
}

// The id stays the name of the folder in the trash, since reconcile_trash finds the folder by it,
// while key and folder follow the manifest's id when that is a plain name. A trash folder "cat-2"
// whose manifest says "cat" gets id "cat-2", key "l_cat" and folder "cat".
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

// ---- game -------------------------------------------------------------------------------------

constexpr std::array<const char*, 12> kStageHats = {"flower",  "leaf",  "miner", "sunhat", "beanie", "lily",
                                                    "pumpkin", "flame", "shell", "nemes",  "cloud",  "star"};

// One array inside the save's "mine" object and the exact length it must have; migrate_game cuts
// or pads it to that.
struct MineList {
  const char* key;
  std::size_t length;
  bool real;  // times, held as floating-point numbers
};
constexpr std::array<MineList, 5> kMineLists = {{
    {"diggers", 7, false},
    {"upgrades", 8, false},
    {"ready", 3, true},
    {"fossils", 48, false},
    {"perks", 7, false},
}};

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;

// The output step of SplitMix64. Each operation can be undone, so two different inputs never give
// the same 64-bit result.
std::uint64_t splitmix_mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// b must be from 1 to 63: with 0 the right shift would be by 64, which is undefined.
std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// SipHash-1-3 of one 64-bit word.
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::uint64_t m) {
  std::uint64_t v0 = k0 ^ 0x736f6d6570736575ULL, v1 = k1 ^ 0x646f72616e646f6dULL;
  std::uint64_t v2 = k0 ^ 0x6c7967656e657261ULL, v3 = k1 ^ 0x7465646279746573ULL;
  auto round = [&] {
    v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
    v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
    v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
    v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
  };
  // SipHash's closing block carries the message length in bytes in its top byte. The message is
  // one full word, so the length is 8 and no bytes are left over.
  const std::uint64_t last = std::uint64_t{8} << 56;
  v3 ^= m, round(), v0 ^= m;
  v3 ^= last, round(), v0 ^= last;
  v2 ^= 0xff;
  round(), round(), round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// Copies a file to a name that must stay free: written under a temporary name, synced, then moved
// into place without replacing anything that appeared there meanwhile.
Result<void> copy_without_replacing(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return make_error(errno_text(errno));
  // Placed beside the target because a rename or hard link cannot cross file systems.
  const fs::path temp = fs::path(to).concat(".tmp");
  ::unlink(temp.c_str());
  // The unlink above clears what an interrupted run left behind; O_EXCL then makes the open fail
  // if the name has appeared again.
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    ::close(in);
    return make_error(errno_text(err));
  }
  int err = 0;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    // write may take only part of the buffer, so this goes on from where it stopped. An
    // interrupted write leaves done and err unchanged and is tried again.
    for (ssize_t done = 0; done < n && err == 0;) {
      const ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno != EINTR) err = errno;
      if (w > 0) done += w;
    }
    if (err != 0) break;
  }
  ::close(in);
  // Synced before the move, so that the final name does not appear ahead of its contents if the
  // machine stops in between.
  if (err == 0 && ::fsync(out) != 0) err = errno;
  // A close can report a late write error; it counts only when no earlier error is already held.
  if (::close(out) != 0 && err == 0) err = errno;
  if (err == 0 && ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    err = errno;
    // File systems without the flag: a hard link never replaces either.
    if ((err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) && ::link(temp.c_str(), to.c_str()) == 0) err = 0;
  }
  ::unlink(temp.c_str());
  if (err != 0) return make_error(errno_text(err));
  persist::sync_directory(to);
  return {};
}

bool name_taken(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as taken.
  return fs::exists(fs::symlink_status(path, ec));
}

// Keeps game.json as it was before an upgrade, under "game.v<version>.json", or with the time added
// when that name is taken; nothing when both are taken or there is no game.json.
void keep_game_copy(const fs::path& data_dir, std::uint32_t version, std::uint64_t now) {
  // A save without a version reads as 0 and is filed as 1: "game.v1.json", or with now = 500
  // "game.v1.500.json" when the first name is taken.
  const std::uint32_t number = std::max<std::uint32_t>(version, 1);
  fs::path copy = data_dir / fmt::format("game.v{}.json", number);
  if (name_taken(copy)) copy = data_dir / fmt::format("game.v{}.{}.json", number, now);
  const fs::path game = data_dir / "game.json";
  std::error_code ec;
  // A copy that fails is only logged, and the upgrade goes on.
  if (name_taken(copy) || !fs::exists(game, ec)) return;
  if (Result<void> r = copy_without_replacing(game, copy); !r)
    shell::log::warn(kGameTarget, "could not keep a copy of the Quest save: {}", r.error());
}

// The rebirth stars of saves before version 5 were paid up to a bound that the old record implies.
std::uint32_t old_paid_to(std::uint32_t cleared, std::uint32_t record, std::uint32_t stars, std::uint32_t rebirths) {
  if (cleared < record) return record;
  // rebirths must not be 0, or the subtraction wraps; migrate_game calls this only for other
  // values. With cleared and record both 80, stars 10 and rebirths 3, used is 6, left is 4 and the
  // bound is 5 * 4 + 49 = 69, so 69 is returned. A record of 60 would be returned as it is.
  const std::uint64_t used = 3 * (std::uint64_t{rebirths} - 1);
  std::uint64_t bound = 49;
  // Beyond 32 bits used exceeds any possible stars, so nothing would be left and the bound stays
  // at 49.
  if (used <= kU32Max) {
    const std::uint64_t left = stars > used ? stars - used : 0;
    bound = std::min(std::min(5 * left, kU32Max) + 49, kU32Max);
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(record, bound));
}

}  // namespace

// ---- habits -----------------------------------------------------------------------------------

void repair_habits(Json& book, const buddy::ClockSnapshot& clock) {
  if (!book.is_object()) return;
  const year_month_day today = buddy::later_day(text_or_empty(book, "seen"), clock.day);
  const sys_days cutoff = sys_days{today} - days{1830};
  const std::string today_key = buddy::format_day_key(today);
  // Text that is no valid day fails here too. A day exactly on the cutoff is kept, and there is no
  // upper limit, so later days stay.
  auto recent = [&](const std::optional<sys_days>& d) { return d && *d >= cutoff; };

  auto habits = book.find("habits");
  if (habits == book.end() || !habits->is_array()) return;
  std::optional<std::uint64_t> largest_id;
  for (Json& habit : *habits) {
    if (!habit.is_object()) continue;

    if (auto log = habit.find("log"); log != habit.end()) {
      // Built anew, so a log of the wrong type becomes an empty object, while a missing log stays
      // missing. Entries with a count of 0, a fraction or more than 65535 are dropped.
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

    // Must come before the plans, as the default plan made below starts on this day.
    if (!date_of(member(habit, "created"))) habit["created"] = today_key;

    std::vector<Json> plans;
    if (auto it = habit.find("plans"); it != habit.end() && it->is_array()) {
      for (Json& plan : *it)
        if (date_of(member(plan, "from"))) plans.push_back(std::move(plan));
    }
    // Leaves the habit with at least one plan, even if each stored one lacked a valid starting
    // day.
    if (plans.empty()) {
      Json plan = Json::object();
      plan["from"] = habit["created"];
      plan["schedule"] = Json{{"kind", "daily"}};
      plan["target"] = 1u;
      plans.push_back(std::move(plan));
    }
    // Each plan here has text in "from": stored ones passed date_of and the default one copies the
    // repaired "created", so get_ref cannot throw. The sort is stable, so plans that start on the
    // same day keep their stored order.
    std::stable_sort(plans.begin(), plans.end(), [](const Json& a, const Json& b) {
      return a.at("from").get_ref<const std::string&>() < b.at("from").get_ref<const std::string&>();
    });
    habit["plans"] = Json(std::move(plans));

    // A missing id is 0, as the habit reader has it; ids beyond 32 bits are held at the largest.
    const Json* id = member(habit, "id");
    const std::uint64_t value = id ? saturating(*id, kU32Max).value_or(0) : 0;
    largest_id = std::max(largest_id.value_or(0), value);
  }
  // Without a single habit object nextId is left as it stands.
  if (!largest_id) return;
  const Json* next = member(book, "nextId");
  const std::uint64_t current = next ? saturating(*next, kU32Max).value_or(0) : 0;
  // nextId is only ever raised past the ids in use: ids 3 and 7 with nextId 5 give 8, while a
  // nextId of 12 stays. At the 32-bit maximum it stops instead of wrapping to 0.
  book["nextId"] = std::max(current, std::min(*largest_id + 1, kU32Max));
}

// ---- trash ------------------------------------------------------------------------------------

bool is_plain_folder_name(std::string_view name) {
  // A NUL would cut the path short at the system call and name another folder.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Works in two passes: the first drops entries that have no usable id or whose folder is gone, the
// second adopts folders that no entry names. The result is true when an entry was dropped or
// added, or when "entries" held something other than an array.
bool reconcile_trash(Json& book, const fs::path& trash_dir, std::uint64_t now) {
  if (!book.is_object()) book = Json::object();
  Json& entries = book["entries"];
  bool changed = false;
  if (!entries.is_array()) {
    // Indexing creates a missing "entries" as null, and turning that into an empty array does not
    // count as a change.
    changed = !entries.is_null();
    entries = Json::array();
  }

  Json kept = Json::array();
  std::vector<std::string> ids;
  for (Json& e : entries) {
    const Json* id = member(e, "id");
    bool keep = id && id->is_string() && is_plain_folder_name(id->get_ref<const std::string&>());
    // Entries from "zarvo" are kept without a folder in the trash; all others need one. A failed
    // look-up counts as no folder.
    if (keep && text_or_empty(e, "source") != "zarvo") {
      std::error_code ec;
      keep = fs::is_directory(trash_dir / id->get_ref<const std::string&>(), ec);
    }
    if (!keep) {
      changed = true;
      continue;
    }
    // Copied before the move below, since id points into e.
    ids.push_back(id->get<std::string>());
    kept.push_back(std::move(e));
  }
  entries = std::move(kept);

  std::error_code ec;
  fs::directory_iterator it(trash_dir, ec);
  // A directory that cannot be opened skips the loop, and an error on the way ends it; what was
  // gathered so far stays.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The name goes into the JSON document, whose text must be valid UTF-8.
    if (!is_valid_utf8(name) || !is_plain_folder_name(name)) continue;
    // A link is not adopted: the trash may later delete what an adopted folder holds.
    std::error_code type_ec;
    if (!it->is_directory(type_ec) || it->is_symlink(type_ec)) continue;
    // ids also holds the entries kept above, so a folder that already has one is not adopted a
    // second time.
    if (std::find(ids.begin(), ids.end(), name) != ids.end()) continue;
    entries.push_back(adopted_entry(name, it->path(), now));
    ids.push_back(name);
    changed = true;
  }
  return changed;
}

// ---- game -------------------------------------------------------------------------------------

std::uint64_t random_salt_seed() {
  // Drawn once per process; the first call fills it and later calls reuse it. What varies between
  // calls is the monotonic time hashed under this key, mixed with the process id.
  static const std::array<std::uint64_t, 2> key = [] {
    std::random_device rd;
    auto word = [&rd] { return (std::uint64_t{rd()} << 32) | rd(); };
    return std::array<std::uint64_t, 2>{word(), word()};
  }();
  const auto ns = duration_cast<nanoseconds>(tumbleden::clock().mono().time_since_epoch()).count();
  return siphash13(key[0], key[1], static_cast<std::uint64_t>(ns) ^ static_cast<std::uint64_t>(::getpid()));
}

bool migrate_game(Json& game, const fs::path& data_dir, std::uint64_t now, std::uint64_t salt_seed) {
  if (!game.is_object()) game = Json::object();
  // A missing version reads as 0 and so counts as an upgrade.
  const std::uint32_t version = u32_of(game, "version");
  const bool upgraded = version != game::kCurrentVersion;

  if (upgraded) {
    // Runs before the document is changed, and copies the file on disk rather than this document.
    keep_game_copy(data_dir, version, now);
    // A newer save skips the upgrade steps, but is still marked with the current version below.
    if (version > game::kCurrentVersion) {
      shell::log::warn(kGameTarget, "the Quest save is from a newer Tumbleden (version {}); a copy was kept", version);
    } else {
      const std::uint32_t rebirths = u32_of(game, "rebirths");
      if (version < 5 && rebirths != 0)
        game["paidTo"] = old_paid_to(u32_of(game, "cleared"), u32_of(game, "record"), u32_of(game, "stars"), rebirths);
      const std::uint32_t record = u32_of(game, "record");
      // One hat for every five of the record: 12 gives "flower" and "leaf", and 60 or more gives
      // all twelve. A hat already listed is not added again, and a record below 5 does not touch
      // "hats".
      for (std::size_t i = 0; i < kStageHats.size() && record >= 5 * (i + 1); ++i) {
        Json& hats = game["hats"];
        if (!hats.is_array()) hats = Json::array();
        if (std::find(hats.begin(), hats.end(), Json(kStageHats[i])) == hats.end()) hats.push_back(kStageHats[i]);
      }
    }
    game["version"] = game::kCurrentVersion;
  }

  std::optional<std::uint64_t> salt = exact_unsigned(member(game, "salt"), std::numeric_limits<std::uint64_t>::max());
  const bool new_salt = !salt || *salt == 0;
  if (new_salt) {
    // Setting the lowest bit keeps the salt from being 0, which would count as missing on the next
    // load.
    salt = salt_seed | 1;
    game["salt"] = *salt;
  }

  Json& mine = game["mine"];
  if (!mine.is_object()) mine = Json::object();
  // Only the lengths are repaired; values within them stay as stored. Ten diggers lose the last
  // three and five gain two zeros, while "ready" is padded with 0.0 so that its times stay
  // floating-point.
  for (const MineList& list : kMineLists) {
    Json& values = mine[list.key];
    if (!values.is_array()) values = Json::array();
    while (values.size() > list.length) values.erase(values.size() - 1);
    while (values.size() < list.length) values.push_back(list.real ? Json(0.0) : Json(0u));
  }
  const std::optional<std::uint64_t> seed = exact_unsigned(member(mine, "seed"), kU32Max);
  if (!seed || *seed == 0) {
    // Derived from the salt alone, so the same salt gives the same seed again. The mask keeps 32
    // bits, and the lowest bit keeps the seed from being 0, which the test above treats as
    // missing.
    const std::uint64_t first = splitmix_mix((*salt ^ 0x6D696E657365ULL) + kGolden);
    mine["seed"] = (first & kU32Max) | 1;
  }

  // Repairs to the mine alone are not reported; the same save and salt lead to the same repairs on
  // the next load.
  return upgraded || new_salt;
}

// ---- launch -----------------------------------------------------------------------------------

bool is_first_run(const fs::path& config_dir) {
  std::error_code ec;
  const fs::path settings = config_dir / "settings.json";
  // A backup shows an earlier run just as the settings do, and so does a "settings.unreadable-"
  // file found below. A config directory that cannot be listed leaves the answer at true.
  if (fs::exists(settings, ec) || fs::exists(persist::backup_path_of(settings), ec)) return false;
  fs::directory_iterator it(config_dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().filename().native().starts_with("settings.unreadable-")) return false;
  }
  return true;
}

std::vector<fs::path> launch_paths(std::span<const std::string> args, const fs::path& cwd) {
  std::vector<fs::path> paths;
  // Starts at 1 to pass over the program's own name.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() > 1 && arg.starts_with("--")) continue;
    // An absolute argument replaces cwd in this join; a relative one is resolved against it.
    fs::path path = cwd / arg;
    std::error_code ec;
    // An argument that names nothing on disk is passed over without an error.
    if (fs::exists(path, ec)) paths.push_back(std::move(path));
  }
  return paths;
}

bool has_autostart(std::span<const std::string> args) {
  return std::find(args.begin(), args.end(), "--autostart") != args.end();
}

Settings load_settings_file(const std::filesystem::path& file, bool metric) {
  // Set from the file's text, because a Settings value does not show whether its water amounts
  // were stored or are defaults. Only text that parses can set it.
  bool saved_water = false;
  Settings settings = persist::load_state_file(
      file,
      [&](std::string_view bytes) {
        Result<Settings> r = deserialize_settings(bytes);
        if (r) saved_water = bytes.find("\"water\"") != std::string_view::npos;
        return r;
      },
      default_settings());
  // Replaces the amounts only for non-metric users whose file had no water settings, so saved
  // amounts are never overwritten.
  if (!metric && !saved_water) {
    settings.water.goal_ml = 1893;  // 64, 8 and about 16.9 US fluid ounces
    settings.water.glass_ml = 237;
    settings.water.bottle_ml = 500;
  }
  return settings;
}

}  // namespace tumbleden
