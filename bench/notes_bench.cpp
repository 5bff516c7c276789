// What a save of one note costs the main thread: the change, the whole notes.json written and handed
// to the saver, under the notes lock. The Notes tab sends one such save 500 ms after each pause in
// typing.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/dispatch.hpp"
#include "app/state.hpp"
#include "base/log.hpp"
#include "base/persist.hpp"
#include "figures.hpp"
#include "habits/notes.hpp"
#include "support/fake_app.hpp"

using namespace tumbleden;
namespace fs = std::filesystem;

namespace {

// 2000 notes of `bytes` each, written as people write notes: short lines, a list, a quote now and then.
habits::NoteBook book_of(std::size_t bytes) {
  habits::NoteBook book;
  const char* const lines[] = {"# Saturday\n", "- [x] buy milk and bread\n", "- [ ] call the garage about the brakes\n",
                               "Ask Ben whether the \"long\" walk is still on for Sunday.\n",
                               "See https://example.org/timetable for the buses, **before** nine.\n", "\n"};
  std::string text;
  for (std::size_t i = 0; text.size() < bytes; ++i) text += lines[i % std::size(lines)];
  text.resize(bytes);
  for (std::uint32_t i = 0; i < 2000; ++i) book.notes.push_back({i, text, 1773100000 + i, 1773100000 + i});
  book.next_id = 2000;
  return book;
}

void run(shell::App& app, AppState& state, std::size_t bytes) {
  *state.notes.lock() = book_of(bytes);
  const std::string window = "manager";
  const std::optional<std::string> body;
  const CommandContext ctx{app, state, window, body};
  int edit = 0;
  // Saves come 500 ms apart at the quickest, so the saver has written one before the next comes.
  std::vector<double> times;
  for (int i = 0; i < 100; ++i) {
    const std::string text = "Edited note " + std::to_string(edit++);
    const auto start = bench::Clock::now();
    (void)habits::notes_save(ctx, 1000u, text);
    times.push_back(bench::micros(bench::Clock::now() - start));
    persist::wait_for_saver();  // the saver's own work, outside the timing
  }
  const auto file = fs::file_size(state.paths.notes);
  const bench::Figures f = bench::percentiles(times);
  std::printf("notes_save of one note in 2000 notes of %zu bytes (notes.json %.1f MB): median %.0f us, p99 %.0f us\n",
              bytes, static_cast<double>(file) / 1e6, f.median, f.p99);

  std::string text;
  const bench::Figures write =
      bench::time_calls(20, [&] { text = habits::write_notes_file(*state.notes.lock()); });
  std::printf("  of which writing notes.json: median %.0f us, p99 %.0f us\n", write.median, write.p99);
  const bench::Figures read = bench::time_calls(10, [&] { (void)habits::parse_notes_file(text); });
  std::printf("  reading it (launch, and the saver's check): median %.0f us, p99 %.0f us\n", read.median, read.p99);
}

}  // namespace

int main() {
  log::configure({.to_stdout = false, .file = std::nullopt});
  char tmpl[] = "/tmp/tumbleden-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl;
  fs::create_directories(dir / "data");
  {
    tumbleden::testing::FakeApp app;
    auto state = std::make_shared<AppState>(StatePaths::in(dir / "config", dir / "data"));
    app.manage(state);
    run(app, *state, 1024);
    run(app, *state, 10 * 1024);
  }
  fs::remove_all(dir);
  return 0;
}
