// Command arguments as a page sends them: every kind of parameter read from one arguments object,
// and the address check of open_link.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/manager.hpp"
#include "app/dispatch.hpp"
#include "base/encoding.hpp"
#include "app/state.hpp"
#include "base/log.hpp"
#include "support/fake_app.hpp"

using namespace tumbleden;
using json::Json;

namespace {

// What the handler was given, written back as JSON, for comparison with the arguments.
Json given;

Json text(const CommandContext&, std::string key) { return given = key; }
Json number(const CommandContext&, double scale) { return given = scale; }
Json small(const CommandContext&, std::uint32_t stage) { return given = stage; }
Json large(const CommandContext&, std::uint64_t stat) { return given = stat; }
Json flag(const CommandContext&, bool on) { return given = on; }
Json list(const CommandContext&, std::vector<std::string> keys) { return given = keys; }
Json maybe(const CommandContext&, std::optional<std::uint32_t> id) { return given = id ? Json(*id) : Json(nullptr); }
Json lane(const CommandContext&, Lane lane) { return given = std::string(lane_name(lane)); }
Json channel(const CommandContext&, std::shared_ptr<shell::Channel> c) { return given = c->id(); }

struct Probe {
  Command command;
  const char* key;
};

const Probe kProbes[] = {
    {sync("summon", text, {"key"}), "key"},
    {sync("set_pet_scale", number, {"scale"}), "scale"},
    {sync("game_battle", small, {"stage"}), "stage"},
    {sync("game_train", large, {"stat"}), "stat"},
    {sync("pet_hover", flag, {"on"}), "on"},
    {sync("summon_many", list, {"keys"}), "keys"},
    {sync("notes_delete", maybe, {"id"}), "id"},
    {sync("set_pet_lane", lane, {"lane"}), "lane"},
    {sync("pet_init", channel, {"channel"}), "channel"},
};

tumbleden::testing::FakeApp& app() {
  static auto* a = [] {
    auto* fake = new tumbleden::testing::FakeApp();
    fake->manage(std::make_shared<AppState>(StatePaths::in("/nonexistent/config", "/nonexistent/data")));
    return fake;
  }();
  return *a;
}

void check_link(std::string_view url) {
  if (!commands::is_openable_link(url)) return;
  // Accepted: one of the three schemes, well-formed UTF-8, and no byte of the ASCII blanks or controls.
  std::string lower(url.substr(0, 8));
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (!lower.starts_with("https://") && !lower.starts_with("http://") && !lower.starts_with("mailto:"))
    __builtin_trap();
  if (lossy_utf8(url) != url) __builtin_trap();
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log::configure({.to_stdout = false, .file = std::nullopt});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_link(bytes);

  Result<Json> args = json::parse_strict(bytes);
  if (!args) return 0;
  std::shared_ptr<AppState> state = app().try_state<AppState>();
  for (const Probe& p : kProbes) {
    int answers = 0;
    bool ok = false;
    std::string value;
    given = Json();
    {
      shell::Invoke call;
      call.command = std::string(p.command.name);
      call.args = *args;
      call.window = "pet-0a1b2c3d";
      call.reply = shell::Reply([&](bool good, std::string v) {
        ++answers;
        ok = good;
        value = std::move(v);
      });
      run_command(p.command, app(), state, call);
    }
    if (answers != 1) __builtin_trap();
    if (!ok) {
      // Only a reading failure, named after the key and the command, and itself JSON text.
      Result<Json> err = json::parse_strict(value);
      const std::string prefix = fmt::format("invalid args `{}` for command `{}`: ", p.key, p.command.name);
      if (!err || !err->is_string() || !err->get_ref<const std::string&>().starts_with(prefix)) __builtin_trap();
      continue;
    }
    // Read: the handler saw the argument's own value (null or missing only where it is optional).
    const Json* arg = args->is_object() && args->contains(p.key) ? &(*args)[p.key] : nullptr;
    if (std::string_view(p.key) == "channel") continue;
    if (!arg) {
      if (!given.is_null()) __builtin_trap();
      continue;
    }
    if (std::string_view(p.key) == "scale") {
      if (given.get<double>() != *json::as_double(*arg)) __builtin_trap();
    } else if (arg->is_number()) {
      // Integers read as integers; an unsigned read of "-0" gives 0.
      if (given != *arg && !(given == 0 && *arg == 0)) __builtin_trap();
    } else if (given != *arg) {
      __builtin_trap();
    }
  }
  return 0;
}
