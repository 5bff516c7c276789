// One pass of the cursor watcher for 10 pets, as the pure function the thread calls: five pets
// with a pose and masks, five without, the pointer moving among them, on a fake time line.
#include <cstdio>
#include <memory>
#include <vector>

#include "figures.hpp"
#include "pets/cursor_pass.hpp"

using namespace tumbleden;
using namespace std::chrono_literals;

int main() {
  auto masks = std::make_shared<library::HitMasks>();
  masks->scale = 2;
  masks->cell_w = 192;
  masks->cell_h = 208;
  masks->mask_w = 96;
  masks->mask_h = 104;
  for (std::uint32_t cell = 0; cell < 80; ++cell)
    masks->frames.push_back({cell, std::nullopt, std::vector<std::uint8_t>(96 * 104 / 8, 0x0f)});
  pets::PassInput in;
  for (int i = 0; i < 10; ++i) {
    pets::WatchedPet p;
    p.label = "pet-0000000" + std::to_string(i);
    p.frame = {100.0 + 150 * i, 900, 96, 124};
    if (i % 2 == 0) {
      p.pose = pets::PoseSlot{};
      p.pose->masks = masks;
      p.pose->pose.cell = 40 + i;
      p.pose->pose.margin = 20;
      p.pose->pose.watches = true;
    }
    in.pets.push_back(std::move(p));
  }
  in.look_factor = 3.5;
  in.now = pets::Mono(1h);
  in.last_activity = in.now;
  constexpr int kPasses = 200000;
  std::vector<double> samples;
  samples.reserve(kPasses);
  std::size_t messages = 0;
  for (int i = 0; i < kPasses; ++i) {
    in.px = 80 + (i % 1600);
    in.py = 950;
    in.moved = true;
    in.now += 16ms;
    const auto t0 = bench::Clock::now();
    pets::PassResult out = pets::cursor_pass(in);
    samples.push_back(bench::micros(bench::Clock::now() - t0));
    messages += out.messages.size();
    in.pets = std::move(out.pets);
  }
  bench::Figures f = bench::percentiles(samples);
  std::printf("cursor pass, 10 pets (5 posed), pointer moving: median %.2f us, p99 %.2f us (%.2f messages a pass)\n",
              f.median, f.p99, static_cast<double>(messages) / kPasses);
  // The pointer still and far from every pet: the pass a resting desktop takes every 125 ms.
  in.px = 10;
  in.py = 10;
  in.moved = false;
  samples.clear();
  for (int i = 0; i < kPasses; ++i) {
    const auto t0 = bench::Clock::now();
    pets::PassResult out = pets::cursor_pass(in);
    samples.push_back(bench::micros(bench::Clock::now() - t0));
    in.pets = std::move(out.pets);
  }
  f = bench::percentiles(samples);
  std::printf("cursor pass, 10 pets, pointer still and away: median %.2f us, p99 %.2f us\n", f.median, f.p99);
  return 0;
}
