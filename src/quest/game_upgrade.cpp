// The load-time upgrade of game.json.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/persist.hpp"
#include "quest/dice.hpp"
#include "quest/game.hpp"
#include "quest/mine_rules.hpp"
#include "base/log.hpp"

namespace tumbleden::game {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::string_view kGameTarget = "tumbleden_lib::game";

// Valid for b from 1 to 63 only: a b of 0 would shift right by the full 64 bits, which is
// undefined. The rounds below pass 13 to 32.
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
  // SipHash ends a message with its length in bytes in the top byte of the final word. The input
  // here is one 8-byte word, so that final word holds nothing but the 8.
  const std::uint64_t last = std::uint64_t{8} << 56;
  v3 ^= m, round(), v0 ^= m;
  // One round per word and three to finish are the 1 and 3 of the name. Each word goes into v3
  // before its round and into v0 after it.
  v3 ^= last, round(), v0 ^= last;
  v2 ^= 0xff;
  round(), round(), round();
  return v0 ^ v1 ^ v2 ^ v3;
}

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// Copies a file to a name that must stay free: written under a temporary name, synced, then moved
// into place without replacing anything that appeared there meanwhile.
Result<void> copy_without_replacing(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return make_error(errno_text(errno));
  const fs::path temp = fs::path(to).concat(".tmp");
  ::unlink(temp.c_str());
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) {
    // Saved before the close, which may overwrite errno.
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
    // A write may take only part of the buffer, so the loop goes on from what was done. An
    // interrupted write leaves err at 0 and is tried again.
    for (ssize_t done = 0; done < n && err == 0;) {
      const ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno != EINTR) err = errno;
      if (w > 0) done += w;
    }
    if (err != 0) break;
  }
  ::close(in);
  // The data is synced before the final name exists, so a crash can't leave that name on a
  // half-written copy. The close can report a late write error too, but the first error is the one
  // kept.
  if (err == 0 && ::fsync(out) != 0) err = errno;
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
  // Looks at the name itself without following links, so a dangling symbolic link counts as taken
  // as well.
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// Keeps game.json as it was before an upgrade, under "game.v<version>.json", or with the time added
// when that name is taken; nothing when both are taken or there is no game.json.
void keep_game_copy(const fs::path& game, std::uint32_t version, std::uint64_t now) {
  // A version of 0 is filed under 1.
  const std::uint32_t number = std::max<std::uint32_t>(version, 1);
  const fs::path dir = game.parent_path();
  fs::path copy = dir / fmt::format("game.v{}.json", number);
  if (name_taken(copy)) copy = dir / fmt::format("game.v{}.{}.json", number, now);
  std::error_code ec;
  if (name_taken(copy) || !fs::exists(game, ec)) return;
  if (Result<void> r = copy_without_replacing(game, copy); !r)
    log::warn(kGameTarget, "could not keep a copy of the Quest save: {}", r.error());
}

// The rebirth stars of saves before version 5 were paid up to a bound that the old record implies.
std::uint32_t old_paid_to(std::uint32_t cleared, std::uint32_t record, std::uint32_t stars, std::uint32_t rebirths) {
  // The bound below matters only when the stages cleared have caught up with the record.
  if (cleared < record) return record;
  // Three stars are counted as used for each rebirth but the first; the caller makes sure rebirths
  // isn't 0. With cleared and record at 100, 10 stars and 2 rebirths, used is 3, left is 7, the
  // bound is 5 * 7 + 49 = 84, and 84 is returned.
  const std::uint64_t used = 3 * (std::uint64_t{rebirths} - 1);
  std::uint64_t bound = 49;
  if (used <= kU32Max) {
    const std::uint64_t left = stars > used ? stars - used : 0;
    bound = std::min(std::min(5 * left, kU32Max) + 49, kU32Max);
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(record, bound));
}

template <class T>
void fit(std::vector<T>& list, std::size_t length) {
  // Cuts entries past the length and pads a short list with zeros, so that every row of the rules
  // table has an entry.
  list.resize(length, T{});
}

// Pages index tables with feats and skin: entries past the tables, and repeats, go.
void mend_mine_indices(MineState& mine) {
  std::vector<std::uint32_t> kept;
  for (std::uint32_t f : mine.feats)
    if (f < mine_rules::feats.size() && std::find(kept.begin(), kept.end(), f) == kept.end()) kept.push_back(f);
  // The first of each repeated entry stays, so the order of the feats is kept.
  mine.feats = std::move(kept);
  if (mine.skin >= mine_rules::skins.size()) mine.skin = 0;
}

}  // namespace

std::uint64_t random_salt_seed() {
  // Drawn once, on the first call, and kept for the life of the process; later calls differ
  // through the clock reading.
  static const std::array<std::uint64_t, 2> key = [] {
    std::random_device rd;
    auto word = [&rd] { return (std::uint64_t{rd()} << 32) | rd(); };
    return std::array<std::uint64_t, 2>{word(), word()};
  }();
  const auto ns = duration_cast<nanoseconds>(tumbleden::clock().mono().time_since_epoch()).count();
  return siphash13(key[0], key[1], static_cast<std::uint64_t>(ns) ^ static_cast<std::uint64_t>(::getpid()));
}

// Works on the state in memory and, apart from the kept copy, leaves the disk alone. The clock and
// the seed come in as arguments, so the same input gives the same state.
bool upgrade_game_record(GameState& game, const fs::path& game_file, std::uint64_t now, std::uint64_t salt_seed) {
  const std::uint32_t version = game.version;
  const bool upgraded = version != kCurrentVersion;
  if (upgraded) {
    // Copies the file on disk, so it has to run before the caller writes the upgraded state over
    // it.
    keep_game_copy(game_file, version, now);
    if (version > kCurrentVersion) {
      log::warn(kGameTarget, "the Quest save is from a newer Tumbleden (version {}); a copy was kept", version);
    } else {
      if (version < 5 && game.rebirths != 0)
        game.paid_to = old_paid_to(game.cleared, game.record, game.stars, game.rebirths);
      // One hat for each five stages of the record, up to the end of the list: a record of 12
      // gives the first two. Hats already owned aren't added twice.
      for (std::size_t i = 0; i < balance::heroes::stageHats.size() && game.record >= 5 * (i + 1); ++i)
        if (std::find(game.hats.begin(), game.hats.end(), balance::heroes::stageHats[i]) == game.hats.end())
          game.hats.emplace_back(balance::heroes::stageHats[i]);
    }
    // A newer save is stamped down to this version as well, so the next load doesn't treat it as
    // foreign again.
    game.version = kCurrentVersion;
  }

  const bool new_salt = game.salt == 0;
  // The low bit keeps the salt from being 0, which would read as missing at the next load.
  if (new_salt) game.salt = salt_seed | 1;

  MineState& mine = game.mine;
  fit(mine.diggers, mine_rules::diggers.size());
  fit(mine.upgrades, mine_rules::upgrades.size());
  fit(mine.ready, mine_rules::skills.size());
  fit(mine.fossils, mine_rules::kFossilCount);
  fit(mine.perks, mine_rules::perks.size());
  mend_mine_indices(mine);
  // Derived from the salt, so the salt must be settled first. The low bit again rules out 0.
  if (mine.seed == 0) mine.seed = static_cast<std::uint32_t>((mix64_golden(game.salt ^ 0x6D696E657365ULL) & kU32Max) | 1);

  // Mended Mine lists and a new Mine seed don't ask for a write by themselves: the next load works
  // out the same values from the same file.
  return upgraded || new_salt;
}

void upgrade_game_state(GameState& game, const fs::path& game_file) {
  if (upgrade_game_record(game, game_file, now_unix_seconds(), random_salt_seed())) write_game_file(game_file, game);
}

}  // namespace tumbleden::game
