// The pets' window layer on a real display: the pointer read in physical pixels and divided once,
// no web process while only pets are out, and the input overlay of Wayland sessions.
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/context.hpp"
#include "app/native_pets.hpp"
#include "app/run.hpp"
#include "app/state.hpp"
#include "desktop/manager.hpp"
#include "gui/gui_support.hpp"
#include "gui/pet_support.hpp"
#include "pets/cursor.hpp"
#include "pets/layer.hpp"
#include "pets/linux.hpp"
#include "pets/pet.hpp"
#include "pets/pets.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

// Last: X11's headers define macros that clash with the names above.
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#undef Bool
#undef None
#undef Status

namespace tumbleden {
namespace {

namespace fs = std::filesystem;
using testing::spin_until;

// The program's shell with a library pet and the Linux window layer; `pets` pets summoned and
// drawn before `drive` runs.
void with_pets(testing::TempHome& home, bool manager, int pets,
               const std::function<void(shell::App&, AppState&, const std::vector<std::string>&)>& drive) {
  const fs::path sheet = home.root() / "sheet.png";
  testing::write_creature_sheet(sheet);
  std::shared_ptr<AppState> state;
  auto context = std::make_shared<const AppContext>(generated_context());
  auto handle = std::make_shared<shell::App*>(nullptr);
  shell::ShellOptions o = shell_options(context, {"tumbleden"}, handle);
  o.setup = [&](shell::App& app) -> Result<void> {
    *handle = &app;
    state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
    state->library.lock()->pets["l_fox"] = testing::entry("l_fox", sheet);
    *state->display.lock() = pets::build_display_snapshot(app);
    app.manage(state);
    app.manage(pets::linux_window_layer());
    app.manage(make_native_pets(app));
    if (manager) open_manager(app);
    return {};
  };
  testing::run_driven(std::move(o), [&](shell::App& app) {
    std::vector<std::string> labels;
    for (int i = 0; i < pets; ++i) {
      Result<std::string> id = pets::summon_pet(app, "l_fox");
      ASSERT_TRUE(id) << id.error();
      labels.push_back("pet-" + *id);
    }
    ASSERT_TRUE(spin_until(
        [&] {
          return std::all_of(labels.begin(), labels.end(),
                             [&](const std::string& l) { return app.window(l) && app.window(l)->is_visible(); });
        },
        testing::kPageWait));
    drive(app, *state, labels);
  });
}

TEST(WindowLayer, ThePointerComesInPhysicalPixelsAndIsDividedOnceAt200Percent) {
  setenv("GDK_SCALE", "2", 1);
  testing::TempHome home;
  with_pets(home, false, 0, [](shell::App& app, AppState& state, const std::vector<std::string>&) {
    EXPECT_EQ(state.display.lock()->primary_scale, 2);
    ASSERT_EQ(std::system("xdotool mousemove 400 300"), 0);
    spin_until([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(app.pointer_position(), (std::pair{400.0, 300.0}));
    std::optional<pets::LogicalPoint> p = pets::cursor_position_logical(app);  // inline on the main thread
    ASSERT_TRUE(p);
    EXPECT_EQ(std::pair(p->x, p->y), std::pair(200.0, 150.0));
  });
  unsetenv("GDK_SCALE");
}

TEST(WindowLayer, PetsAloneStartNoWebProcess) {
  testing::TempHome home;
  with_pets(home, false, 3, [&](shell::App& app, AppState& state, const std::vector<std::string>& labels) {
    EXPECT_EQ(testing::web_processes(), 0u) << "pets are drawn by the program";
    for (const std::string& l : labels) EXPECT_TRUE(state.pet_windows.lock()->at(l).ready) << l;
  });
}

// The popup of a Wayland session's input overlay: the window titled "Tumbleden" that is not the
// manager (override-redirect, as popups are).
GtkWindow* overlay_window() {
  GList* all = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* l = all; l; l = l->next) {
    auto* w = GTK_WINDOW(l->data);
    if (gtk_window_get_window_type(w) == GTK_WINDOW_POPUP && g_strcmp0(gtk_window_get_title(w), "Tumbleden") == 0)
      found = w;
  }
  g_list_free(all);
  return found;
}

TEST(WindowLayer, TheInputOverlayIsARingAroundThePetsWithHolesWhereTheyAre) {
  testing::TempHome home;
  with_pets(home, false, 0, [](shell::App& app, AppState&, const std::vector<std::string>&) {
    auto layer = app.try_state<pets::WindowLayer>();
    layer->apply_overlay({{500, 400, 100, 120}});
    GtkWindow* overlay = overlay_window();
    ASSERT_TRUE(overlay);
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(overlay)); }));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(overlay));
    spin_until([&] {
      int w = gdk_window_get_width(gdk);
      return w == 580;
    });
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    EXPECT_EQ(std::tuple(x, y, gdk_window_get_width(gdk), gdk_window_get_height(gdk)), std::tuple(260, 160, 580, 600));
    Display* d = GDK_WINDOW_XDISPLAY(gdk);
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(d, GDK_WINDOW_XID(gdk), ShapeInput, &count, &ordering);
    ASSERT_TRUE(rects);
    auto takes = [&](int px, int py) {
      for (int i = 0; i < count; ++i)
        if (px >= rects[i].x && px < rects[i].x + rects[i].width && py >= rects[i].y &&
            py < rects[i].y + rects[i].height)
          return true;
      return false;
    };
    EXPECT_TRUE(takes(0, 0));       // the ring's corner
    EXPECT_TRUE(takes(239, 300));   // just left of the pet
    EXPECT_FALSE(takes(240, 240));  // the pet's own corner: its clicks are its own
    EXPECT_FALSE(takes(339, 359));  // the pet's far corner
    EXPECT_TRUE(takes(340, 300));   // just right of it
    XFree(rects);
    layer->apply_overlay({});
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(overlay)));
  });
}

}  // namespace
}  // namespace tumbleden
