// A pet's right-click menu in the program's own shell: a right-click on a pet out shows its menu at
// the pointer, "Size › Huge" stores the size and the page grows its window, and "Send home" closes
// it. With TUMBLEDEN_SCREENSHOTS set to a folder, the screen with the menu open is saved there.
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>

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
#include "pets/linux_pet_menu.hpp"
#include "pets/pet.hpp"
#include "support/pet_sheets.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::run_driven;
using testing::spin_until;

// The menu GTK shows now: the menu of a visible popup window.
GtkMenuShell* shown_menu() {
  GtkMenuShell* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (gtk_widget_get_visible(GTK_WIDGET(l->data)) && child && GTK_IS_MENU(child)) found = GTK_MENU_SHELL(child);
  }
  g_list_free(all);
  return found;
}

GtkMenuItem* item_labelled(GtkMenuShell* menu, const std::string& text) {
  GtkMenuItem* found = nullptr;
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = items; l; l = l->next)
    if (GTK_IS_MENU_ITEM(l->data)) {
      const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(l->data));
      if (label && text == label) found = GTK_MENU_ITEM(l->data);
    }
  g_list_free(items);
  return found;
}

// A right-click in the middle of the pet's window, as the user's.
void right_click(shell::Window& pet) {
  // The page shapes its input to its pet's body; the whole window takes this click.
  pets::set_input_shape(pet, std::nullopt);
  spin_until([] { return false; }, std::chrono::milliseconds(100));
  auto* window = static_cast<GdkWindow*>(pet.native_handle());
  int x = 0, y = 0;
  gdk_window_get_origin(window, &x, &y);
  x += gdk_window_get_width(window) / 2;
  y += gdk_window_get_height(window) / 2;
  const std::string cmd = fmt::format("xdotool mousemove --sync {} {} click 3", x, y);
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

int width_of(shell::Window& w) { return gdk_window_get_width(static_cast<GdkWindow*>(w.native_handle())); }

TEST(PetMenuOnScreen, ARightClickShowsItsMenuWhoseEntriesAct) {
  testing::TempHome home;
  std::shared_ptr<AppState> state;
  auto context = std::make_shared<const AppContext>(generated_context());
  auto handle = std::make_shared<shell::App*>(nullptr);
  shell::ShellOptions o = shell_options(context, {"tumbleden"}, handle);
  o.setup = [&](shell::App& app) -> Result<void> {
    *handle = &app;
    state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
    {
      // A real pet folder: the manager page rescans the library whenever it gains the focus.
      auto library = state->library.lock();
      library->pets_dir = home.data_dir() / "pets";
      testing::write_pet(library->pets_dir / "fox", R"({"id": "fox", "displayName": "Fox", "spriteVersionNumber": 2})",
                         "spritesheet.webp", testing::png(testing::zarvo_sheet(2)));
      library::scan_library(*library, {});
    }
    *state->display.lock() = pets::build_display_snapshot(app);
    app.manage(state);
    app.manage(pets::linux_pet_menu());
    app.manage(make_native_pets(app));
    open_manager(app);
    return {};
  };

  auto drive = [&](shell::App& app) {
    auto manager = app.window("manager");
    ASSERT_TRUE(spin_until([&] { return manager->is_visible(); }, testing::kPageWait));
    std::string r = testing::call_from_page(*manager, "summon", Json{{"key", "l_fox"}});
    ASSERT_TRUE(r.starts_with("ok \"")) << r;
    const std::string id = Json::parse(r.substr(3)).get<std::string>();
    const std::string label = "pet-" + id;
    auto pet = app.window(label);
    ASSERT_TRUE(pet && spin_until([&] { return pet->is_visible(); }, testing::kPageWait));
    manager->hide();
    const int small = width_of(*pet);

    right_click(*pet);
    ASSERT_TRUE(spin_until([] { return shown_menu() != nullptr; })) << "no menu came up";
    GtkMenuShell* menu = shown_menu();
    for (const char* entry : {"Feed", "Play", "Wave", "Jump", "Take a nap", "Stay here", "Size",
                              "Running Backwards? Flip Direction", "Send home", "Open Tumbleden\u2026"})
      EXPECT_TRUE(item_labelled(menu, entry)) << entry;
    if (const char* shots = std::getenv("TUMBLEDEN_SCREENSHOTS")) {
      spin_until([] { return false; }, std::chrono::milliseconds(500));
      const std::string cmd = fmt::format("import -window root {}/pet-menu.png", shots);
      EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }

    // Size › Huge: the record and instances.json say 1.0, and the page grows its window.
    GtkMenuItem* size = item_labelled(menu, "Size");
    ASSERT_TRUE(size);
    GtkMenuItem* huge = item_labelled(GTK_MENU_SHELL(gtk_menu_item_get_submenu(size)), "Huge");
    ASSERT_TRUE(huge);
    gtk_menu_item_activate(huge);
    gtk_menu_shell_deactivate(menu);
    ASSERT_TRUE(spin_until([&] { return state->pet_windows.lock()->at(label).instance.scale == 1.0; }));
    EXPECT_TRUE(spin_until([&] { return width_of(*pet) >= small + 80; }))
        << "the window did not grow: " << small << " then " << width_of(*pet);
    persist::wait_for_saver();
    Result<std::vector<Instance>> saved = parse_instances_file(testing::read_file(home.data_dir() / "instances.json"));
    ASSERT_TRUE(saved.ok() && saved->size() == 1u);
    EXPECT_EQ(saved->at(0).scale, 1.0);
    ASSERT_TRUE(spin_until([] { return shown_menu() == nullptr; }));

    // Send home: the window closes and the pet is no longer out.
    right_click(*pet);
    ASSERT_TRUE(spin_until([] { return shown_menu() != nullptr; })) << "no menu the second time";
    menu = shown_menu();
    GtkMenuItem* home_item = item_labelled(menu, "Send home");
    ASSERT_TRUE(home_item);
    gtk_menu_item_activate(home_item);
    gtk_menu_shell_deactivate(menu);
    EXPECT_TRUE(spin_until([&] { return !app.window(label); })) << "still out";
    EXPECT_TRUE(state->pet_windows.lock()->empty());
  };
  ASSERT_EQ(run_driven(std::move(o), drive), 0);
}

}  // namespace
}  // namespace tumbleden
