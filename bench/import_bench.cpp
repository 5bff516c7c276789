// What importing costs: a zip package holding a zarvo v2 sheet placed in the library (read, checked,
// staged, analysed, moved, loaded), a 120-frame 320 × 240 GIF turned into a sheet, the three starter
// pets of a first run, and the peak memory of converting the largest animation the limits allow
// (measured in a child process of its own). Works in a fresh /tmp/tumbleden-bench-* folder.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <chrono>
#include <atomic>
#include <cmath>
#include <algorithm>
#include <string>
#include <vector>

#include "base/persist.hpp"
#include "app/state.hpp"
#include "figures.hpp"
#include "library/convert.hpp"
#include "library/import.hpp"
#include "shell/paths.hpp"
#include "support/fake_app.hpp"
#include "support/pet_sheets.hpp"
#include "support/zip_writer.hpp"

using namespace tumbleden;
using namespace tumbleden::library;
using bench::Clock;
namespace fs = std::filesystem;

namespace {

// CPU time of the calling thread: on a machine shared with other work, wall time also counts the
// waits for a core.
double thread_cpu_us() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

void report(const char* what, int runs, const std::function<void()>& before, const std::function<void()>& call) {
  std::vector<double> us, cpu;
  for (int i = 0; i < runs; ++i) {
    before();
    const double cpu_start = thread_cpu_us();
    auto start = Clock::now();
    call();
    us.push_back(bench::micros(Clock::now() - start));
    cpu.push_back(thread_cpu_us() - cpu_start);
  }
  bench::Figures f = bench::percentiles(std::move(us)), c = bench::percentiles(std::move(cpu));
  std::printf("%-52s median %8.2f ms  p99 %8.2f ms  cpu median %8.2f ms  (%d runs)\n", what, f.median / 1000,
              f.p99 / 1000, c.median / 1000, runs);
}

// Frames of a figure walking across the canvas, a GIF with a 4-colour palette.
std::string walking_gif(int w, int h, int frames, int fw, int fh) {
  std::vector<testing::GifFrame> out;
  for (int i = 0; i < frames; ++i) {
    testing::GifFrame f{0, 0, w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h, 0), DISPOSE_BACKGROUND,
                        8, 0};
    const int x0 = (i * 7) % std::max(1, w - fw), y0 = (h - fh) / 2;
    for (int y = y0; y < y0 + fh; ++y)
      for (int x = x0; x < x0 + fw; ++x) f.indices[static_cast<std::size_t>(y) * w + x] = 1 + (x + y + i) % 3;
    out.push_back(std::move(f));
  }
  return testing::gif_bytes(w, h, out);
}

// A soft round figure drifting across a w × h canvas, a lossless WebP animation built a frame at a
// time (so the bench itself never holds the frames).
std::string soft_webp(int w, int h, int frames) {
  testing::WebpAnimationWriter out(w, h, /*method=*/0);
  RgbaImage frame(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
  for (int i = 0; i < frames; ++i) {
    std::fill(frame.pixels.begin(), frame.pixels.end(), 0);
    const double cx = w / 4.0 + (i * 9) % (w / 2), cy = h / 2.0, r = h / 3.0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double d = std::hypot(x - cx, y - cy);
        if (d > r) continue;
        std::uint8_t* p = &frame.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
        p[0] = 240;
        p[1] = static_cast<std::uint8_t>(120 + 100 * y / h);
        p[2] = 60;
        p[3] = static_cast<std::uint8_t>(d > r - 8 ? 255 * (r - d) / 8 : 255);
      }
    out.add(frame, 80);
  }
  return out.finish();
}

// The size of a converted pet's sheet, as RGBA.
void print_sheet(const PreparedPet& p) {
  const AnimationMeta& a = *p.manifest.animation;
  const std::uint64_t rows = (a.frames + a.columns - 1) / a.columns;
  std::printf("  its sheet: %ux%ju, %.1f MB as RGBA%s\n", a.cell_width * a.columns,
              static_cast<std::uintmax_t>(rows * a.cell_height),
              static_cast<double>(std::uint64_t{a.cell_width} * a.columns * rows * a.cell_height * 4) / (1 << 20),
              a.pixelated ? ", pixel art" : "");
}

long peak_rss_kb_of(const std::function<void()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    work();
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/tumbleden-bench-XXXXXX";
  const fs::path root = mkdtemp(tmpl);
  testing::FakeApp app;
  auto state = std::make_shared<AppState>(StatePaths::in(root / "config", root / "data"));
  app.manage(state);
  const fs::path pets = root / "data" / "pets";
  {
    auto lib = state->library.lock();
    lib->pets_dir = pets;
    lib->trash_dir = root / "data" / "trash";
  }
  auto fresh = [&] {
    fs::remove_all(pets);
    state->library.lock()->pets.clear();
  };

  const std::string sheet = testing::png(testing::zarvo_sheet(2));
  const fs::path zip = root / "Fox.zarvo-pet.zip";
  testing::write_file(zip, testing::zip_bytes({{"Fox/pet.json", R"({"id":"fox","displayName":"Fox"})"},
                                               {"Fox/spritesheet.png", sheet, 8}}));
  report("import_pets, a zip holding a v2 sheet", 15, fresh, [&] {
    if (import_pets(app, {zip}, ImportPolicy::Ask).imported.size() != 1) std::puts("import failed");
  });

  const std::string gif = walking_gif(320, 240, 120, 64, 96);
  PetManifest m;
  m.id = "walker";
  m.display_name = "Walker";
  report(
      "prepare_pet_sheet, 120-frame 320x240 GIF", 15, [] {},
      [&] {
        if (!prepare_pet_sheet(m, gif)) std::puts("conversion failed");
      });

  shell::set_resource_dir_override(fs::path(TUMBLEDEN_SOURCE_DIR));
  report("import_starters, three starters into an empty library", 5, fresh, [&] {
    if (import_starters(app).imported.size() != 3) std::puts("starters failed");
  });
  persist::wait_for_saver();

  // The largest animation the limits allow: 240 frames of 512 × 512 (240 MiB of frames, no thinning,
  // no shrinking), filling every cell of a 16 × 15 sheet.
  const std::string largest = walking_gif(512, 512, 240, 505, 505);
  std::printf("largest animation: %zu bytes of GIF\n", largest.size());
  const long kb = peak_rss_kb_of([&] {
    if (!prepare_pet_sheet(m, largest)) std::puts("largest conversion failed");
  });
  const long base = peak_rss_kb_of([] {});
  std::printf("%-52s %8.1f MB (%.1f MB before it began)\n", "peak RSS, converting 240 frames of 512x512",
              static_cast<double>(kb) / 1024, static_cast<double>(base) / 1024);
  {
    LibResult<PreparedPet> p = prepare_pet_sheet(m, largest);
    if (!p) return 1;
    print_sheet(*p);
  }

  // A WebP that must be shrunk: 60 frames of 1024 × 1024 (240 MiB of frames) into 512 × 512 cells.
  {
    const std::string webp = soft_webp(1024, 1024, 60);
    std::printf("WebP to shrink: %zu bytes\n", webp.size());
    const long base_webp = peak_rss_kb_of([] {});
    const long webp_kb = peak_rss_kb_of([&] {
      if (!prepare_pet_sheet(m, webp)) std::puts("WebP conversion failed");
    });
    std::printf("%-52s %8.1f MB (%.1f MB before it began)\n", "peak RSS, shrinking 60 WebP frames of 1024x1024",
                static_cast<double>(webp_kb) / 1024, static_cast<double>(base_webp) / 1024);
    LibResult<PreparedPet> p = prepare_pet_sheet(m, webp);
    if (!p) return 1;
    print_sheet(*p);
    report(
        "prepare_pet_sheet, that WebP", 3, [] {},
        [&] {
          if (!prepare_pet_sheet(m, webp)) std::puts("WebP conversion failed");
        });
  }

  // The whole import of that GIF (conversion, staging, analysis, the load), then four dropped at once:
  // four threads hand them to the import line as four drops would, and beside it, for comparison,
  // four imports side by side as the blocking pool would run them.
  const fs::path big = root / "largest.gif";
  testing::write_file(big, largest);
  const long one = peak_rss_kb_of([&] {
    fresh();
    if (import_pets(app, {big}, ImportPolicy::KeepBoth).imported.size() != 1) std::puts("import failed");
  });
  auto four = [&](bool in_line) {
    return peak_rss_kb_of([&] {
      fresh();
      std::atomic<int> done = 0;
      std::vector<std::thread> drops;
      for (int i = 0; i < 4; ++i)
        drops.emplace_back([&] {
          auto job = [&] {
            if (import_pets(app, {big}, ImportPolicy::KeepBoth).imported.size() != 1) std::puts("import failed");
            ++done;
          };
          if (in_line)
            queue_import(app, job);
          else
            job();
        });
      for (std::thread& t : drops) t.join();
      while (done < 4) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
  };
  const long queued = four(true), side_by_side = four(false);
  std::printf("%-52s %8.1f MB\n", "peak RSS, importing that GIF", static_cast<double>(one) / 1024);
  std::printf("%-52s %8.1f MB (side by side: %.1f MB)\n", "peak RSS, four of them queued",
              static_cast<double>(queued) / 1024, static_cast<double>(side_by_side) / 1024);

  fs::remove_all(root);
  return 0;
}
