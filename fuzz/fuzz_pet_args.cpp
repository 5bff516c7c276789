// The pet pages' arguments as a page may send them: every pet command run on one arguments object
// through the program's own table, and the readers of shapes, walking legs and care actions, and
// the log text of a page, checked on their own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/pet.hpp"
#include "app/dispatch.hpp"
#include "base/encoding.hpp"
#include "app/state.hpp"
#include "base/log.hpp"
#include "support/fake_app.hpp"

using namespace tumbleden;
using json::Json;

namespace {

constexpr const char* kLabel = "pet-0a1b2c3d";

tumbleden::testing::FakeApp& app() {
  static auto* a = [] {
    auto* fake = new tumbleden::testing::FakeApp();
    auto state = std::make_shared<AppState>(StatePaths::in("/nonexistent/config", "/nonexistent/data"));
    library::LibraryEntry pet;
    pet.key = "l_fox";
    state->library.lock()->pets["l_fox"] = pet;
    PetWindow w;
    w.instance = Instance{"0a1b2c3d", "l_fox", 0.5};
    state->pet_windows.lock()->emplace(kLabel, std::move(w));
    fake->manage(state);
    fake->add_window(kLabel);
    return fake;
  }();
  return *a;
}

void check_readers(const Json& args) {
  if (!args.is_object()) return;
  if (auto it = args.find("rects"); it != args.end()) {
    Result<commands::InputShape> shape = read_arg(*it, ArgTag<commands::InputShape>{});
    if (shape) {
      if (shape->rects.size() > commands::kMaxShapeRects) __builtin_trap();
      for (const shell::InputRect& r : shape->rects)
        if (r.width < 0 || r.height < 0) __builtin_trap();
    }
  }
  if (auto it = args.find("leg"); it != args.end()) (void)read_arg(*it, ArgTag<pets::WalkLeg>{});
  if (auto it = args.find("message"); it != args.end() && it->is_string()) {
    const std::string& message = it->get_ref<const std::string&>();
    const std::string text = commands::loggable_page_text(message);
    // One line, nothing a terminal acts on, whole characters only, and bounded.
    for (unsigned char c : text)
      if (c < 0x20 || c == 0x7f) __builtin_trap();
    if (lossy_utf8(text) != text) __builtin_trap();
    if (text.size() > 2000 * 8) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log::configure({.to_stdout = false, .file = std::nullopt});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Result<Json> args = json::parse_strict(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!args) return 0;
  check_readers(*args);
  std::shared_ptr<AppState> state = app().try_state<AppState>();
  for (const Command& command : command_table()) {
    if (!command.name.starts_with("pet_")) continue;
    int answers = 0;
    {
      shell::Invoke call;
      call.command = std::string(command.name);
      call.args = *args;
      call.window = kLabel;
      call.reply = shell::Reply([&](bool, std::string v) {
        ++answers;
        if (!json::parse_strict(v)) __builtin_trap();  // every answer is JSON text
      });
      run_command(command, app(), state, call);
    }
    if (answers != 1) __builtin_trap();
  }
  // Whatever the page sent, the pet keeps a size the program allows.
  const double scale = state->pet_windows.lock()->at(kLabel).instance.scale;
  if (!(scale >= 0.25 && scale <= 1.5)) __builtin_trap();
  return 0;
}
