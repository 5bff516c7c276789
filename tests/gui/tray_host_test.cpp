// The tray icon as a desktop panel sees it: registered with a status-notifier watcher, shown only
// while a host is there, its menu exported over D-Bus as the model says, and a click coming back.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "base/json.hpp"
#include "gui/dbusmenu.hpp"
#include "gui/fake_bus.hpp"
#include "gui/gui_support.hpp"
#include "shell/tray.hpp"

namespace tumbleden::shell {
namespace {

using json::Json;
using testing::FakeWatcher;
using testing::find_id;
using testing::spin_until;
using testing::without_ids;

// A panel in this process, on a connection of its own.
class Host : public testing::PanelClient {
 public:
  // Opens the connection first and delegates, so the base class and conn_ get the same pointer.
  // The base is built before any member, so conn_ could not supply it.
  explicit Host(std::pair<std::string, std::string> item) : Host(testing::new_bus_connection(), std::move(item)) {}
  // The close needs a live object, so it comes before the reference is dropped. Both run ahead of
  // the PanelClient destructor.
  ~Host() {
    g_dbus_connection_close_sync(conn_, nullptr, nullptr);
    g_object_unref(conn_);
  }

 private:
  Host(GDBusConnection* conn, std::pair<std::string, std::string> item)
      : PanelClient(conn, std::move(item), true), conn_(conn) {}
  // Owned by this class: the destructor closes it and gives up the reference.
  GDBusConnection* conn_;
};

class TrayHost : public ::testing::Test {
 protected:
  // gtk_init_check reports a missing display by returning false, where gtk_init would end the
  // whole process.
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }
  void SetUp() override {
    if (!dlopen_ok()) GTEST_SKIP() << "libayatana-appindicator3 is not installed";
  }
  static bool dlopen_ok() {
    // RTLD_NOLOAD yields a handle only if the library is already in the process; otherwise the
    // next line loads it. The handle is never closed, so the library stays mapped for the tests
    // that follow.
    void* lib = dlopen("libayatana-appindicator3.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (!lib) lib = dlopen("libayatana-appindicator3.so.1", RTLD_NOW);
    return lib != nullptr;
  }
  // The image is a theme icon name, so no image folder is set here. A test that expects no clicks
  // passes nullptr as the handler.
  static TrayOptions options(MenuModel menu, MenuHandler on_menu) {
    TrayOptions o;
    o.id = "main";
    o.image = TrayImage::named("face-smile");
    o.title = "Tumbleden";
    o.menu = std::move(menu);
    o.on_menu = std::move(on_menu);
    return o;
  }
};

TEST_F(TrayHost, TheExportedMenuIsTheModelAndAClickComesBack) {
  // true means a host is present from the start. Declared before the tray, the watcher is also
  // destroyed after it.
  FakeWatcher watcher(true);
  MenuItem quick = MenuItem::action("app:capture", "Quick capture\u2026");
  // Expected in the export as ["Control","Alt","Shift","n"]: one string per modifier, then the key
  // in lower case.
  quick.accelerator = "Control+Alt+Shift+N";
  MenuItem open = MenuItem::action("app:open", "Open Tumbleden\u2026");
  // 2 x 2 pixels at four bytes each make the 16 bytes.
  open.icon = MenuIcon{2, 2, std::vector<std::uint8_t>(16, 0xff)};
  // The first pet's label mixes an underscore, markup characters, a right-to-left mark and a
  // Hebrew letter; of these just the underscore may look different in the export.
  MenuModel model{{
      MenuItem::submenu("Summon", {MenuItem::action("summon:l_a", "C_y & <b>Co</b> \u200f\u05d0"),
                                   MenuItem::action("none", "No pets yet", false)}),
      MenuItem::separator(),
      quick,
      MenuItem::check("app:pause", "Pause wandering", true),
      open,
  }};
  // The handler captures this by reference, so it is declared before the tray and outlives it.
  std::vector<std::string> clicked;
  auto tray = create_tray_icon(options(model, [&](const std::string& id) { clicked.push_back(id); }));
  ASSERT_TRUE(tray.ok()) << tray.error();
  // Registration arrives over the bus after creation has returned. Host is built from the
  // registered pair, so it can't be made before this wait ends.
  ASSERT_TRUE(spin_until([&] { return !watcher.item().first.empty(); })) << "the item never registered";
  ASSERT_TRUE(spin_until([&] { return (*tray)->is_shown(); })) << "a host is there";

  Host host(watcher.item());
  Json layout;
  // Five is the number of top-level entries in the model, separator included. The contains check
  // comes first because an early answer may have no children yet.
  ASSERT_TRUE(spin_until([&] {
    layout = host.layout();
    return layout.contains("children") && layout["children"].size() == 5;
  })) << layout.dump(2);
  // What a host shows: labels as written (an underscore doubled, the export's way of saying it is no
  // mnemonic), the accelerator, the check mark, the disabled entry and the image.
  EXPECT_EQ(without_ids(layout), Json::parse(R"({"props":{"children-display":"submenu"},"children":[
    {"props":{"children-display":"submenu","label":"Summon"},"children":[
      {"props":{"label":"C__y & <b>Co</b> ‏א"}},
      {"props":{"enabled":false,"label":"No pets yet"}}]},
    {"props":{"enabled":true,"type":"separator"}},
    {"props":{"shortcut":[["Control","Alt","Shift","n"]],"label":"Quick capture…"}},
    {"props":{"toggle-state":1,"toggle-type":"checkmark","label":"Pause wandering"}},
    {"props":{"icon-data":"94 bytes","label":"Open Tumbleden…"}}]})"));

  // Ids are chosen by the exporter, so a click looks its entry up by label in the layout read
  // last.
  host.click(find_id(layout, "Pause wandering"));
  ASSERT_TRUE(spin_until([&] { return !clicked.empty(); })) << "no click came back";
  EXPECT_EQ(clicked, std::vector<std::string>{"app:pause"});
  // Index 3 is the check entry. Activating a GTK check item normally flips it, so a value still at
  // 1 shows the click was reported without changing the mark.
  Json after = host.layout();
  EXPECT_EQ(after["children"][3]["props"]["toggle-state"], 1) << "the mark stays the model's until a new menu";
  host.click(find_id(layout, "Open Tumbleden\u2026"));
  ASSERT_TRUE(spin_until([&] { return clicked.size() == 2; })) << "an entry with an image is clicked too";
  EXPECT_EQ(clicked[1], "app:open");

  // A model of the same shape changes the exported entries in place: marks, labels, enabled states
  // and the ids clicks report.
  MenuModel next = model;
  // Still five entries with two in the submenu. The first pet changes both label and id, so a
  // later click tells whether the handler's id moved along with the text.
  next.items[0].items[0] = MenuItem::action("summon:l_b", "Bee");
  next.items[0].items[1].enabled = true;
  next.items[3].checked = false;
  ASSERT_TRUE((*tray)->set_menu(next).ok());
  // The export follows set_menu with a delay, so the cleared mark serves as the sign that the new
  // model has arrived.
  ASSERT_TRUE(spin_until([&] {
    layout = host.layout();
    return layout["children"][3]["props"]["toggle-state"] == 0;
  })) << layout.dump(2);
  // "enabled" is gone from the second entry: it was exported as false while disabled, and is left
  // out now that the entry is enabled.
  EXPECT_EQ(without_ids(layout)["children"][0], Json::parse(R"(
    {"props":{"children-display":"submenu","label":"Summon"},"children":[
      {"props":{"label":"Bee"}},
      {"props":{"label":"No pets yet"}}]})"));
  // This entry was built for "summon:l_a"; the click has to report the id of the current model.
  host.click(find_id(layout, "Bee"));
  ASSERT_TRUE(spin_until([&] { return clicked.size() == 3; }));
  EXPECT_EQ(clicked[2], "summon:l_b");

  // A pet more and the placeholder gone: those two entries come and go, the others keep their ids.
  const int pause_id = find_id(layout, "Pause wandering");
  MenuModel more = next;
  more.items[0].items = {MenuItem::action("summon:l_b", "Bee"), MenuItem::action("summon:l_c", "Cat")};
  ASSERT_TRUE((*tray)->set_menu(more).ok());
  // find_id is negative until the label turns up, so this waits for the new entry to be exported.
  ASSERT_TRUE(spin_until([&] {
    layout = host.layout();
    return find_id(layout, "Cat") >= 0;
  })) << layout.dump(2);
  EXPECT_EQ(without_ids(layout)["children"][0], Json::parse(R"(
    {"props":{"children-display":"submenu","label":"Summon"},"children":[
      {"props":{"label":"Bee"}},
      {"props":{"label":"Cat"}}]})"));
  // A panel may still hold ids from an earlier layout, so an untouched entry has to keep its id
  // while its neighbours change.
  EXPECT_EQ(find_id(layout, "Pause wandering"), pause_id);
  host.click(find_id(layout, "Cat"));
  ASSERT_TRUE(spin_until([&] { return clicked.size() == 4; }));
  EXPECT_EQ(clicked[3], "summon:l_c");
}

TEST_F(TrayHost, AnIconIsShownOnlyWhileTheWatcherHasAHost) {
  // A watcher without a host: the item can register, yet nothing would draw it.
  FakeWatcher watcher(false);
  auto tray = create_tray_icon(options(MenuModel{{MenuItem::action("app:quit", "Quit")}}, nullptr));
  ASSERT_TRUE(tray.ok()) << tray.error();
  ASSERT_TRUE(spin_until([&] { return !watcher.item().first.empty(); })) << "the item never registered";
  // Empty until the callback runs, which keeps "not settled yet" apart from "settled as not
  // shown".
  std::optional<bool> settled;
  (*tray)->when_settled(std::chrono::seconds(20), [&](bool shown) { settled = shown; });
  // The condition never holds, so this spends the full 300 ms. That is far below the 20 s limit,
  // so a callback in this time would have come too early.
  spin_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_FALSE((*tray)->is_shown()) << "registered, but no panel shows it";
  EXPECT_FALSE(settled);

  // The host's arrival settles the wait with true, without waiting for the limit to run out.
  watcher.set_host(true);
  ASSERT_TRUE(spin_until([&] { return settled.has_value(); }));
  EXPECT_TRUE(*settled);
  EXPECT_TRUE((*tray)->is_shown());

  // when_settled has already reported by now; is_shown has to keep following the host afterwards.
  watcher.set_host(false);
  EXPECT_TRUE(spin_until([&] { return !(*tray)->is_shown(); })) << "the panel went away";
}

// With no FakeWatcher made here, nothing announces a host. Creation still succeeds, and after the
// 500 ms limit the callback gets false, so a caller learns of the missing panel from when_settled
// and not from an error.
TEST_F(TrayHost, WithoutAWatcherOrATrayTheIconIsNotShown) {
  auto tray = create_tray_icon(options(MenuModel{{MenuItem::action("app:quit", "Quit")}}, nullptr));
  ASSERT_TRUE(tray.ok()) << tray.error();
  std::optional<bool> settled;
  (*tray)->when_settled(std::chrono::milliseconds(500), [&](bool shown) { settled = shown; });
  ASSERT_TRUE(spin_until([&] { return settled.has_value(); }));
  EXPECT_FALSE(*settled);
  EXPECT_FALSE((*tray)->is_shown());
}

}  // namespace
}  // namespace tumbleden::shell
