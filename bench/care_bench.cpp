// What pet care costs the care thread: one tick with 200 care entries and 10 pets out (measuring, the
// Quest's idle step, the care part with its events; the save is off, as on 7 ticks of 8), and the
// caller's share of save_care_file for 200 entries (stamp, serialise, hand to the saver).
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/state.hpp"
#include "base/persist.hpp"
#include "figures.hpp"
#include "quest/care.hpp"
#include "support/fake_app.hpp"

using namespace tumbleden;
namespace fs = std::filesystem;

namespace {

std::shared_ptr<AppState> care_state(const fs::path& dir) {
  auto state = std::make_shared<AppState>(StatePaths::in(dir / "config", dir / "data"));
  fs::create_directories(dir / "data");
  auto care = state->care.lock();
  for (int i = 0; i < 200; ++i)
    care->pets["l_pet-number-" + std::to_string(i)] = Needs{80.5, 60.0 + i % 30, 70.25, 12.0, false};
  auto windows = state->pet_windows.lock();
  for (int i = 0; i < 10; ++i) {
    char id[9];
    std::snprintf(id, sizeof id, "%08x", i);
    windows->emplace(std::string("pet-") + id,
                     PetWindow{Instance{id, "l_pet-number-" + std::to_string(i * 7), 1.0, 100.0 * i, 900.0}});
  }
  return state;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/tumbleden-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl;
  {
    testing::FakeApp app;
    auto state = care_state(dir);
    app.manage(state);
    app.add_window("manager");

    // Keeps every tick's save off: the thread saves at most every 120 s.
    save_care_file(app);
    persist::wait_for_saver();
    CareTicker ticker = start_care_ticker();
    const bench::Figures tick = bench::time_calls(2000, [&] {
      ticker.mono_base -= std::chrono::seconds(15);
      ticker.wall_base -= std::chrono::seconds(15);
      care_tick(app, ticker);
    });
    std::printf("care tick, 200 entries, 10 pets out: median %.1f µs, p99 %.1f µs\n", tick.median, tick.p99);

    std::vector<double> saves;
    for (int batch = 0; batch < 20; ++batch) {
      for (int i = 0; i < 25; ++i) {
        const auto start = bench::Clock::now();
        save_care_file(app);
        saves.push_back(bench::micros(bench::Clock::now() - start));
      }
      persist::wait_for_saver();
    }
    const bench::Figures save = bench::percentiles(saves);
    std::printf("save_care_file, 200 entries, caller: median %.1f µs, p99 %.1f µs\n", save.median, save.p99);
  }
  fs::remove_all(dir);
  return 0;
}
