// What the Mine costs the thread that runs it: a care tick's span with the foreman hiring, a full tap
// batch, and game_mine from a page through the dispatcher.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include "app/dispatch.hpp"
#include "app/state.hpp"
#include "base/log.hpp"
#include "figures.hpp"
#include "quest/mine.hpp"
#include "quest/mine_orders.hpp"
#include "support/fake_app.hpp"

using namespace tumbleden;
using bench::Figures;
using bench::time_calls;
using json::Json;

namespace {

void print(const char* what, Figures f) {
  std::printf("%-60s median %8.2f us   p99 %8.2f us\n", what, f.median, f.p99);
}

// Builds the same mine on each call, so every timed run starts from equal state rather than from
// what the run before left behind.
game::MineState busy_mine() {
  game::MineState m = game::default_mine_state();
  m.seed = 4242;
  m.depth = m.max_depth = 120;
  m.diggers = {150, 120, 100, 60, 30, 10, 2};
  m.upgrades = {8, 2, 2, 2, 1, 1, 1, 1};
  m.auto_buy = true;
  m.crystals = 1e12;
  // 30 s after the `now` that main uses: the 75 s span passed to advance_mine runs from 1.8e9 to
  // 1.8e9 + 75, so the frenzy's end falls inside it.
  m.frenzy_ends = 1.8e9 + 30;
  return m;
}

}  // namespace

int main() {
  log::configure({.to_stdout = false, .file = std::nullopt});
  game::MineContext ctx;
  ctx.record = 130;
  ctx.looking = true;
  const double now = 1.8e9;

  // The state is made afresh inside the timed call, so the figure includes building it as well as
  // advancing it.
  print("advance_mine, 75 s, foreman hiring, every tier owned", time_calls(2000, [&] {
          game::MineState m = busy_mine();
          game::MineNews news;
          game::advance_mine(m, ctx, news, 75, now + 75);
        }));
  print("mine_taps, a batch of 300 taps", time_calls(20000, [&] {
          game::GameState g;
          g.mine = busy_mine();
          g.mine.last_tap = now - 30;
          game::MineNews news;
          game::mine_taps(g, ctx, news, 300, 20, now);
        }));

  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/tumbleden-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::filesystem::path dir = tmpl;
  tumbleden::testing::FakeApp app;
  auto state = std::make_shared<AppState>(StatePaths::in(dir / "config", dir / "data"));
  app.manage(state);
  {
    // The lock is held only to the end of this block, before any command is dispatched.
    auto game = state->game.lock();
    *game = game::default_game_state();
    game->xp = 1u << 30;  // every feature open
    game->mine = busy_mine();
  }
  // The untimed call sends 0 and the timed ones count up from 1, so no two calls carry the same
  // number.
  std::uint32_t seq = 0;
  {
    shell::Invoke call;
    call.command = "game_mine";
    call.args = Json{{"taps", 10}, {"weak", 1}, {"seq", seq}};
    call.window = "manager";
    // Only this first call reports a refusal; the timed calls drop their replies, which keeps
    // printing out of the figures.
    call.reply = shell::Reply([](bool ok, std::string v) {
      if (!ok) std::fprintf(stderr, "game_mine refused: %s\n", v.c_str());
    });
    dispatch_command(app, call);
  }
  print("game_mine, 10 taps (dispatch_command, no view)", time_calls(5000, [&] {
          shell::Invoke call;
          call.command = "game_mine";
          call.args = Json{{"taps", 10}, {"weak", 1}, {"seq", ++seq}};
          call.window = "manager";
          call.reply = shell::Reply([](bool, std::string) {});
          dispatch_command(app, call);
        }));
  std::filesystem::remove_all(dir);
  return 0;
}
