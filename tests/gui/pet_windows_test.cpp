// Pets on the desktop through the program's own shell, commands and pages: a summon from the
// manager page brings out a see-through, override-redirect window that shows only once its pet
// has drawn, pets add no web process, and the limit, the size and sending home hold.
//
// With TUMBLEDEN_SCREENSHOTS set to a folder, it also saves the screen with the pets out under a
// compositing manager (xcompmgr), when one is installed.
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/context.hpp"
#include "app/native_pets.hpp"
#include "app/dispatch.hpp"
#include "base/persist.hpp"
#include "app/run.hpp"
#include "app/state.hpp"
#include "desktop/manager.hpp"
#include "gui/gui_support.hpp"
#include "gui/pet_pages.hpp"
#include "gui/pet_support.hpp"
#include "pets/pet.hpp"
#include "support/pet_sheets.hpp"
#include "support/temp_home.hpp"

// Last: X11's headers define macros that clash with the names above.
#include <gdk/gdkx.h>
#undef Bool
#undef None
#undef Status

namespace tumbleden {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::entry;
using testing::run_driven;
using testing::spin_until;
using testing::web_processes;

struct XFacts {
  bool override_redirect = false;
  int depth = 0, width = 0, height = 0;
  std::string title;
};

XFacts x_facts(shell::Window& w) {
  auto* gdk = static_cast<GdkWindow*>(w.native_handle());
  Display* d = GDK_WINDOW_XDISPLAY(gdk);
  XWindowAttributes a{};
  XFacts f;
  if (!XGetWindowAttributes(d, GDK_WINDOW_XID(gdk), &a)) return f;
  char* name = nullptr;
  if (XFetchName(d, GDK_WINDOW_XID(gdk), &name) && name) {
    f.title = name;
    XFree(name);
  }
  f.override_redirect = a.override_redirect;
  f.depth = a.depth;
  f.width = a.width;
  f.height = a.height;
  return f;
}

// What the manager page gets back from a command: "ok <json>" or "err <json>".
std::string call(shell::Window& manager, const std::string& command, const Json& args) {
  return testing::call_from_page(manager, command, args);
}

class Compositor {
 public:
  Compositor() {
    g_autofree char* path = g_find_program_in_path("xcompmgr");
    if (!path) return;
    char* argv[] = {path, nullptr};
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid_, nullptr)) pid_ = 0;
  }
  ~Compositor() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }

 private:
  GPid pid_ = 0;
};

TEST(PetWindows, SummonedFromTheManagerShownWhenDrawnSharedLimitedAndSentHome) {
  testing::TempHome home;
  const char* shots = std::getenv("TUMBLEDEN_SCREENSHOTS");
  std::optional<Compositor> compositor;
  if (shots) compositor.emplace();

  const fs::path sheet = home.root() / "sheet.png";
  testing::write_creature_sheet(sheet);
  std::shared_ptr<AppState> state;
  auto context = std::make_shared<const AppContext>(generated_context());
  auto handle = std::make_shared<shell::App*>(nullptr);  // the program's commands reach the app through it
  shell::ShellOptions o = shell_options(context, {"tumbleden"}, handle);
  o.setup = [&](shell::App& app) -> Result<void> {
    *handle = &app;
    state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
    {
      // Real pet folders: the manager page rescans the library whenever it gains the focus.
      auto library = state->library.lock();
      library->pets_dir = home.data_dir() / "pets";
      for (const char* name : {"fox", "owl"})
        testing::write_pet(library->pets_dir / name,
                           fmt::format(R"({{"id": "{0}", "displayName": "{0}", "spritesheetPath": "sheet.png",
                           "tumbleden": {{"animation": {{"cellWidth": 192, "cellHeight": 208, "columns": 2,
                           "frames": 2, "delays": [100, 100]}}}}}})",
                                       name),
                           "sheet.png", testing::read_file(sheet));
      library::scan_library(*library, {});
      EXPECT_EQ(library->pets.size(), 2u);
    }
    *state->display.lock() = pets::build_display_snapshot(app);
    app.manage(state);
    app.manage(make_native_pets(app));
    open_manager(app);
    return {};
  };

  auto drive = [&](shell::App& app) {
    auto manager = app.window("manager");
    ASSERT_TRUE(spin_until([&] { return manager->is_visible(); }, testing::kPageWait));

    // The first pet: built hidden, shown once it has drawn.
    std::string first = call(*manager, "summon", Json{{"key", "l_fox"}});
    ASSERT_TRUE(first.starts_with("ok \"")) << first;
    const std::string id = Json::parse(first.substr(3)).get<std::string>();
    EXPECT_TRUE(pets::is_pet_id(id)) << id;
    const std::string label = "pet-" + id;
    auto pet = app.window(label);
    ASSERT_TRUE(pet);
    ASSERT_TRUE(spin_until([&] { return pet->is_visible(); }, testing::kPageWait)) << "never shown";
    EXPECT_TRUE(state->pet_windows.lock()->at(label).ready);
    XFacts x = x_facts(*pet);
    EXPECT_EQ(x.title, "Tumbleden Pet");
    EXPECT_TRUE(x.override_redirect);
    EXPECT_EQ(x.depth, 32);
    EXPECT_EQ(x.width, 96);
    EXPECT_EQ(x.height, 104 + 35) << "the cell and the margin above it for bubbles";
    int left = 0, top = 0;
    gdk_window_get_origin(static_cast<GdkWindow*>(pet->native_handle()), &left, &top);
    const pets::Frame frame = state->pet_windows.lock()->at(label).frame;
    EXPECT_EQ(std::pair(left, top), std::pair(static_cast<int>(frame.x), static_cast<int>(frame.y)))
        << "placed where its record says, by nobody else";

    persist::wait_for_saver();
    Result<std::vector<Instance>> saved = parse_instances_file(testing::read_file(home.data_dir() / "instances.json"));
    ASSERT_TRUE(saved.ok());
    ASSERT_EQ(saved->size(), 1u);
    EXPECT_EQ(saved->at(0).id, id);
    EXPECT_EQ(saved->at(0).scale, 0.5);
    EXPECT_EQ(saved->at(0).lane, Lane::Bottom);

    // More pets: no web process but the manager's.
    std::vector<std::string> labels = {label};
    for (const char* key : {"l_fox", "l_owl"}) {
      std::string r = call(*manager, "summon", Json{{"key", key}});
      ASSERT_TRUE(r.starts_with("ok \"")) << r;
      labels.push_back("pet-" + Json::parse(r.substr(3)).get<std::string>());
    }
    ASSERT_TRUE(spin_until(
        [&] { return std::all_of(labels.begin(), labels.end(), [&](auto& l) { return app.window(l)->is_visible(); }); },
        testing::kPageWait));
    EXPECT_EQ(web_processes(), 1u);
    if (shots && compositor && compositor->started()) {
      int x = 300;
      for (const auto& l : labels) app.window(l)->set_position(x += 120, 700);
      spin_until([] { return false; }, std::chrono::milliseconds(1500));
      std::string cmd = fmt::format("import -window root {}/pets-out.png", shots);
      EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }

    // The size is kept within range for the key and every pet of it.
    EXPECT_EQ(call(*manager, "set_pet_scale", Json{{"key", "l_fox"}, {"scale", 2}}), "ok null");
    EXPECT_EQ(state->settings.lock()->pet_scales.at("l_fox"), 1.5);
    EXPECT_EQ(state->pet_windows.lock()->at(label).instance.scale, 1.5);

    // 100 pets out: the next one is refused and makes no window.
    {
      auto windows = state->pet_windows.lock();
      for (int i = 0; windows->size() < pets::kPetLimit; ++i)
        windows->emplace(fmt::format("pet-f{:07x}", i), PetWindow{Instance{fmt::format("f{:07x}", i), "l_far"}});
    }
    const std::size_t windows_before = app.window_labels().size();
    EXPECT_EQ(call(*manager, "summon", Json{{"key", "l_owl"}}),
              R"(err "You have 100 pets out already. Dismiss some to make room.")");
    EXPECT_EQ(app.window_labels().size(), windows_before);
    EXPECT_EQ(call(*manager, "pet_init", Json{{"channel", "__CHANNEL__:1"}}),
              R"(err "Command pet_init not allowed by ACL")");

    // Sending a key home closes every window of it and nothing else.
    EXPECT_EQ(call(*manager, "dismiss_pet", Json{{"key", "l_fox"}}), "ok null");
    ASSERT_TRUE(spin_until([&] { return !app.window(labels[0]) && !app.window(labels[1]); }));
    EXPECT_TRUE(app.window(labels[2]));
    EXPECT_EQ(state->pet_windows.lock()->size(), pets::kPetLimit - 2);
  };
  ASSERT_EQ(run_driven(std::move(o), drive), 0);
}

}  // namespace
}  // namespace tumbleden

namespace tumbleden {
namespace {

TEST(PetDisplays, AtTwiceTheScaleTheScreenIsHalvedOnce) {
  setenv("GDK_SCALE", "2", 1);
  shell::ShellOptions o;
  pets::DisplaySnapshot s;
  ASSERT_EQ(testing::run_driven(std::move(o), [&](shell::App& app) { s = pets::build_display_snapshot(app); }), 0);
  unsetenv("GDK_SCALE");
  ASSERT_EQ(s.displays.size(), 1u);
  EXPECT_EQ(s.displays[0], (pets::DisplayInfo{0, 0, 960, 540, 0, 0, 960, 540, 2})) << "Xvfb's 1920 × 1080 at 200 %";
}

}  // namespace
}  // namespace tumbleden
