// The hover card with the program's own shell options, commands and pages, one pet out: pet_hover
// until the card is on screen, for the first card (window and page made) and for later ones; the
// memory the card adds to the pets' web process; and place_card on its own.
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench_pet.hpp"
#include "bench_shell.hpp"
#include "commands/pet.hpp"
#include "app/context.hpp"
#include "app/dispatch.hpp"
#include "app/run.hpp"
#include "app/state.hpp"
#include "desktop/card.hpp"
#include "figures.hpp"
#include "pets/pet.hpp"
#include "pets/pets.hpp"
#include "base/log.hpp"

using namespace tumbleden;

namespace {

constexpr int kHovers = 40;
constexpr int kSettleSeconds = 4;

// Shared by the command handler, which writes it, and the driver thread, which waits on it. `mu`
// guards both values.
struct Seen {
  std::mutex mu;
  std::condition_variable cv;
  bool pet_ready = false;
  std::optional<std::int64_t> card_init;  // when the card page first connected
};

// Sweeps the pet's x from 0 to 3999, so the calls cover both displays and the border at 1920. The
// results are added up and tested in the print, which keeps the compiler from dropping the calls.
// 100,000 us in all would be 50 ns a call.
void place_card_figure() {
  const std::vector<pets::DisplayInfo> displays = {{0, 0, 1920, 1080, 0, 0, 1920, 1040, 1},
                                                   {1920, 0, 2560, 1440, 1920, 0, 2560, 1400, 1}};
  constexpr int kCalls = 2'000'000;
  double sink = 0;
  const auto t0 = bench::Clock::now();
  for (int i = 0; i < kCalls; ++i) {
    const CardPlacement p = place_card(displays, {static_cast<double>(i % 4000), 800, 96, 104}, Lane::Bottom, 236, 272);
    sink += p.x + card_tail_x(i % 4000, 96, p.x, p.w);
  }
  const double ns = bench::micros(bench::Clock::now() - t0) * 1000 / kCalls;
  std::printf("place_card with its tail, two displays: %.1f ns a call (%s)\n", ns, sink > 0 ? "ok" : "?");
}

// The name comes from /proc stat, where the kernel cuts it to 15 characters, hence the missing
// last letter. If several web processes run, their shares are added up.
std::uint64_t web_process_pss(int self) {
  std::uint64_t kb = 0;
  for (const auto& p : bench::process_tree(self))
    if (p.name.starts_with("WebKitWebProces")) kb += bench::memory(p.pid).pss_kb;
  return kb;
}

// For the driver thread: the window is looked up and asked on the main loop, and the caller waits
// for the answer. False also while no card window exists yet.
bool card_visible(shell::App& app) {
  bool visible = false;
  app.run_on_main_sync([&] {
    auto w = app.window("card");
    visible = w && w->is_visible();
  });
  return visible;
}

}  // namespace

int main() {
  place_card_figure();

  bench::TempHome home;
  log::configure({.to_stdout = false});
  const std::filesystem::path sheet = home.path() / "sheet.png";
  bench::write_pet_sheet(sheet);
  auto context = std::make_shared<const AppContext>(generated_context());
  // The options need the app's address before there is an app, so they share this pointer, which
  // is null until setup fills it.
  auto handle = std::make_shared<shell::App*>(nullptr);
  shell::ShellOptions o = shell_options(context, {"tumbleden"}, handle);
  Seen seen;
  // The program's own handler is copied out first, and the wrapper keeps that copy by value,
  // because o.commands is then replaced by the wrapper itself.
  shell::CommandHandler commands = o.commands;
  o.commands = [&, commands](shell::Invoke& call) {
    // Copied before the handler runs, since it gets the call by a reference it may change.
    const std::string command = call.command;
    bool handled = commands(call);
    std::lock_guard lock(seen.mu);
    if (command == "pet_ready") seen.pet_ready = true;
    // Only the first connection is kept, stamped once the handler has returned, so a later one
    // cannot move the first card's figure.
    if (command == "card_init" && !seen.card_init) seen.card_init = bench::now_ns();
    seen.cv.notify_all();
    return handled;
  };
  // Both are declared outside setup because the driver runs on after setup has returned.
  std::shared_ptr<AppState> state;
  std::thread driver;
  o.setup = [&](shell::App& app) -> Result<void> {
    *handle = &app;
    state = bench::manage_pet_state(app, home.path(), sheet);
    // The measuring waits and sleeps, so it has a thread of its own: setup can return and the main
    // loop stays free to serve pages and answer card_visible.
    driver = std::thread([&] {
      Result<std::string> id = pets::summon_pet(app, "l_bench");
      if (!id) {
        std::fprintf(stderr, "summon failed: %s\n", id.error().c_str());
        app.exit(1);
        return;
      }
      {
        std::unique_lock lock(seen.mu);
        // The condition is tested before waiting, so a pet_ready that came early is not missed.
        // After 30 seconds the bench goes on regardless.
        seen.cv.wait_for(lock, std::chrono::seconds(30), [&] { return seen.pet_ready; });
      }
      // Gives the pet's page time to finish loading, so that its own growth is not taken for the
      // card's.
      std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
      const std::uint64_t before = web_process_pss(getpid());
      const std::string label = "pet-" + *id;
      const std::optional<std::string> no_body;
      // Calls the command directly with the pet window's label, so the figure leaves out the trip
      // from the page to the handler.
      const CommandContext ctx{app, *state, label, no_body};

      // The first card: the window and its page are made.
      const std::int64_t start = bench::now_ns();
      // The window is polled every 200 us through the main loop, so the shown time can be late by
      // about one sleep and one round trip.
      commands::pet_hover(ctx, true);
      while (!card_visible(app)) std::this_thread::sleep_for(std::chrono::microseconds(200));
      const double shown_ms = static_cast<double>(bench::now_ns() - start) / 1e6;
      double page_ms = -1;
      {
        std::unique_lock lock(seen.mu);
        // Counted from the same start as the window's time, not from when it showed. If the page
        // does not connect within 30 seconds, -1 is printed.
        if (seen.cv.wait_for(lock, std::chrono::seconds(30), [&] { return seen.card_init.has_value(); }))
          page_ms = static_cast<double>(*seen.card_init - start) / 1e6;
      }
      std::printf("first card: pet_hover until the window shows %.1f ms, until its page connected %.1f ms\n", shown_ms,
                  page_ms);
      std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
      const std::uint64_t after = web_process_pss(getpid());
      std::printf("pets' web process PSS: %.1f MB with one pet, %.1f MB with the card too (+%.1f MB)\n",
                  static_cast<double>(before) / 1024, static_cast<double>(after) / 1024,
                  (static_cast<double>(after) - static_cast<double>(before)) / 1024);

      // Later cards: closed, then hovered again.
      std::vector<double> times;
      for (int i = 0; i < kHovers; ++i) {
        // The card must be seen hidden before the clock starts; otherwise the next wait could end
        // at once on the card still open.
        commands::pet_hover(ctx, false);
        while (card_visible(app)) std::this_thread::sleep_for(std::chrono::microseconds(200));
        const std::int64_t t = bench::now_ns();
        commands::pet_hover(ctx, true);
        while (!card_visible(app)) std::this_thread::sleep_for(std::chrono::microseconds(200));
        // Kept in microseconds, unlike the first card's figures; the print divides by 1e3 to show
        // milliseconds.
        times.push_back(static_cast<double>(bench::now_ns() - t) / 1e3);
      }
      const bench::Figures f = bench::percentiles(times);
      std::printf("later cards (%d): pet_hover until the window shows p50 %.2f ms, p99 %.2f ms\n", kHovers,
                  f.median / 1e3, f.p99 / 1e3);
      app.exit(0);
    });
    return {};
  };
  char arg0[] = "bench_card";
  char* argv[] = {arg0, nullptr};
  const int code = shell::run_shell(std::move(o), 1, argv);
  // The driver uses locals of main by reference, so it must have ended before they are destroyed.
  driver.join();
  return code;
}
