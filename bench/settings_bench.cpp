// What the settings cost per change: reading settings.json or the page's record, bringing it into
// range, writing it back; and the text cleaning every name goes through.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "figures.hpp"
#include "base/text.hpp"
#include "settings/settings.hpp"

using namespace tumbleden;
using bench::Clock;

namespace {

// Median and 99th percentile in microseconds of `runs` calls.
void report(const char* what, int runs, const std::function<void()>& call) {
  std::vector<double> us;
  us.reserve(runs);
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    call();
    // The figure includes the call through std::function, a small cost that every row shares.
    us.push_back(bench::micros(Clock::now() - start));
  }
  bench::Figures f = bench::percentiles(std::move(us));
  std::printf("%-54s median %8.2f us   p99 %8.2f us   (%d calls)\n", what, f.median, f.p99, runs);
}

// A settings record of someone with a large library: 200 pets sized and laned, 40 collections.
Settings large_settings() {
  Settings s;
  for (int i = 0; i < 200; ++i) {
    std::string key = "l_pet-number-" + std::to_string(i);
    // Six sizes in turn, from 0.25 to 1.5: pet 5 gets 1.5 and pet 6 starts again at 0.25.
    s.pet_scales[key] = 0.25 + (i % 6) * 0.25;
    s.pet_lanes[key] = i % 3 == 0 ? Lane::Top : Lane::Bottom;
    if (i % 4 == 0) s.run_flipped.push_back(key);
  }
  for (int c = 0; c < 40; ++c) {
    Collection col{"c" + std::to_string(c), "Collection number " + std::to_string(c), c % 2 == 0, {}};
    // Shares the 200 pets out with no overlap: collection 0 takes pets 0 to 4, collection 39 takes
    // 195 to 199.
    for (int p = 0; p < 5; ++p) col.pets.push_back("l_pet-number-" + std::to_string(c * 5 + p));
    s.collections.push_back(col);
  }
  // Counting from 10 to 39 keeps the thirty keys the same length.
  for (int z = 0; z < 30; ++z) s.hidden_zarvo.push_back("z_0123456789" + std::to_string(10 + z));
  return s;
}

}  // namespace

int main() {
  // Each result is added to a volatile, which keeps the compiler from dropping calls whose results
  // nobody reads.
  volatile std::size_t sink = 0;
  for (const auto& [name, record] : {std::pair<const char*, Settings>{"default", default_settings()},
                                     std::pair<const char*, Settings>{"large", large_settings()}}) {
    const std::string pretty = json::to_pretty(settings_to_json(record)).value();
    const std::string compact = serialize_settings(record);
    std::printf("-- %s record: %zu bytes pretty, %zu compact\n", name, pretty.size(), compact.size());
    report("deserialize_settings (settings.json, pretty)", 2000,
           [&] { sink = sink + deserialize_settings(pretty).ok(); });
    report("is_valid_settings_json (the saver's check)", 2000, [&] { sink = sink + is_valid_settings_json(pretty); });
    // Parsed once out here, so the timing below starts from a ready Json value, not from text. The
    // lambda dereferences its result untested and so relies on this record being accepted.
    const json::Json arg = json::parse_strict(compact).value();
    report("deserialize_settings_arg + normalize (update_settings)", 2000, [&] {
      Result<Settings> s = deserialize_settings_arg(arg);
      normalize_settings(*s);
      sink = sink + s->quest_volume;
    });
    report("serialize_settings (compact payload)", 2000, [&] { sink = sink + serialize_settings(record).size(); });
    report("settings_to_json + pretty text (settings.json)", 2000,
           [&] { sink = sink + json::to_pretty(settings_to_json(record)).value().size(); });
  }
  std::printf("-- text cleaning\n");
  const std::string step = "  Drink a glass of water, then stretch for two minutes  ";
  report("clean_name (a 56-character routine step, limit 60)", 20000,
         [&] { sink = sink + clean_name(step, 60).size(); });
  report("make_pet_id (an id already valid)", 20000, [&] { sink = sink + make_pet_id("my-pet_2").size(); });
  report("make_pet_id (rebuilt: \"  Über Cat!!  \")", 20000, [&] {
    // The literal is split because a hex escape takes in all the hex digits after it: joined up,
    // the b and e of "ber" would become part of the escape.
    sink = sink + make_pet_id(
                      "  \xC3\x9C"
                      "ber Cat!!  ")
                      .size();
  });
  // Uses sink one last time; the exit code is 1 only if the sum happens to equal 0xFFFFFFFF.
  return sink == 0xFFFFFFFF;
}
