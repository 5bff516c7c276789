// What the pet library costs: analysing a zarvo v2 sheet (decode, rows and facing, masks,
// thumbnail, writing the cache), loading pets whose cache is current, rescanning a library where
// nothing changed, and serving masks.bin from its cache or building it again from the sheet. Works in a fresh
// /tmp/tumbleden-bench-* folder.
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "commands/manager.hpp"
#include "base/encoding.hpp"
#include "app/state.hpp"
#include "figures.hpp"
#include "library/library.hpp"
#include "library/masks.hpp"
#include "library/sheet.hpp"
#include "support/fake_app.hpp"
#include "support/pet_sheets.hpp"

using namespace tumbleden;
using namespace tumbleden::library;
using bench::Clock;
namespace fs = std::filesystem;

namespace {

// CPU time of the calling thread: on a machine shared with other work, wall time also counts the
// waits for a core.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void report(const char* what, int runs, const std::function<void()>& before, const std::function<void()>& call) {
  std::vector<double> us, cpu;
  us.reserve(runs);
  cpu.reserve(runs);
  for (int i = 0; i < runs; ++i) {
    before();
    const double cpu_start = thread_cpu_ms();
    auto start = Clock::now();
    call();
    us.push_back(bench::micros(Clock::now() - start));
    cpu.push_back((thread_cpu_ms() - cpu_start) * 1000);
  }
  bench::Figures f = bench::percentiles(std::move(us)), c = bench::percentiles(std::move(cpu));
  std::printf("%-50s median %8.3f ms  p99 %8.3f ms  cpu median %8.3f ms  (%d runs)\n", what, f.median / 1000,
              f.p99 / 1000, c.median / 1000, runs);
}

// A sheet with some texture, as drawn pets have: every cell holds a figure with shading and an
// outline, the run rows lean.
RgbaImage textured_sheet() {
  RgbaImage img(1536, 2288);
  for (std::uint32_t row = 0; row < 11; ++row)
    for (std::uint32_t col = 0; col < 8; ++col) {
      const int lean = row == 1 ? 8 : row == 2 ? -8 : 0;
      testing::draw_figure(img, col, row, lean);
      const std::uint32_t ox = col * 192, oy = row * 208;
      for (std::uint32_t y = 50; y < 180; ++y)
        for (std::uint32_t x = 60; x < 132; ++x) {
          std::uint8_t* p = &img.pixels[(std::size_t{oy + y} * img.width + ox + x) * 4];
          if (p[3] == 0) continue;
          p[0] = static_cast<std::uint8_t>(p[0] + ((x * 7 + y * 3 + col * 11) % 24));
          p[1] = static_cast<std::uint8_t>(p[1] + ((x ^ y) % 16));
          if ((x + y + row) % 9 == 0) p[2] = 30;
        }
    }
  return img;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/tumbleden-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path root = tmpl;
  const std::string sheet = testing::png(textured_sheet());
  std::printf("-- zarvo v2 sheet: 1536×2288, %zu bytes as PNG\n", sheet.size());
  const std::string manifest = R"({"id": "bench", "displayName": "Bench", "spritesheetPath": "sheet.png"})";

  // Analysis: what a load pays when the cache is stale.
  const fs::path one = root / "one";
  testing::write_pet(one, manifest, "sheet.png", sheet);
  report(
      "analyse_pet (decode, rows, facing, masks, thumb, writes)", 30, [] {},
      [&] {
        if (!analyse_pet(one / "sheet.png", sheet, SheetFormat::Png, 2, std::nullopt, std::nullopt, one / ".tumbleden"))
          std::abort();
      });
  report(
      "  of which decode_sheet_rgba", 30, [] {},
      [&] {
        if (!decode_sheet_rgba(sheet, SheetFormat::Png)) std::abort();
      });
  report(
      "load_pet, stale cache (read sheet + analysis)", 30, [&] { fs::remove(one / ".tumbleden" / "analysis.json"); },
      [&] {
        if (!load_pet(one, one / ".tumbleden", "l_one", PetSource::Library)) std::abort();
      });
  report(
      "load_pet, current cache", 2000, [] {},
      [&] {
        if (!load_pet(one, one / ".tumbleden", "l_one", PetSource::Library)) std::abort();
      });

  // 200 pets with current caches: the start-up scan of a large library.
  PetLibrary lib;
  lib.pets_dir = root / "pets";
  for (int i = 0; i < 200; ++i)
    testing::write_pet(lib.pets_dir / ("pet-" + std::to_string(i)), manifest, "sheet.png", sheet);
  scan_library(lib, {});
  if (lib.pets.size() != 200) std::abort();
  report(
      "scan_library, 200 pets with current caches", 20, [] {},
      [&] {
        scan_library(lib, {});
        if (lib.pets.size() != 200) std::abort();
      });

  // The rescan command with nothing changed (the manager's every focus): the whole command, and the
  // part that holds the library lock.
  {
    testing::FakeApp app;
    auto state = std::make_shared<AppState>(StatePaths::in(root / "config", root / "data"));
    *state->library.lock() = lib;
    app.manage(state);
    const std::string window = "manager";
    const std::optional<std::string> body;
    const CommandContext ctx{app, *state, window, body};
    report(
        "rescan command, 200 pets, nothing changed", 20, [] {},
        [&] {
          if (commands::rescan(ctx) != 200) std::abort();
        });
    if (!app.events_named("library-changed").empty()) std::abort();
    const std::vector<std::string> hidden;
    report(
        "  of which under the library lock (rescan_library_changed)", 20, [] {},
        [&] {
          auto locked = state->library.lock();
          if (rescan_library_changed(*locked, hidden)) std::abort();
        });
  }

  // The manager asking for its snapshot while 200 pets that have no cache yet are scanned: the
  // rescan command on a worker thread, get_snapshot on this one every 2 ms until the scan is done.
  // Beside it, for comparison, the same with the whole scan run under the library lock.
  {
    PetLibrary fresh;
    fresh.pets_dir = root / "fresh";
    for (int i = 0; i < 200; ++i)
      testing::write_pet(fresh.pets_dir / ("pet-" + std::to_string(i)), manifest, "sheet.png", sheet);
    for (bool under_lock : {false, true}) {
      for (int i = 0; i < 200; ++i) fs::remove_all(fresh.pets_dir / ("pet-" + std::to_string(i)) / ".tumbleden");
      testing::FakeApp app;
      auto state = std::make_shared<AppState>(StatePaths::in(root / "config", root / "data"));
      *state->library.lock() = fresh;
      app.manage(state);
      const std::string window = "manager";
      const std::optional<std::string> body;
      const CommandContext ctx{app, *state, window, body};
      std::atomic<bool> done = false;
      const auto start = Clock::now();
      std::thread scan([&] {
        if (under_lock) {
          auto locked = state->library.lock();
          rescan_library_changed(*locked, {});
        } else {
          commands::rescan(ctx);
        }
        done = true;
      });
      std::vector<double> us;
      while (!done) {
        const auto t = Clock::now();
        (void)commands::get_snapshot(ctx);
        us.push_back(bench::micros(Clock::now() - t));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      scan.join();
      const double scan_s = bench::micros(Clock::now() - start) / 1e6;
      if (state->library.lock()->pets.size() != 200) std::abort();
      const double worst = *std::max_element(us.begin(), us.end());
      bench::Figures f = bench::percentiles(std::move(us));
      std::printf("%-50s median %8.3f ms  p99 %8.3f ms  max %8.3f ms  (scan %.1f s)\n",
                  under_lock ? "  for comparison: the scan under the lock" :
                               "get_snapshot during a rescan of 200 new pets",
                  f.median / 1000, f.p99 / 1000, worst / 1000, scan_s);
    }
  }

  // Masks: served from the cached file, or built again from the sheet.
  std::optional<MasksSource> source = locate_pet_masks(lib, "l_pet-0");
  if (!source) return 1;
  report(
      "load_or_build_hit_masks, cached masks.bin", 2000, [] {},
      [&] {
        if (!load_or_build_hit_masks(*source)) std::abort();
      });
  report(
      "load_or_build_hit_masks, rebuilt from the sheet", 30, [&] { fs::remove(source->masks_path); },
      [&] {
        if (!load_or_build_hit_masks(*source)) std::abort();
      });
  std::printf("-- masks.bin of a full zarvo v2 pet: %ju bytes\n",
              static_cast<std::uintmax_t>(fs::file_size(source->masks_path)));

  fs::remove_all(root);
  return 0;
}
