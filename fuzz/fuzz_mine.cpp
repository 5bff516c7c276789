// Random orders, tap batches and clock steps on a small Mine: nothing crashes or runs away, and the
// record keeps its invariants (the rock's fraction in [0, 1), the deepest metre at least the current
// one, each achievement once, crystals finite).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

#include "base/log.hpp"
#include "quest/mine.hpp"
#include "quest/mine_orders.hpp"
#include "quest/mine_rules.hpp"

using namespace tumbleden;
using namespace tumbleden::game;

namespace {

// Takes values off the front of the input. T must be trivially copyable, because its bytes are
// filled by memcpy.
struct Bytes {
  const std::uint8_t* at;
  std::size_t left;
  template <class T>
  T take() {
    T v{};
    // Copies no more than what is left, and the rest of v stays zero. With nothing left every take
    // gives 0, so a step that starts on the last byte can still finish.
    const std::size_t n = std::min(sizeof v, left);
    std::memcpy(&v, at, n);
    at += n;
    left -= n;
    return v;
  }
};

// A mine already under way, with crystals, diggers and upgrades, so that orders have something to
// work on from the first step. depth starts equal to max_depth, the edge of the rule check()
// tests.
GameState fixture() {
  GameState g = default_game_state();
  g.xp = 1u << 30;
  g.record = 40;
  g.mine.seed = 99;
  g.mine.depth = g.mine.max_depth = 23;
  g.mine.crystals = 5e5;
  g.mine.diggers = {20, 5, 1, 0, 0, 0, 0};
  g.mine.upgrades = {2, 0, 1, 0, 1, 1, 1, 1};
  g.mine.relics = 60;
  g.mine.at = g.mine.last_tap = 1.8e9;
  return g;
}

// One pool serves upgrades, skills, perks and skins, so an order can also receive an id picked
// without regard to its kind.
const char* const kIds[] = {"pick", "sharp", "lamp", "cart", "frenzy", "vein", "dynamite", "foreman", "start",
                            "fuse", "luck", "sense", "iron", "copper", "IRON", ""};

// The id byte is taken first even for orders that carry no id, so the byte that picks the order is
// at the same offset for each of them.
MineOrder order_from(Bytes& b) {
  const std::string id = kIds[b.take<std::uint8_t>() % std::size(kIds)];
  switch (b.take<std::uint8_t>() % 10) {
    // The index runs from 0 to 8, past the seven digger counts the fixture sets.
    case 0: return order::Digger{b.take<std::uint32_t>() % 9, b.take<std::uint32_t>()};
    case 1: return order::Upgrade{id};
    case 2: return order::Foreman{(b.take<std::uint8_t>() & 1) != 0, (b.take<std::uint8_t>() & 1) != 0};
    case 3: return order::Skill{id};
    case 4: return order::Geode{};
    case 5: return order::TakeOre{};
    case 6: return order::NewShaft{};
    case 7: return order::Claim{b.take<std::uint64_t>()};
    case 8: return order::Perk{id};
    default: return order::Skin{id};
  }
}

void check(const GameState& g) {
  const MineState& m = g.mine;
  // Written as a negated range so that NaN, which fails every comparison, aborts as well.
  if (!(m.rock >= 0 && m.rock < 1)) std::abort();
  if (m.max_depth < m.depth) std::abort();
  if (!std::isfinite(m.crystals)) std::abort();
  // A repeated entry shrinks the set: 3, 5, 3 leaves two values against a size of three.
  if (std::set<std::uint32_t>(m.feats.begin(), m.feats.end()).size() != m.feats.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log::configure({.to_stdout = false, .file = std::nullopt});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes b{data, size};
  GameState g = fixture();
  double now = g.mine.at;
  for (int step = 0; step < 64 && b.left > 0; ++step) {
    // Clock steps from a minute back to a day ahead, in tenths of a second.
    now += static_cast<double>(b.take<std::int32_t>() % 864000 - 600) / 10;
    // The context is built before catch_up_mine runs, and this same ctx then serves the taps, the
    // order or the care step. Its looking flag is passed on so that all of them agree on it.
    const MineContext ctx = build_mine_context(g, {}, (step & 1) != 0, now);
    MineNews news = catch_up_mine(g, {}, ctx.looking, now);
    switch (b.take<std::uint8_t>() % 3) {
      case 0: mine_taps(g, ctx, news, b.take<std::uint32_t>(), b.take<std::uint32_t>(), now); break;
      case 1: (void)run_mine_order(g, order_from(b), ctx, news); break;
      default: mine_care_step(g, {}, ctx.looking, 0.25, now); break;
    }
    // Checked after each step, so a failure points at the step that broke the rule.
    check(g);
  }
  return 0;
}
