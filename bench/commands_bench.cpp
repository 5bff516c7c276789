// What the dispatcher and the pet scheme cost the thread that runs them.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/dispatch.hpp"
#include "app/protocol.hpp"
#include "app/state.hpp"
#include "figures.hpp"
#include "base/log.hpp"
#include "support/fake_app.hpp"

using namespace tumbleden;
using bench::Clock;
using bench::Figures;
using bench::micros;
using bench::percentiles;
using bench::time_calls;
using json::Json;
namespace fs = std::filesystem;

namespace {

// The label is padded to 52 characters and both numbers have fixed widths, so the rows line up as
// a table. The figures are already in microseconds, as time_calls returns them.
void print(const char* what, Figures f) {
  std::printf("%-52s median %8.2f us   p99 %8.2f us\n", what, f.median, f.p99);
}

// Its parameters make the caller read a string, a number and a list of strings, while the body
// adds no work of its own to the figure.
Json noop(const CommandContext&, std::string key, double scale, std::vector<std::string> keys) { return nullptr; }

shell::Invoke make_call(const std::string& command, Json args) {
  shell::Invoke call;
  call.command = command;
  call.args = std::move(args);
  call.window = "manager";
  call.reply = shell::Reply([](bool, std::string) {});
  return call;
}

// A library of n pets and a manager-sized state around it.
void fill_state(AppState& state, int pets, int out) {
  // This lock, and those on pet_windows and care below, are held until the function returns, so
  // commands must be dispatched only afterwards.
  auto lib = state.library.lock();
  for (int i = 0; i < pets; ++i) {
    library::LibraryEntry e;
    e.key = "l_pet" + std::to_string(i);
    e.display_name = "Pet number " + std::to_string(i);
    e.source = i % 5 == 0 ? library::PetSource::Zarvo : library::PetSource::Library;
    e.id = "pet" + std::to_string(i);
    e.description = "A small pet that walks along the bottom of the screen and naps a lot.";
    e.kind = "cat";
    e.version = 2;
    e.rows.assign(11, library::RowInfo{8, 200, 10, 40, 150});
    e.run_facing = library::fixed_run_facing(library::Facing::Right);
    library::set_resource_urls(e, "0123abcd0123abcd0123abcd0123abcd0123abcd0123abcd0123abcd0123abcd");
    e.dir = "/home/someone/.local/share/com.merrowgander.tumbleden/pets/pet" + std::to_string(i);
    e.added = 1700000000 + i;
    lib->pets.emplace(e.key, std::move(e));
  }
  auto windows = state.pet_windows.lock();
  for (int i = 0; i < out; ++i) {
    // Eight hex digits and the terminating zero fill the buffer exactly: i = 29 gives "0000001d"
    // and the label "pet-0000001d".
    char id[9];
    std::snprintf(id, sizeof id, "%08x", i);
    windows->emplace(std::string("pet-") + id,
                     PetWindow{Instance{id, "l_pet" + std::to_string(i), 1.0, 100.0 * i, 900.0}});
  }
  auto care = state.care.lock();
  for (int i = 0; i < pets; ++i) care->pets["l_pet" + std::to_string(i)] = Needs{80.5, 60.0, 70.25, 12.0, false};
}

}  // namespace

int main() {
  log::configure({.to_stdout = false, .file = std::nullopt});
  char tmpl[] = "/tmp/tumbleden-bench-XXXXXX";
  // mkdtemp writes the folder's final name over the X's, so tmpl has to be a writable array and
  // not a pointer to a literal.
  if (!::mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl;

  tumbleden::testing::FakeApp app;
  auto state = std::make_shared<AppState>(StatePaths::in(dir / "config", dir / "data"));
  app.manage(state);

  // The dispatcher's own share: lookup, three arguments read, handler, answer written.
  const Command probe = sync("set_pet_scale", noop, {"key", "scale", "keys"});
  const Json args = {{"key", "l_cat"}, {"scale", 1.5}, {"keys", Json::array({"l_a", "l_b", "l_c"})}};
  // run_command is handed the probe itself, whereas the cases below go through dispatch_command by
  // name.
  print("sync command, 3 arguments (run_command)", time_calls(20000, [&] {
          shell::Invoke call = make_call("set_pet_scale", args);
          run_command(probe, app, state, call);
        }));
  print("dismiss_notices through dispatch_command", time_calls(20000, [&] {
          shell::Invoke call = make_call("dismiss_notices", Json::object());
          dispatch_command(app, call);
        }));
  // A game action that does not read: refused before the game is locked.
  const Json unread = {{"action", {{"type", "mine"}, {"order", {{"type", "foreman"}, {"autoGeode", true}}}}}};
  print("game_act refused by its reader (dispatch_command)", time_calls(20000, [&] {
          shell::Invoke call = make_call("game_act", unread);
          dispatch_command(app, call);
        }));
  print("unknown name through dispatch_command", time_calls(20000, [&] {
          shell::Invoke call = make_call("pet_set_interactive", Json::object());
          dispatch_command(app, call);
        }));

  for (auto [pets, out] : {std::pair{10, 2}, std::pair{100, 10}, std::pair{500, 30}}) {
    // The state is not emptied between rounds: emplace keeps the pets already there and adds the
    // new ones. The sizes must therefore rise, or a later, smaller round would still measure the
    // larger library.
    fill_state(*state, pets, out);
    std::size_t bytes = 0;
    Figures f = time_calls(300, [&] {
      std::string answer;
      shell::Invoke call = make_call("get_snapshot", Json::object());
      // The reply captures a local by reference, so it has to run before dispatch_command returns;
      // the size is read straight after.
      call.reply = shell::Reply([&](bool, std::string v) { answer = std::move(v); });
      dispatch_command(app, call);
      bytes = answer.size();
    });
    char what[80];
    std::snprintf(what, sizeof what, "get_snapshot, %d pets, %d out (%zu KB answer)", pets, out, bytes / 1024);
    print(what, f);
  }

  // The scheme: route, lookup under the library lock, read, answer (warm page cache).
  for (std::uint64_t size : {16ull * 1024, 1ull * 1024 * 1024, 40ull * 1024 * 1024}) {
    const fs::path sheet = dir / ("sheet-" + std::to_string(size) + ".png");
    fs::create_directories(dir);
    {
      // The content is one repeated byte and no real PNG, so this case measures delivering a file
      // of a given size, not decoding an image.
      std::string bytes(size, '\x42');
      FILE* f = std::fopen(sheet.c_str(), "wb");
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    // The lock is a temporary that ends with this statement, which leaves the library free for the
    // requests timed below.
    state->library.lock()->pets["l_pet1"].sheet_path = sheet;
    // The 40 MB sheet gets 20 calls, about 800 MB of reading instead of 12 GB. With 20 samples the
    // p99 index is ceil(19.8) - 1 = 19, which is the slowest call.
    const int calls = size > 8 * 1024 * 1024 ? 20 : 300;
    Figures f = time_calls(calls, [&] {
      accept_asset_request(app, shell::SchemeRequest{"tumbleden://localhost/sheet/l_pet1?v=1", "/sheet/l_pet1"},
                           shell::Responder([](shell::SchemeResponse r) {
                             // A failed answer would be quick and would pass for a good figure, so
                             // it ends the run at once.
                             if (r.status != 200) std::abort();
                           }));
    });
    char what[80];
    std::snprintf(what, sizeof what, "scheme: sheet of %llu KB", static_cast<unsigned long long>(size / 1024));
    print(what, f);
  }
  print("scheme: unknown key (404)", time_calls(20000, [&] {
          accept_asset_request(app, shell::SchemeRequest{"tumbleden://localhost/sheet/l_none", "/sheet/l_none"},
                               shell::Responder([](shell::SchemeResponse) {}));
        }));

  // With an error_code, remove_all reports a failure there instead of throwing, so a failed
  // cleanup does not spoil a finished run.
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
