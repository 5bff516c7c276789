/*
 * Builds real tray icons and reads back what the native indicator was given: icon name, theme
 * path, title and menu. Getters looks up the library's read functions at run time, and the tests
 * that need the library skip when it can't be loaded. The fixture gives each test a temporary
 * folder, into which the tray writes PNG images under names the indicator then reports. Menus are
 * checked through their GTK widgets, so no panel or watcher is needed. Library names set by a test
 * are process-wide state, which TearDown puts back.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "gui/gui_support.hpp"
#include "shell/tray.hpp"

namespace tumbleden::shell {
namespace {

namespace fs = std::filesystem;
using testing::spin_until;

// Different sizes give different file contents, which lets the tests tell a 32 pixel image from
// its 22 pixel replacement.
std::vector<std::uint8_t> png_of_size(int size) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
  gdk_pixbuf_fill(pixbuf, 0x336699ff);
  gchar* buffer = nullptr;
  gsize length = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "png", nullptr, nullptr));
  // Copied out before g_free, since GdkPixbuf allocates the buffer and leaves it to the caller.
  std::vector<std::uint8_t> out(buffer, buffer + length);
  g_free(buffer);
  g_object_unref(pixbuf);
  return out;
}

// A file that can't be opened gives an empty vector, so a comparison with the expected PNG fails
// without an exception.
std::vector<std::uint8_t> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Labels in menu order. An entry without a label text, such as a separator, counts as an empty
// string, so positions still match the model.
std::vector<std::string> labels(void* menu) {
  std::vector<std::string> out;
  GList* list = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = list; l; l = l->next) {
    const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(l->data));
    out.emplace_back(label ? label : "");
  }
  // Frees the list alone; the widgets belong to the menu.
  g_list_free(list);
  return out;
}

// The indicator's getters, to see what the tray gave it.
struct Getters {
  const char* (*icon)(gpointer);
  const char* (*theme_path)(gpointer);
  const char* (*title)(gpointer);
  GtkMenu* (*menu)(gpointer);
  // The lookup runs once per process and its outcome is kept. Null means the library or one of the
  // four functions is missing, and the caller skips.
  static const Getters* get() {
    static Getters g{};
    static bool ok = [] {
      // The handle stays open because the stored function pointers are valid only while the
      // library is loaded.
      void* lib = dlopen("libayatana-appindicator3.so.1", RTLD_NOW);
      if (!lib) return false;
      g.icon = reinterpret_cast<decltype(g.icon)>(dlsym(lib, "app_indicator_get_icon"));
      g.theme_path = reinterpret_cast<decltype(g.theme_path)>(dlsym(lib, "app_indicator_get_icon_theme_path"));
      g.title = reinterpret_cast<decltype(g.title)>(dlsym(lib, "app_indicator_get_title"));
      g.menu = reinterpret_cast<decltype(g.menu)>(dlsym(lib, "app_indicator_get_menu"));
      return g.icon && g.theme_path && g.title && g.menu;
    }();
    return ok ? &g : nullptr;
  }
};

class TrayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }
  void SetUp() override {
    gchar* dir = g_dir_make_tmp("tray-test-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    // Just the parent exists at this point. The "tray" folder below it is left for the tray to
    // create when it writes an image.
    folder_ = fs::path(dir) / "tray";
    g_free(dir);
  }
  void TearDown() override {
    // Done here as well, so a test stopped early by a failed assertion doesn't leave its library
    // names to the next one.
    set_tray_library_names({});
    // With an error code, a failed removal doesn't throw out of TearDown.
    std::error_code ec;
    fs::remove_all(folder_.parent_path(), ec);
  }
  TrayOptions options(MenuHandler on_menu = nullptr) {
    TrayOptions o;
    o.id = "main";
    o.image = TrayImage::from_png(png_of_size(32));
    o.title = "Tumbleden";
    o.image_folder = folder_;
    o.menu =
        MenuModel{{MenuItem::action("app:open", "Open"), MenuItem::separator(), MenuItem::action("app:quit", "Quit")}};
    o.on_menu = std::move(on_menu);
    return o;
  }
  fs::path folder_;
};

TEST_F(TrayTest, CreatesTheIndicatorWithImageTitleAndMenu) {
  const Getters* get = Getters::get();
  if (!get) GTEST_SKIP() << "libayatana-appindicator3 is not installed";
  auto o = options();
  // Copied before the options are moved into the tray, to compare with the file later.
  auto png = o.image.png;
  auto tray = create_tray_icon(std::move(o));
  ASSERT_TRUE(tray.ok()) << tray.error();
  gpointer indicator = (*tray)->native_handle();

  // The indicator gets a bare name and finds the file through the theme path: name plus ".png"
  // inside folder_.
  std::string icon = get->icon(indicator);
  EXPECT_EQ(get->theme_path(indicator), folder_.string());
  EXPECT_EQ(read_bytes(folder_ / (icon + ".png")), png);
  EXPECT_STREQ(get->title(indicator), "Tumbleden");
  EXPECT_EQ(static_cast<void*>(get->menu(indicator)), (*tray)->native_menu());
  EXPECT_EQ(labels((*tray)->native_menu()), (std::vector<std::string>{"Open", "", "Quit"}));
}

TEST_F(TrayTest, ReplacesMenuImageAndTexts) {
  const Getters* get = Getters::get();
  if (!get) GTEST_SKIP() << "libayatana-appindicator3 is not installed";
  std::vector<std::string> got;
  auto tray = create_tray_icon(options([&](const std::string& id) { got.push_back(id); }));
  ASSERT_TRUE(tray.ok()) << tray.error();
  TrayIcon& t = **tray;
  gpointer indicator = t.native_handle();

  // Goes from three entries to two of other kinds, so the menu's shape changes and not just its
  // texts.
  auto r = t.set_menu(MenuModel{
      {MenuItem::action("app:system", "System: measuring…"), MenuItem::check("app:pause", "Pause wandering", true)}});
  ASSERT_TRUE(r.ok()) << r.error();
  // Fetched after set_menu, so the check doesn't depend on whether the widget was kept or
  // replaced.
  void* menu = t.native_menu();
  EXPECT_EQ(static_cast<void*>(get->menu(indicator)), menu);
  EXPECT_EQ(labels(menu), (std::vector<std::string>{"System: measuring…", "Pause wandering"}));

  // Finds the entry by its model id and changes the label within the same menu widget.
  EXPECT_TRUE(t.set_item_text("app:system", "CPU 12%"));
  EXPECT_EQ(labels(menu)[0], "CPU 12%");

  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  // Item 1 is the check entry; activating it stands in for a user's click. The loop below then
  // runs until the handler has received the id.
  gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(items, 1)));
  g_list_free(items);
  ASSERT_TRUE(spin_until([&] { return !got.empty(); }));
  EXPECT_EQ(got, std::vector<std::string>{"app:pause"});

  // A new image gets a new name (hosts cache by name) and the old file goes.
  std::string first = get->icon(indicator);
  auto png = png_of_size(22);
  ASSERT_TRUE(t.set_image(TrayImage::from_png(png)).ok());
  std::string second = get->icon(indicator);
  EXPECT_NE(second, first);
  EXPECT_EQ(read_bytes(folder_ / (second + ".png")), png);
  EXPECT_FALSE(fs::exists(folder_ / (first + ".png")));
  // A theme icon is passed on under its own name, with no file name made up for it.
  ASSERT_TRUE(t.set_image(TrayImage::named("face-smile")).ok());
  EXPECT_STREQ(get->icon(indicator), "face-smile");

  t.set_title("Tumbleden · paused");
  EXPECT_STREQ(get->title(indicator), "Tumbleden · paused");
}

TEST_F(TrayTest, RefusesBadImagesAndMenus) {
  if (!Getters::get()) GTEST_SKIP() << "libayatana-appindicator3 is not installed";
  auto bad_png = options();
  // Starts with the first four bytes of the PNG signature and then breaks off, so a look at the
  // opening bytes alone would not be enough to refuse it.
  bad_png.image = TrayImage::from_png({0x89, 'P', 'N', 'G', 1, 2, 3});
  auto no_image = options();
  no_image.image = {};
  auto bad_menu = options();
  MenuItem item = MenuItem::action("a", "Open");
  // 2 x 2 pixels need 16 bytes at four per pixel; three are given. The error names the entry by
  // its label.
  item.icon = MenuIcon{2, 2, {1, 2, 3}};
  bad_menu.menu = MenuModel{{item}};
  std::pair<TrayOptions, const char*> cases[] = {
      {bad_png, "the tray image is not a valid PNG"},
      {no_image, "the tray icon has no image"},
      {bad_menu, "the icon of \"Open\" has 3 bytes for 2x2 pixels"},
  };
  // Bound by reference so that the options can be moved out; each case is used once.
  for (auto& [o, error] : cases) {
    auto tray = create_tray_icon(std::move(o));
    ASSERT_FALSE(tray.ok());
    EXPECT_EQ(tray.error(), error);
  }
}

TEST_F(TrayTest, WithoutTheLibraryCreationFailsWithTheText) {
  // Neither name can be loaded, so every candidate fails. The expected error still names the usual
  // library, not the names tried. No skip is needed, as this holds with or without the library
  // installed.
  set_tray_library_names({"libtumbleden-no-such-indicator.so.1", "libtumbleden-none-either.so.1"});
  auto tray = create_tray_icon(options());
  ASSERT_FALSE(tray.ok());
  EXPECT_EQ(tray.error(), "libayatana-appindicator3 is not installed");
  // The defaults come back.
  set_tray_library_names({});
  // Success can be expected only where the library is present.
  if (Getters::get()) {
    EXPECT_TRUE(create_tray_icon(options()).ok());
  }
}

}  // namespace
}  // namespace tumbleden::shell
