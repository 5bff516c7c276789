// What the tray menu and a pet's menu cost: the refresh with nothing changed (any thread, as often as
// things change), a real rebuild on the main thread, and a pet menu from its model to the screen.
#include <gtk/gtk.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/setup.hpp"
#include "app/state.hpp"
#include "desktop/tray.hpp"
#include "figures.hpp"
#include "pets/pet_menu.hpp"
#include "base/log.hpp"
#include "shell/menu.hpp"
#include "shell/tray.hpp"
#include "support/fake_app.hpp"
#include "support/fake_tray.hpp"

using namespace tumbleden;
using bench::Clock;
using bench::Figures;
using bench::micros;
using bench::percentiles;
using bench::time_calls;
namespace fs = std::filesystem;

namespace {

void print(const char* what, Figures f) {
  std::printf("%-58s median %9.2f us   p99 %9.2f us\n", what, f.median, f.p99);
}

// 200 library pets, each sized and laned, in 40 collections of 5 (half of them also in a second).
void fill_state(AppState& state) {
  {
    auto lib = state.library.lock();
    for (int i = 0; i < 200; ++i) {
      library::LibraryEntry e;
      e.key = "l_pet" + std::to_string(i);
      e.display_name = "Pet number " + std::to_string(i);
      e.source = library::PetSource::Library;
      e.thumb_path = "/home/someone/.local/share/tumbleden/pets/pet" + std::to_string(i) + "/.tumbleden/thumb.png";
      lib->pets.emplace(e.key, std::move(e));
    }
  }
  auto s = state.settings.lock();
  for (int i = 0; i < 200; ++i) {
    s->pet_scales["l_pet" + std::to_string(i)] = 0.5 + i % 4 * 0.25;
    s->pet_lanes["l_pet" + std::to_string(i)] = Lane::Bottom;
  }
  for (int c = 0; c < 40; ++c) {
    Collection col{"c" + std::to_string(c), "Collection " + std::to_string(c), false, {}};
    for (int k = 0; k < 5; ++k) col.pets.push_back("l_pet" + std::to_string((c * 5 + k + (c % 2) * 3) % 200));
    s->collections.push_back(std::move(col));
  }
  s->sysmon.enabled = s->sysmon.tray_line = true;
}

}  // namespace

int main(int argc, char** argv) {
  log::configure({.to_stdout = false, .file = std::nullopt});
  char tmpl[] = "/tmp/tumbleden-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl;
  setenv("HOME", dir.c_str(), 1);
  setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);

  // The refresh nearly every change makes: gather the model, compare, build nothing.
  {
    tumbleden::testing::FakeApp app;
    auto state = std::make_shared<AppState>(StatePaths::in(dir / "config", dir / "data"));
    app.manage(state);
    app.manage(std::make_shared<Updates>());
    fill_state(*state);
    tumbleden::testing::install_fake_tray(app);
    if (!create_tray_icon(app)) return 1;
    print("rebuild_tray_menu, nothing changed (200 pets, 40 sets)", time_calls(5000, [&] { rebuild_tray_menu(app); }));
    print("gather_tray_model from nothing", time_calls(2000, [&] { (void)gather_tray_model(app); }));
    TrayModel model = gather_tray_model(app);
    TrayMenuInputs in;
    in.time_lines = format_time_progress(WeekStart::System);
    print("build_tray_menu (the value, no GTK)", time_calls(2000, [&] { (void)build_tray_menu(model, in); }));
  }

  if (!gtk_init_check(&argc, &argv)) {
    std::printf("no display: the main-thread figures need one\n");
    return 0;
  }
  tumbleden::testing::FakeApp app;
  auto state = std::make_shared<AppState>(StatePaths::in(dir / "config2", dir / "data2"));
  app.manage(state);
  fill_state(*state);
  TrayMenuInputs in;
  in.time_lines = format_time_progress(WeekStart::System);
  const shell::MenuModel menu = build_tray_menu(gather_tray_model(app), in).menu;
  // The same menu with wandering paused: a change of the kind most rebuilds bring.
  state->paused = true;
  const shell::MenuModel paused = build_tray_menu(gather_tray_model(app), in).menu;
  state->paused = false;
  // And with one pet fewer: a new pet list, which changes the menu's shape.
  {
    auto library = state->library.lock();
    library->pets.erase(library->pets.begin());
  }
  const shell::MenuModel fewer = build_tray_menu(gather_tray_model(app), in).menu;

  // A real rebuild: the GtkMenu made from the model, then handed to the indicator, whose D-Bus
  // export walks it. All of it is main-thread time.
  print("NativeMenu::build of that menu (main thread)", time_calls(50, [&] {
          auto built = shell::NativeMenu::build(menu, nullptr);
          while (gtk_events_pending()) gtk_main_iteration();
        }));
  shell::TrayOptions o;
  o.id = "bench";
  o.image = shell::TrayImage::named("face-smile");
  o.title = "bench";
  o.image_folder = dir / "tray";
  o.menu = menu;
  auto tray = shell::create_tray_icon(std::move(o));
  if (tray) {
    // Each call gives the other of two models, as a real rebuild does, until GTK is idle again.
    auto alternate = [&](const shell::MenuModel& other) {
      bool flip = false;
      return time_calls(50, [&] {
        (void)(*tray)->set_menu((flip = !flip) ? other : menu);
        while (gtk_events_pending()) gtk_main_iteration();
      });
    };
    print("TrayIcon::set_menu, wandering paused or not (main thread)", alternate(paused));
    print("TrayIcon::set_menu, a pet more or fewer (main thread)", alternate(fewer));
  } else {
    std::printf("no indicator library: %s\n", tray.error().c_str());
  }

  // A pet's menu from its model until it is on the screen, over a window at the pointer.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  gtk_widget_show_all(window);
  while (gtk_events_pending()) gtk_main_iteration();
  std::vector<double> shown;
  for (int i = 0; i < 30; ++i) {
    auto start = Clock::now();
    pets::PetMenuFacts facts{.id = "0a1b2c3d", .scale = 0.5, .care = true};
    auto m = shell::NativeMenu::build(pets::build_pet_menu(facts), nullptr);
    if (!m || !m->popup_at_pointer()) continue;
    GtkWidget* popup = GTK_WIDGET(m->native_handle());
    while (!gtk_widget_get_mapped(popup)) gtk_main_iteration();
    shown.push_back(micros(Clock::now() - start));
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(popup));
    while (gtk_events_pending()) gtk_main_iteration();
  }
  if (!shown.empty()) print("pet menu: model to menu mapped on screen", percentiles(std::move(shown)));
  tray = Result<std::unique_ptr<shell::TrayIcon>>(make_error("done"));
  gtk_widget_destroy(window);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
