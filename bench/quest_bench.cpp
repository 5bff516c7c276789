// What the Quest save and the game's small services cost: reading a large game.json, the caller's
// share of a save (serialise and queue), one draw of the dice, the class map of 200 pets, the game
// view of 200 library pets, one idle step with 10 pets out, the game.json writes of an idle hour, a
// sale through game_act and an equip plan of 200 steps.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/json.hpp"
#include "base/persist.hpp"
#include "app/state.hpp"
#include "commands/game.hpp"
#include "figures.hpp"
#include "quest/action.hpp"
#include "quest/app.hpp"
#include "quest/battle_report.hpp"
#include "quest/care.hpp"
#include "support/fake_app.hpp"
#include "support/fake_clock.hpp"
#include "quest/dice.hpp"
#include "quest/game.hpp"
#include "quest/gear.hpp"
#include "quest/hero_class.hpp"
#include "quest/item_rolls.hpp"

using namespace tumbleden;
using BenchClock = bench::Clock;
using bench::Figures;
using bench::micros;
using bench::percentiles;
namespace fs = std::filesystem;

namespace {

// A long-played game: 200 heroes wearing 8 items each, 80 bag items, 10 bounties, 52 book kinds and a
// Mine deep into its layers.
game::GameState large_save() {
  game::GameState g;
  g.salt = 0x9E3779B97F4A7C15ULL | 1;
  g.xp = 4000000;
  for (int h = 0; h < 200; ++h) {
    game::Hero hero;
    hero.level = 180 + static_cast<std::uint32_t>(h);
    hero.tier = 7;
    hero.train = {30, 40, 20, 10};
    hero.hat = "crown";
    for (std::size_t s = 0; s < 8; ++s) {
      game::Item item = game::roll_item(g, game::ItemSource::boss, 500);
      item.slot = static_cast<game::Slot>(s);
      item.plus = 12;
      hero.gear.slots[s] = item;
    }
    hero.talents.assign(36, 7);
    hero.fx = "fx:rainbow";
    hero.stones = {4, 4, 3, 3, 2, 2, 1};
    const std::string key = "l_pet-number-" + std::to_string(h);
    g.heroes.emplace(key, std::move(hero));
    g.stash[key] = 123456.789 * h;
    if (h < 5) g.party.push_back(key);
  }
  for (int i = 0; i < 80; ++i) g.bag.push_back(game::roll_item(g, game::ItemSource::normal, 400));
  for (int i = 0; i < 10; ++i) {
    game::Bounty b{static_cast<std::uint32_t>(i + 1), {game::TaskType::kills, "slime-" + std::to_string(i), 0}, 50, 20,
                   3.5, 400, game::Rarity::epic, true};
    g.board.slots.emplace_back(b);
  }
  for (int k = 0; k < 52; ++k) g.book["monster-kind-" + std::to_string(k)] = 1000u + static_cast<std::uint32_t>(k);
  for (int i = 0; i < 6; ++i) g.shop.stock.push_back(game::ShopOffer{game::roll_item(g, game::ItemSource::stock, 400), 1e9});
  g.hats = {"flower", "leaf", "miner", "sunhat", "beanie", "lily", "pumpkin", "flame", "shell", "nemes", "cloud", "star"};
  game::MineState& m = g.mine;
  m.depth = m.max_depth = 950;
  m.crystals = 1.5e12;
  m.diggers = {200, 150, 120, 90, 60, 30, 10};
  m.upgrades = {20, 5, 4, 4, 1, 1, 1, 1};
  m.ready = {1.7e9, 1.7e9, 1.7e9};
  for (std::size_t i = 0; i < m.fossils.size(); ++i) m.fossils[i] = static_cast<std::uint32_t>(i % 5);
  for (std::uint32_t f = 0; f < 24; ++f) m.feats.push_back(f);
  m.stats = {500000, 2000, 80000, 900, 150, 3000};
  m.seed = 12345;
  return g;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/tumbleden-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path dir = tmpl;

  const game::GameState save = large_save();
  const std::string bytes = game::serialize_game(save).value();
  std::printf("large save: %zu bytes\n", bytes.size());

  Figures read = bench::time_calls(200, [&] {
    if (!game::parse_game_file(bytes)) std::fprintf(stderr, "the large save did not read\n");
  });
  std::printf("parse_game_file, large save: median %.0f us, p99 %.0f us (200 calls)\n", read.median, read.p99);
  Figures tree = bench::time_calls(50, [&] {
    if (!json::parse_strict(bytes)) std::fprintf(stderr, "the large save is not strict JSON\n");
  });
  std::printf("  for comparison, its JSON tree alone (parse_strict): median %.0f us, p99 %.0f us (50 calls)\n",
              tree.median, tree.p99);

  // The caller's share only; the saver (and its read-back check) catches up after each call.
  const fs::path file = dir / "game.json";
  game::write_game_file(file, save);
  persist::wait_for_saver(std::chrono::minutes(1));
  std::vector<double> t;
  for (int k = 0; k < 100; ++k) {
    auto start = BenchClock::now();
    game::write_game_file(file, save);
    t.push_back(micros(BenchClock::now() - start));
    persist::wait_for_saver(std::chrono::minutes(5));
  }
  Figures write = percentiles(std::move(t));
  std::printf("write_game_file, large save (serialise and queue): median %.0f us, p99 %.0f us (100 calls)\n",
              write.median, write.p99);
  Figures text = bench::time_calls(200, [&] {
    if (!game::serialize_game(save)) std::fprintf(stderr, "the large save did not write\n");
  });
  std::printf("  of which the text (serialize_game): median %.0f us, p99 %.0f us (200 calls)\n", text.median,
              text.p99);

  game::GameState dice;
  dice.salt = 3;
  constexpr int kDraws = 20000000;
  std::uint64_t sink = 0;
  auto start = BenchClock::now();
  for (int i = 0; i < kDraws; ++i) sink ^= game::roll_u64(dice);
  const double ns = std::chrono::duration<double, std::nano>(BenchClock::now() - start).count() / kDraws;
  std::printf("roll_u64: %.2f ns a draw (%d draws, %llx)\n", ns, kDraws, static_cast<unsigned long long>(sink & 0xf));

  AppState state(StatePaths{});
  {
    auto library = state.library.lock();
    for (int i = 0; i < 200; ++i) {
      library::LibraryEntry e;
      e.key = "l_pet-number-" + std::to_string(i);
      e.display_name = "Pet " + std::to_string(i);
      if (i % 3 == 0) e.kind = i % 2 ? "Person" : "dragon";
      library->pets.emplace(e.key, std::move(e));
    }
  }
  std::size_t classes = 0;
  // The library's facts are copied under its lock, as a caller holding the game lock would.
  auto facts_of = [&state] {
    std::vector<game::PetFacts> pets;
    auto library = state.library.lock();
    pets.reserve(library->pets.size());
    for (const auto& [key, entry] : library->pets) pets.push_back({entry.key, entry.kind, entry.animation.has_value()});
    return pets;
  };
  Figures cls = bench::time_calls(2000, [&] { classes += game::hero_classes(facts_of()).size(); });
  std::printf("hero_classes, 200 pets: median %.1f us, p99 %.1f us (2000 calls)\n", cls.median, cls.p99);

  // The view: 200 library pets with heroes and needs, 80 bag items, 10 board slots, 10 pets out.
  AppState& st = state;
  *st.game.lock() = save;
  {
    auto care = st.care.lock();
    for (int i = 0; i < 200; ++i) care->pets["l_pet-number-" + std::to_string(i)] = Needs{60, 60, 80, 3.0 * i, i % 7 == 0};
  }
  for (int i = 0; i < 10; ++i) {
    char id[9];
    std::snprintf(id, sizeof id, "%08x", i);
    PetWindow w;
    w.instance = Instance{id, "l_pet-number-" + std::to_string(i * 3)};
    w.ready = true;
    st.pet_windows.lock()->emplace(std::string("pet-") + id, std::move(w));
  }
  std::size_t view_bytes = 0;
  Figures view = bench::time_calls(500, [&] { view_bytes = game::build_game_view(st).json.size(); });
  std::printf("build_game_view with its JSON, 200 library pets, 80 bag items, 10 board slots: median %.0f us, "
              "p99 %.0f us (500 calls), %zu bytes\n",
              view.median, view.p99, view_bytes);

  {
    fs::create_directories(dir / "data");
    auto shared = std::make_shared<AppState>(StatePaths::in(dir / "config", dir / "data"));
    *shared->game.lock() = save;
    *shared->care.lock() = *st.care.lock();
    *shared->pet_windows.lock() = *st.pet_windows.lock();
    testing::FakeApp app;  // no manager window: the step builds no view
    app.manage(shared);
    FakeClock fake;
    ScopedClock scoped(fake);
    run_idle_step(app, 0.25);  // the first save of the process writes
    persist::wait_for_saver(std::chrono::minutes(1));
    Figures step = bench::time_calls(2000, [&] {
      fake.advance(std::chrono::seconds(15));
      run_idle_step(app, 0.25);
    });
    std::printf("run_idle_step, 10 pets out, no manager: median %.1f us, p99 %.1f us (2000 calls)\n", step.median,
                step.p99);

    // An hour of care ticks on the fake clock, counting what reaches the disk.
    persist::wait_for_saver(std::chrono::minutes(1));
    std::atomic<int> writes{0};
    const fs::path game_file = shared->paths.game;
    persist::set_outcome_hook([&](const fs::path& path, const std::optional<std::string>& error) {
      if (path == game_file && !error) ++writes;
    });
    fake.advance(std::chrono::seconds(120));
    for (int tick = 0; tick < 240; ++tick) {
      fake.advance(std::chrono::seconds(15));
      run_idle_step(app, 0.25);
      persist::wait_for_saver(std::chrono::minutes(1));
    }
    persist::set_outcome_hook({});
    std::printf("game.json writes in an hour of idle ticks: %d (240 ticks)\n", writes.load());

    // A sale as the Quest tab sends it: the frame, the arm, the forced save handed to the saver, the
    // view sent to the manager and answered. One item is put back first, so each call sells.
    {
      auto library = shared->library.lock();
      *library = *st.library.lock();
    }
    app.add_window("manager");
    const game::Item ware = save.bag.front();
    const game::GameAction sell = game::action::Sell{{ware.id}};
    Figures act = bench::time_calls(300, [&] {
      shared->game.lock()->bag.push_back(ware);
      if (!commands::game_act(app, *shared, sell)) std::fprintf(stderr, "the sale was refused\n");
    });
    persist::wait_for_saver(std::chrono::minutes(1));
    std::printf("game_act sell, 200 library pets, save handed over and view answered: median %.0f us, p99 %.0f us "
                "(300 calls)\n",
                act.median, act.p99);
  }

  // An equip plan of 200 steps on the large save: 100 heroes each put on a bag item and then their
  // old one again, so the plan can run again and again. The state is copied once per plan.
  {
    game::GameState g = save;
    std::vector<game::PlanStep> plan;
    std::vector<std::string> keys;
    for (const auto& [key, hero] : g.heroes) {
      if (keys.size() == 100) break;
      keys.push_back(key);
    }
    for (std::size_t h = 0; h < keys.size(); ++h) {
      game::Item spare = g.bag[h % g.bag.size()];
      spare.id = 900000 + static_cast<std::uint32_t>(h);
      spare.slot = game::Slot::weapon;
      g.bag.push_back(spare);
    }
    for (std::size_t h = 0; h < keys.size(); ++h) {
      const std::uint32_t old = g.heroes.at(keys[h]).gear[game::Slot::weapon]->id;
      plan.push_back({keys[h], 900000 + static_cast<std::uint32_t>(h)});
      plan.push_back({keys[h], old});
    }
    Figures many = bench::time_calls(300, [&] {
      if (!game::equip_many(g, plan)) std::fprintf(stderr, "the plan was refused\n");
    });
    std::printf("equip_many, 200 steps on the large save (%zu bag items): median %.0f us, p99 %.0f us (300 calls)\n",
                g.bag.size(), many.median, many.p99);
  }

  // The page's messages, read from the tree the dispatcher parsed, and from their text.
  {
    json::Json plan = json::Json::array();
    for (std::uint32_t i = 0; i < 200; ++i) plan.push_back({{"key", "l_pet" + std::to_string(i % 3)}, {"item", i}});
    const json::Json equip{{"type", "equipMany"}, {"plan", plan}};
    const std::string equip_text = equip.dump();
    json::Json kills = json::Json::array();
    for (int i = 0; i < 1000; ++i) kills.push_back(i % 2 ? "slime" : "bat");
    const json::Json report{{"kills", kills}, {"flawless", true}, {"special", "alchemist"}, {"escaped", false}};
    const std::string report_text = report.dump();
    auto line = [](const char* what, Figures f) {
      std::printf("%-52s median %7.2f us, p99 %7.2f us (20000 calls)\n", what, f.median, f.p99);
    };
    line("read_game_action, equipMany of 200 steps", bench::time_calls(20000, [&] {
           if (!game::read_game_action(equip)) std::fprintf(stderr, "the plan did not read\n");
         }));
    line("  with its text parsed first (parse_strict)", bench::time_calls(20000, [&] {
           if (!game::read_game_action(json::parse_strict(equip_text).value()))
             std::fprintf(stderr, "the plan did not read\n");
         }));
    line("read_battle_report, 1000 kills", bench::time_calls(20000, [&] {
           if (!game::read_battle_report(&report)) std::fprintf(stderr, "the report did not read\n");
         }));
    line("  with its text parsed first (parse_strict)", bench::time_calls(20000, [&] {
           const json::Json parsed = json::parse_strict(report_text).value();
           if (!game::read_battle_report(&parsed)) std::fprintf(stderr, "the report did not read\n");
         }));
  }

  std::error_code ec;
  fs::remove_all(dir, ec);
  return classes == 0;
}
