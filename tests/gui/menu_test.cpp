/*
 * Builds real GTK menus from a MenuModel and checks the resulting widgets, the ids reported on
 * activation, in-place changes and the lifetime of a popup. The tests start from the model made by
 * every_kind(), hand it to NativeMenu::build, then reach the widgets through native_handle() and
 * address them by position. Text and order are compared through strings, either single labels or
 * the one-line rendering of a whole menu. Callbacks append ids to a local vector, which the tests
 * wait on with spin_until, since an id need not arrive inside the activating call. GTK must be
 * initialised before a menu is built.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>

#include "gui/gui_support.hpp"
#include "shell/menu.hpp"

namespace tumbleden::shell {
namespace {

using testing::PlainWindow;
using testing::spin_until;

// Copies the child pointers in menu order. The list belongs to the caller and is freed here, but
// the widgets in it still belong to the menu, so the result is usable only while those widgets
// live.
std::vector<GtkWidget*> children(void* menu) {
  std::vector<GtkWidget*> out;
  GList* list = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = list; l; l = l->next) out.push_back(GTK_WIDGET(l->data));
  g_list_free(list);
  return out;
}

// The order matters: tests use fixed positions, 0 for the entry with a shortcut, 1 for the
// disabled one, 2 for the separator, 3 and 4 for a set and an unset check, 5 for the submenu and 6
// for the one with an icon. Inserting an entry anywhere but at the end shifts those indices and
// the expected strings.
MenuModel every_kind() {
  // Four bytes per pixel, so 2x3 pixels take 24 bytes. Width and height differ so that swapping
  // them would show in the pixbuf checks.
  MenuIcon icon{2, 3, std::vector<std::uint8_t>(2 * 3 * 4, 0xff)};
  MenuItem quick = MenuItem::action("app:capture", "Quick capture…");
  quick.accelerator = "Control+Alt+Shift+N";
  MenuItem open = MenuItem::action("app:open", "Open…");
  open.icon = icon;
  return MenuModel{{
      quick,
      MenuItem::action("app:dismiss-all", "Send all home", false),
      MenuItem::separator(),
      MenuItem::check("app:pause", "Pause", true),
      MenuItem::check("app:hide", "Hide", false),
      MenuItem::submenu("Do Not Disturb",
                        {MenuItem::check("dnd:1h", "For 1 hour", false), MenuItem::check("dnd:off", "Off", true)}),
      open,
  }};
}

class MenuTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. gtk_init_check returns false when no display can
  // be opened, where gtk_init would end the process.
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }
};

TEST_F(MenuTest, BuildsEveryKindOfEntry) {
  auto menu = NativeMenu::build(every_kind(), nullptr);
  ASSERT_TRUE(menu.ok()) << menu.error();
  auto items = children(menu->native_handle());
  ASSERT_EQ(items.size(), 7u);

  // The shortcut is written as everywhere else in the program (GTK's own label says Shift+Ctrl+Alt+N).
  EXPECT_EQ(testing::menu_item_texts(items[0]), (std::vector<std::string>{"Quick capture…", "Ctrl+Alt+Shift+N"}));
  // The accelerator sits in the menu's accel group, where the indicator's export looks for it.
  GList* closures = gtk_widget_list_accel_closures(items[0]);
  // The list is the caller's to free while the closure stays owned by GTK, so the pointer is read
  // out first and used after g_list_free.
  ASSERT_NE(closures, nullptr);
  GClosure* closure = static_cast<GClosure*>(closures->data);
  g_list_free(closures);
  GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
  ASSERT_EQ(group, gtk_menu_get_accel_group(GTK_MENU(menu->native_handle())));
  // The lambda has to be captureless to convert to GTK's C callback, so the closure to look for
  // travels as the user data argument.
  GtkAccelKey* key = gtk_accel_group_find(
      group, [](GtkAccelKey*, GClosure* c, gpointer wanted) -> gboolean { return c == wanted; }, closure);
  ASSERT_NE(key, nullptr);
  // The key is stored as the lower-case keyval even though the model writes "N"; Shift is carried
  // by the modifier mask alone.
  EXPECT_EQ(key->accel_key, static_cast<guint>(GDK_KEY_n));
  EXPECT_EQ(key->accel_mods, GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK);
  // Only that shortcut shows: the entry's own label draws no accelerator of GTK's ("-/-" for one
  // kept out of sight) beside it.
  GtkLabel* name = nullptr;
  // Descends through the first child of each container until it meets a label. An empty container
  // ends the loop with name still null, which the assertion below reports.
  for (GtkWidget* part = gtk_bin_get_child(GTK_BIN(items[0])); part && !name;) {
    if (GTK_IS_LABEL(part)) {
      name = GTK_LABEL(part);
    } else {
      GList* parts = gtk_container_get_children(GTK_CONTAINER(part));
      part = parts ? GTK_WIDGET(parts->data) : nullptr;
      g_list_free(parts);
    }
  }
  ASSERT_NE(name, nullptr);
  if (GTK_IS_ACCEL_LABEL(name)) {
    gint min = 0, natural = 0;
    // GTK works out the accelerator's width while measuring the label, so without this request the
    // width would be 0 whatever the label draws.
    gtk_widget_get_preferred_width(GTK_WIDGET(name), &min, &natural);
    EXPECT_EQ(gtk_accel_label_get_accel_width(GTK_ACCEL_LABEL(name)), 0u);
  }

  EXPECT_TRUE(gtk_widget_get_sensitive(items[0]));
  EXPECT_FALSE(gtk_widget_get_sensitive(items[1]));
  EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(items[2]));
  ASSERT_TRUE(GTK_IS_CHECK_MENU_ITEM(items[3]));
  EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(items[3])));
  ASSERT_TRUE(GTK_IS_CHECK_MENU_ITEM(items[4]));
  EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(items[4])));
  EXPECT_FALSE(GTK_IS_CHECK_MENU_ITEM(items[0]));

  GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(items[5]));
  ASSERT_NE(sub, nullptr);
  auto sub_items = children(sub);
  ASSERT_EQ(sub_items.size(), 2u);
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(sub_items[1])), "Off");
  EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(sub_items[1])));

  // GtkImageMenuItem is deprecated in GTK 3, and these macros silence the compiler warnings for
  // its use.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  ASSERT_TRUE(GTK_IS_IMAGE_MENU_ITEM(items[6]));
  GtkWidget* image = gtk_image_menu_item_get_image(GTK_IMAGE_MENU_ITEM(items[6]));
  G_GNUC_END_IGNORE_DEPRECATIONS
  GdkPixbuf* pixbuf = gtk_image_get_pixbuf(GTK_IMAGE(image));
  ASSERT_NE(pixbuf, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 2);
  EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), 3);
}

// Activating a GTK check item normally flips its mark. Here the marks must stay as the model set
// them: "Pause" is still checked after its activation, "Hide" and "For 1 hour" still unchecked.
TEST_F(MenuTest, ActivationReportsTheIdAndKeepsTheModelsMarks) {
  std::vector<std::string> got;
  auto menu = NativeMenu::build(every_kind(), [&](const std::string& id) { got.push_back(id); });
  ASSERT_TRUE(menu.ok()) << menu.error();
  auto items = children(menu->native_handle());
  auto sub_items = children(gtk_menu_item_get_submenu(GTK_MENU_ITEM(items[5])));

  const std::pair<GtkWidget*, const char*> cases[] = {
      {items[0], "app:capture"}, {items[3], "app:pause"}, {items[4], "app:hide"},
      {sub_items[0], "dnd:1h"},  {items[6], "app:open"},
  };
  for (const auto& [item, id] : cases) {
    // Emptied for each case, so the comparison below sees only what this activation reported.
    got.clear();
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    ASSERT_TRUE(spin_until([&] { return !got.empty(); })) << id;
    EXPECT_EQ(got, std::vector<std::string>{id});
  }
  EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(items[3])));
  EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(items[4])));
  EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(sub_items[0])));
}

// Entries are found by id, inside submenus too, and an unknown id gives false. Changing the name
// of an entry leaves its shortcut text as it was.
TEST_F(MenuTest, TextChangesInPlace) {
  auto menu = NativeMenu::build(every_kind(), nullptr);
  ASSERT_TRUE(menu.ok());
  EXPECT_TRUE(menu->set_item_text("dnd:off", "Off now"));
  EXPECT_TRUE(menu->set_item_text("app:capture", "Capture…"));
  EXPECT_FALSE(menu->set_item_text("app:none", "x"));
  auto items = children(menu->native_handle());
  auto sub_items = children(gtk_menu_item_get_submenu(GTK_MENU_ITEM(items[5])));
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(sub_items[1])), "Off now");
  EXPECT_EQ(testing::menu_item_texts(items[0]), (std::vector<std::string>{"Capture…", "Ctrl+Alt+Shift+N"}));
}

TEST_F(MenuTest, RefusesBadEntries) {
  MenuItem bad_icon = MenuItem::action("a", "Open");
  // 4x4 pixels would need 64 bytes, so 10 cannot fit.
  bad_icon.icon = MenuIcon{4, 4, std::vector<std::uint8_t>(10)};
  MenuItem bad_accel = MenuItem::action("b", "Hide");
  bad_accel.accelerator = "Control+Banana";
  MenuItem check_icon = MenuItem::check("c", "Pause", true);
  // The size is right here, 4 bytes for 1x1, so the refusal can only come from putting an icon on
  // a check entry.
  check_icon.icon = MenuIcon{1, 1, std::vector<std::uint8_t>(4)};
  const std::pair<MenuItem, const char*> cases[] = {
      {bad_icon, "the icon of \"Open\" has 10 bytes for 4x4 pixels"},
      {bad_accel,
       "the accelerator of \"Hide\" is not valid: unknown key \"Banana\" in the shortcut \"Control+Banana\""},
      {check_icon, "the check entry \"Pause\" cannot have an icon"},
  };
  for (const auto& [item, error] : cases) {
    // Nested in a submenu: the error comes out of any depth.
    auto menu = NativeMenu::build(MenuModel{{MenuItem::submenu("More", {item})}}, nullptr);
    ASSERT_FALSE(menu.ok());
    EXPECT_EQ(menu.error(), error);
  }
}

// What a menu shows, one entry after another: "-" for a separator, a submenu's entries in brackets,
// a check's mark as "*".
std::string shown(void* menu) {
  // Recurses into submenus. Only the first text of an entry is used, which leaves shortcuts out,
  // and "?" stands for an entry without text. Suffixes come in the order "*", "(off)", brackets,
  // so a submenu with one set check reads "More[Off*]".
  std::string out;
  for (GtkWidget* item : children(menu)) {
    if (!out.empty()) out += "|";
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      out += "-";
      continue;
    }
    auto texts = testing::menu_item_texts(item);
    out += texts.empty() ? "?" : texts[0];
    if (GTK_IS_CHECK_MENU_ITEM(item) && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item))) out += "*";
    if (!gtk_widget_get_sensitive(item)) out += "(off)";
    if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) out += "[" + shown(sub) + "]";
  }
  return out;
}

TEST_F(MenuTest, UpdateAddsAndRemovesEntriesWhereTheModelsDiffer) {
  // Each edit is applied to a fresh every_kind() model, and expect is written in the notation of
  // shown().
  struct Case {
    const char* name;
    std::function<void(MenuModel&)> edit;
    const char* expect;
  };
  const Case cases[] = {
      {"one removed in the middle", [](MenuModel& m) { m.items.erase(m.items.begin() + 1); },
       "Quick capture…|-|Pause*|Hide|Do Not Disturb[For 1 hour|Off*]|Open…"},
      {"one added first and one in a submenu",
       [](MenuModel& m) {
         m.items.insert(m.items.begin(), MenuItem::action("summon:l_a", "Ash"));
         // The insertion above moved the submenu from position 5 to 6.
         m.items[6].items.push_back(MenuItem::check("dnd:8h", "For 8 hours", false));
       },
       "Ash|Quick capture…|Send all home(off)|-|Pause*|Hide|Do Not Disturb[For 1 hour|Off*|For 8 hours]|Open…"},
      {"a check become an action, texts and marks changed",
       [](MenuModel& m) {
         // The kind changes at an unchanged position, so a check item has to give way to a plain
         // one between neighbours that stay.
         m.items[3] = MenuItem::action("app:resume", "Resume");
         m.items[4].checked = true;
         m.items[5].items[1].text = "Off now";
       },
       "Quick capture…|Send all home(off)|-|Resume|Hide*|Do Not Disturb[For 1 hour|Off now*]|Open…"},
      {"all gone", [](MenuModel& m) { m.items.clear(); }, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    auto menu = NativeMenu::build(every_kind(), [&](const std::string& id) { got.push_back(id); });
    ASSERT_TRUE(menu.ok());
    void* handle = menu->native_handle();
    // After the update, pointers to removed entries may dangle. Only the last one is used below,
    // and only by address.
    const auto before = children(handle);
    MenuModel next = every_kind();
    c.edit(next);
    ASSERT_TRUE(menu->update(next)) << c.name;
    EXPECT_EQ(menu->native_handle(), handle) << c.name;
    EXPECT_EQ(shown(handle), c.expect) << c.name;
    // The entries that stayed are the same widgets; every entry reports the id of its new model.
    const auto after = children(handle);
    // Holds for the first three cases, where "Open…" stays last; the emptied menu has nothing to
    // compare.
    if (!after.empty() && !next.items.empty() && next.items.back().id == "app:open") {
      EXPECT_EQ(after.back(), before.back()) << c.name;
    }
    // In the second case this is the newly added entry, so "summon:l_a" shows that entries made by
    // an update report through the callback given to build.
    const auto& first = next.items;
    if (!first.empty() && first[0].kind == MenuItem::Kind::Action) {
      gtk_menu_item_activate(GTK_MENU_ITEM(after[0]));
      ASSERT_TRUE(spin_until([&] { return !got.empty(); })) << c.name;
      EXPECT_EQ(got, std::vector<std::string>{first[0].id}) << c.name;
    }
    // Looking up by id must still work after the update. The emptied menu has no such entry, so
    // there the second operand lets the check pass.
    EXPECT_TRUE(menu->set_item_text("app:open", "Open now") || next.items.empty()) << c.name;
  }

  // A model with an entry that cannot be built changes nothing.
  auto menu = NativeMenu::build(every_kind(), nullptr);
  ASSERT_TRUE(menu.ok());
  MenuModel bad = every_kind();
  // A valid change ahead of the faulty entry: had the update applied entries as it went, "Quick
  // capture…" would be missing below. It also moves the submenu to position 4.
  bad.items.erase(bad.items.begin());
  bad.items[4].items.push_back(MenuItem::action("x", "X"));
  bad.items[4].items.back().accelerator = "Control+Banana";
  EXPECT_FALSE(menu->update(bad));
  EXPECT_EQ(shown(menu->native_handle()),
            "Quick capture…|Send all home(off)|-|Pause*|Hide|Do Not Disturb[For 1 hour|Off*]|Open…");
}

TEST_F(MenuTest, ModelsCompareByValue) {
  MenuModel a = every_kind();
  MenuModel b = every_kind();
  EXPECT_EQ(a, b);
  b.items[5].items[0].checked = true;
  EXPECT_NE(a, b);
  // Starts again from equal models, so the next difference comes from a single icon byte alone.
  b = a;
  b.items[6].icon->rgba[0] = 0;
  EXPECT_NE(a, b);
}

TEST_F(MenuTest, PopupOutlivesItsHandleUntilClosed) {
  PlainWindow pet("pet-1a2b3c4d");
  pet.show();
  GtkWidget* window = GTK_WIDGET(pet.native_handle());
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(window); }));

  // Declared outside the inner scope because the callback holds a reference to it and runs after
  // the menu handle is gone.
  std::vector<std::string> got;
  // Hides the helper function of the same name within this test.
  GtkWidget* shown = nullptr;
  {
    auto menu = NativeMenu::build(every_kind(), [&](const std::string& id) { got.push_back(id); });
    ASSERT_TRUE(menu.ok());
    shown = GTK_WIDGET(menu->native_handle());
    auto r = menu->popup_at_pointer(&pet);
    ASSERT_TRUE(r.ok()) << r.error();
  }
  // GObject sets the variable to null when the widget goes away, which is how the last check sees
  // that the closed menu was released.
  g_object_add_weak_pointer(G_OBJECT(shown), reinterpret_cast<gpointer*>(&shown));
  EXPECT_TRUE(gtk_widget_get_visible(shown));
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(shown); }));

  // A click closes the menu, then the entry activates: its id still arrives.
  GtkWidget* hide = children(shown)[4];
  // TRUE asks GTK to close the menu shell as part of the activation, as a real click would.
  gtk_menu_shell_activate_item(GTK_MENU_SHELL(shown), hide, TRUE);
  EXPECT_TRUE(spin_until([&] { return !got.empty(); }));
  EXPECT_EQ(got, std::vector<std::string>{"app:hide"});
  EXPECT_TRUE(spin_until([&] { return shown == nullptr; }));
}

}  // namespace
}  // namespace tumbleden::shell
