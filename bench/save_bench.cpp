// What a state-file save costs: the caller's share (serialise and queue) and the saver's pace.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/persist.hpp"
#include "figures.hpp"

using namespace tumbleden;
using bench::Clock;
using bench::Figures;
using bench::micros;
using bench::percentiles;
using json::Json;
namespace fs = std::filesystem;

namespace {

// Roughly the shape of settings.json: flat values, a few small objects and lists.
Json settings_record() {
  Json j = Json::object();
  // Every third option is a flag, the others are numbers: option3 is false because 3 is odd,
  // option4 is 5.0 and option6 is true. With the sixteen keys set by name below, the record has
  // forty at the top level.
  for (int i = 0; i < 24; ++i) j["option" + std::to_string(i)] = (i % 3 == 0) ? Json(i % 2 == 0) : Json(i * 1.25);
  j["theme"] = "dark";
  j["language"] = "en-GB";
  j["shortcut"] = "Ctrl+Alt+P";
  j["dataFolder"] = "/home/someone/.local/share/tumbleden";
  j["window"] = {{"x", 120}, {"y", 80}, {"width", 960}, {"height", 640}, {"maximised", false}};
  j["sounds"] = {{"enabled", true}, {"volume", 0.6}, {"quietFrom", "22:00"}, {"quietUntil", "07:30"}};
  j["favourites"] = Json::array({"fox", "owl", "cat", "hedgehog", "otter", "badger"});
  j["hiddenPanels"] = Json::array({"stats", "notes"});
  j["lanes"] = Json::array();
  for (const char* lane : {"bottom", "top", "notch"})
    j["lanes"].push_back({{"name", lane}, {"enabled", true}, {"gap", 12}});
  j["reminders"] = Json::array();
  for (int i = 0; i < 6; ++i)
    j["reminders"].push_back(
        {{"id", i}, {"text", "Stretch and drink some water " + std::to_string(i)}, {"every", 45}, {"on", i % 2 == 0}});
  j["lastSeenVersion"] = "0.7.1";
  j["firstRun"] = false;
  j["startHidden"] = false;
  j["scale"] = 1.0;
  j["telemetry"] = nullptr;
  j["notes"] = "A few words kept in the settings so the record is not all numbers.";
  return j;
}

// About a megabyte when pretty-printed: a long history list.
Json large_record() {
  Json days = Json::array();
  for (int i = 0; i < 10000; ++i)
    days.push_back({{"day", "2024-01-01+" + std::to_string(i)},
                    {"minutes", i % 480},
                    {"fed", i % 5},
                    {"mood", (i % 100) / 100.0}});
  return Json{{"version", 1}, {"days", std::move(days)}};
}

// Writes out the whole text just to count its bytes, so it is called only for the printed lines,
// after the timings are done.
std::size_t pretty_size(const Json& j) { return json::to_pretty(j).value().size(); }

// Handed to every save as its check. It tests the syntax alone, so a well-formed text with other
// values in it would pass too.
bool reads_back(std::string_view bytes) { return json::is_well_formed(bytes); }

// Times only the caller's side; the saver catches up between batches, outside the timing.
Figures caller_cost(const fs::path& file, const Json& record, int calls, int batch) {
  std::vector<double> t;
  t.reserve(static_cast<std::size_t>(calls));
  // The inner loop moves done and tests it as well, so a last batch may be short: 25 calls in
  // batches of 10 run as 10, 10 and 5.
  for (int done = 0; done < calls;) {
    for (int k = 0; k < batch && done < calls; ++k, ++done) {
      auto start = Clock::now();
      bool queued = persist::save_state_file(file, record, reads_back);
      // The clock is read before the value is stored and before a refusal is printed, so neither
      // adds to the figure. A refused call still counts as one of the samples.
      t.push_back(micros(Clock::now() - start));
      if (!queued) std::fprintf(stderr, "save of %s was refused\n", file.c_str());
    }
    persist::wait_for_saver(std::chrono::minutes(5));
  }
  return percentiles(std::move(t));
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/tumbleden-bench-XXXXXX";
  // mkdtemp writes the chosen name over the six X's, so tmpl has to be a writable array and dir
  // can be set only afterwards.
  if (!::mkdtemp(tmpl)) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path dir = tmpl;
  std::printf("folder: %s\n", dir.c_str());

  const Json small = settings_record();
  const Json large = large_record();

  // Warm up the saver thread and the allocator before anything is timed.
  persist::save_state_file(dir / "warm.json", small, reads_back);
  persist::wait_for_saver(std::chrono::minutes(1));

  Figures s = caller_cost(dir / "settings.json", small, 500, 50);
  std::printf("save_state_file, settings record (%zu keys, %zu bytes): median %.1f us, p99 %.1f us (500 calls)\n",
              small.size(), pretty_size(small), s.median, s.p99);

  Figures l = caller_cost(dir / "history.json", large, 200, 10);
  std::printf("save_state_file, large record (%zu bytes): median %.1f us, p99 %.1f us (200 calls)\n",
              pretty_size(large), l.median, l.p99);

  // Distinct new files, so no backup is made: each write is temp file, fsync, rename, folder fsync.
  const int writes = 300;
  auto start = Clock::now();
  for (int i = 0; i < writes; ++i)
    persist::save_state_file(dir / ("w" + std::to_string(i) + ".json"), small, reads_back);
  // The time has to include this wait, since the calls above merely queue the work: 300 writes in
  // 1.5 s show as 200 writes/s. If the wait runs out, the printed line says so.
  bool drained = persist::wait_for_saver(std::chrono::minutes(5));
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("saver: %d settings-sized writes in %.3f s = %.0f writes/s%s\n", writes, secs, writes / secs,
              drained ? "" : " (saver did not finish)");

  std::error_code ec;
  // The error_code form reports a failure instead of throwing, and a folder left behind does not
  // change the exit code.
  fs::remove_all(dir, ec);
  if (ec) std::fprintf(stderr, "could not remove %s: %s\n", dir.c_str(), ec.message().c_str());
  return 0;
}
