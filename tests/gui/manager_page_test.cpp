// The real manager page under the program's real shell options, against a backend that answers
// from a fixture and records every command: start-up up to manager_ready, the tab bar and its
// native menu, the keys, and a dropped file reaching the import command.
//
// With TUMBLEDEN_SCREENSHOTS set to a folder, it also saves the window in both themes at its first
// size and at its minimum size (run it with GDK_SCALE=2 for the 2x pictures).
#include <gtk/gtk.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "gui/page_backend.hpp"

namespace tumbleden {
namespace {

using json::Json;
using testing::Backend;
using testing::Call;
using testing::choose;
using testing::emit;
using testing::js;
using testing::label_of;
using testing::open_menu_items;
using testing::page_until;
using testing::run_driven;
using testing::run_page;
using testing::shoot;
using testing::spin_until;
using testing::xid_of;

Json fixture_snapshot() {
  long now = static_cast<long>(std::time(nullptr));
  Json s = Json::parse(R"({
    "pets": [{"key": "l_ada", "displayName": "<b>Ada</b>"}, {"key": "l_bo", "displayName": "Bo"}],
    "instances": [{"id": "0a0b0c0d", "petKey": "l_ada", "scale": 1, "x": null, "y": null, "stay": false, "lane": "bottom"}],
    "settings": {"theme": "light", "motion": "system", "tabOrder": [], "hiddenTabs": ["stats"], "hideHotkey": true,
                 "quest": true, "autoUpdate": true},
    "zarvoDir": null, "version": "0.7.1", "tab": null, "care": {},
    "locale": {"tag": "en-US", "metric": true, "fahrenheit": false, "firstWeekday": 1},
    "notices": [],
    "run": {"paused": false, "hidden": false, "hotkeyError": null, "captureHotkeyError": null, "saver": true,
            "away": false, "inCall": false, "dndUntil": 0},
    "update": {"state": "ready", "version": "0.8.0", "notes": null},
    "news": null, "updatesFrom": null, "hasNotch": false})");
  s["run"]["dndUntil"] = now + 3600;
  return s;
}

void set_theme(shell::App& app, const char* theme) {
  Json settings = fixture_snapshot()["settings"];
  settings["theme"] = theme;
  emit(app, "settings-changed", settings);
}

// Pictures of what the page shows now, in both themes, when pictures are asked for.
void shoot_both_themes(shell::App& app, shell::Window& w, const std::string& name) {
  const char* folder = std::getenv("TUMBLEDEN_SCREENSHOTS");
  if (!folder) return;
  for (const char* theme : {"light", "dark"}) {
    set_theme(app, theme);
    shoot(&w, folder, fmt::format("manager-{}-{}", theme, name));
  }
  set_theme(app, "light");
}

void screenshots(shell::App& app, shell::Window& w, const std::string& folder) {
  auto shoot = [&](const std::string& name) { testing::shoot(&w, folder, name); };
  for (const char* theme : {"light", "dark"}) {
    set_theme(app, theme);
    w.set_size(940, 620);
    shoot(fmt::format("manager-{}-940x620", theme));
    w.set_size(820, 520);
    shoot(fmt::format("manager-{}-820x520", theme));
    js(w, R"(document.getElementById("tab-about").click();)");
    shoot(fmt::format("manager-{}-about", theme));
    js(w, R"(document.getElementById("tab-pets").click();)");
    emit(app, "notices-changed",
         Json::array({"settings.json could not be read, so Tumbleden put back its backup from today.",
                      "notes.json was set aside as notes.unreadable-1736.json."}));
    shoot(fmt::format("manager-{}-notices", theme));
    js(w, R"(document.querySelector(".dialog-actions .primary").click();)");
    emit(app, "shell:drag-enter", Json::parse(R"({"paths": ["/tmp/cat.gif"], "position": {"x": 5, "y": 5}})"));
    shoot(fmt::format("manager-{}-drop", theme));
    emit(app, "shell:drag-leave", nullptr);
  }
  // The pets menu, a native menu drawn by the desktop's theme.
  js(w, R"(document.querySelector(".pets-chip").click();)");
  GtkMenuShell* menu = nullptr;
  if (spin_until([&] { return !open_menu_items(&menu).empty(); }, testing::kPageWait)) {
    testing::shoot(nullptr, folder, "manager-pets-menu");
    gtk_menu_shell_deactivate(menu);
  }
  set_theme(app, "light");
}

TEST(ManagerPage, StartsTabsKeysAndDrops) {
  Backend backend;
  backend.snapshot = fixture_snapshot();
  run_page(backend, [&](shell::App& app, shell::Window& w) {
    // The snapshot comes before the imports and the ready call.
    std::vector<std::string> order;
    for (const Call& c : backend.calls)
      if (c.command == "get_snapshot" || c.command == "take_imports" || c.command == "manager_ready")
        order.push_back(c.command);
    EXPECT_EQ(order, (std::vector<std::string>{"get_snapshot", "take_imports", "manager_ready"}));

    const std::string tabs = R"([...document.querySelectorAll(".tabbar [role=tab]")].map((b) => b.textContent))";
    const std::string current = R"(document.querySelector(".tabbar [role=tab][aria-selected=true]")?.textContent)";
    // The user's hidden tab is not in the bar; the About tab carries the ready update's dot.
    EXPECT_EQ(js(w, "return " + tabs + ";"),
              Json::parse(R"(["Pets","Gallery","Today","Habits","Time","Notes","Quest","System","Settings","About"])"));
    EXPECT_EQ(js(w, R"(return document.querySelector("#tab-about .dot")?.getAttribute("aria-label");)"),
              "Update ready");
    EXPECT_EQ(js(w, "return " + current + ";"), "Pets");
    EXPECT_EQ(js(w, R"(return document.querySelector(".pets-chip").getAttribute("aria-label");)"),
              "1 on desktop · saving power ▾");

    if (const char* folder = std::getenv("TUMBLEDEN_SCREENSHOTS")) screenshots(app, w, folder);

    // About shows the ready update, which then counts as seen.
    js(w, R"(document.getElementById("tab-about").click();)");
    EXPECT_TRUE(page_until(w, R"(document.querySelector(".about-update")?.textContent.startsWith("Tumbleden 0.8.0 is ready."))"));
    EXPECT_TRUE(page_until(w, R"(!document.querySelector("#tab-about .dot"))"));

    // A tab switch, by click.
    js(w, R"(document.getElementById("tab-gallery").click();)");
    EXPECT_TRUE(page_until(w, current + R"( === "Gallery")"));
    EXPECT_EQ(js(w, R"(return document.getElementById("tab-body").getAttribute("aria-labelledby");)"), "tab-gallery");

    // The native tab menu, opened from the keyboard's focus: hiding the current tab saves the
    // settings, then moves to the next tab, and the focus goes with it.
    js(w, R"(const tab = document.getElementById("tab-gallery"); tab.focus();
              tab.dispatchEvent(new MouseEvent("contextmenu", {bubbles: true, cancelable: true}));)");
    ASSERT_TRUE(spin_until([] { return !open_menu_items().empty(); }, testing::kPageWait)) << "no tab menu";
    std::vector<std::string> labels;
    for (GtkMenuItem* item : open_menu_items()) labels.push_back(label_of(item));
    EXPECT_EQ(labels,
              (std::vector<std::string>{"Hide Gallery", "-", "Move Left", "Move Right", "-", "Customize Tabs…"}));
    ASSERT_TRUE(choose("Hide Gallery"));
    ASSERT_TRUE(spin_until([&] { return backend.count("update_settings") == 1; }, testing::kPageWait));
    EXPECT_EQ(backend.last("update_settings")->args["settings"]["hiddenTabs"], Json::parse(R"(["gallery","stats"])"));
    EXPECT_EQ(backend.last("update_settings")->args["settings"]["hideHotkey"], true) << "the whole record is sent";
    EXPECT_TRUE(page_until(w, current + R"( === "Today")"));
    EXPECT_EQ(js(w, "return " + tabs + ".includes('Gallery');"), false);
    EXPECT_TRUE(page_until(w, R"(document.activeElement.id === "tab-today")"));

    // A refused change shows its sentence and changes nothing on the page.
    backend.refuse_settings = "Tumbleden couldn't save your settings.";
    js(w,
       R"(document.getElementById("tab-quest").dispatchEvent(new MouseEvent("contextmenu", {bubbles: true, cancelable: true}));)");
    ASSERT_TRUE(spin_until([] { return !open_menu_items().empty(); }, testing::kPageWait));
    ASSERT_TRUE(choose("Hide Quest"));
    EXPECT_TRUE(page_until(
        w,
        R"([...document.querySelectorAll(".toast")].some((t) => t.textContent === "Tumbleden couldn't save your settings."))"));
    EXPECT_EQ(js(w, "return " + tabs + ".includes('Quest');"), true);

    // The pets chip's native menu, with its shortcuts shown.
    js(w, R"(document.querySelector(".pets-chip").click();)");
    ASSERT_TRUE(spin_until([] { return !open_menu_items().empty(); }, testing::kPageWait)) << "no pets menu";
    labels.clear();
    for (GtkMenuItem* item : open_menu_items()) labels.push_back(label_of(item));
    // The shortcut reads as the Settings tab writes it.
    EXPECT_EQ(labels, (std::vector<std::string>{"Pause wandering", "Hide pets\tCtrl+Alt+Shift+P", "Send all home",
                                                "Do Not Disturb", "-", "Quit Tumbleden\tCtrl+Q"}));
    ASSERT_TRUE(choose("Pause wandering"));
    ASSERT_TRUE(spin_until([&] { return backend.count("app_action") == 1; }, testing::kPageWait));
    EXPECT_EQ(backend.last("app_action")->args, Json::parse(R"({"action":"pause"})"));

    // Keys: the page guard keeps F5 and Ctrl+R from the web view; Ctrl+, opens the settings;
    // Ctrl+Shift+Q does nothing; Ctrl+Q asks the program to quit.
    js(w, R"(window.__stay = true; window.__keys = [];
              window.addEventListener("keydown", (e) => __keys.push([e.key, e.ctrlKey, e.defaultPrevented]));)");
    ASSERT_TRUE(testing::press_keys(w, "F5 ctrl+r ctrl+comma ctrl+shift+q ctrl+q"));
    ASSERT_TRUE(spin_until([&] { return backend.count("app_action") == 2; }, testing::kPageWait));
    EXPECT_EQ(backend.last("app_action")->args, Json::parse(R"({"action":"quit"})"));
    EXPECT_EQ(js(w, R"(return window.__stay === true;)"), true) << "the page was reloaded";
    Json keys = js(w, "return __keys.filter(([key]) => key !== 'Control' && key !== 'Shift');");
    EXPECT_EQ(keys,
              Json::parse(R"([["F5",false,true],["r",true,true],[",",true,true],["Q",true,false],["q",true,true]])"))
        << keys.dump();
    EXPECT_EQ(js(w, "return " + current + ";"), "Settings");
    spin_until([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(backend.count("app_action"), 2u) << "Ctrl+Shift+Q must not quit";

    // A dropped file reaches the import command; its report names the pet as text.
    emit(app, "shell:drag-enter",
         Json::parse(R"({"paths": ["/tmp/in/cat.zarvo-pet.zip"], "position": {"x": 10, "y": 10}})"));
    EXPECT_TRUE(page_until(
        w, R"(document.querySelector(".dropzone")?.textContent === "Drop a pet zip, spritesheet or GIF to import")"));
    emit(app, "shell:drag-drop",
         Json::parse(R"({"paths": ["/tmp/in/cat.zarvo-pet.zip"], "position": {"x": 10, "y": 10}})"));
    ASSERT_TRUE(spin_until([&] { return backend.count("import_paths") == 1; }, testing::kPageWait));
    EXPECT_EQ(backend.last("import_paths")->args,
              Json::parse(R"({"paths":["/tmp/in/cat.zarvo-pet.zip"],"policy":"ask"})"));
    EXPECT_TRUE(page_until(
        w, R"([...document.querySelectorAll(".toast")].some((t) => t.textContent === "Imported <b>Ada</b>"))"));
    EXPECT_EQ(
        js(w, R"(return document.querySelector(".dropzone") === null && document.querySelector(".toast b") === null;)"),
        true);
    EXPECT_EQ(js(w, "return " + current + ";"), "Pets") << "an import shows the pets tab";
  });
}

// The window icon in the sizes switchers and docks ask for, each a crisp enlargement of the first.
TEST(ManagerPage, TheWindowIconComesInFourCrispSizes) {
  Backend backend;
  backend.snapshot = fixture_snapshot();
  run_page(backend, [&](shell::App&, shell::Window&) {
    GList* icons = gtk_window_get_default_icon_list();
    std::vector<GdkPixbuf*> sizes;
    for (GList* i = icons; i; i = i->next) sizes.push_back(GDK_PIXBUF(i->data));
    ASSERT_EQ(sizes.size(), 4u);
    auto pixel = [](GdkPixbuf* p, int x, int y) {
      const guchar* at = gdk_pixbuf_read_pixels(p) + y * gdk_pixbuf_get_rowstride(p) + x * 4;
      return std::array<guchar, 4>{at[0], at[1], at[2], at[3]};
    };
    for (std::size_t k = 0; k < sizes.size(); ++k) {
      const int scale = 1 << k;
      ASSERT_EQ(gdk_pixbuf_get_width(sizes[k]), 32 * scale);
      ASSERT_EQ(gdk_pixbuf_get_height(sizes[k]), 32 * scale);
      ASSERT_TRUE(gdk_pixbuf_get_has_alpha(sizes[k]));
      int differ = 0;
      for (int y = 0; y < 32 * scale; ++y)
        for (int x = 0; x < 32 * scale; ++x) differ += pixel(sizes[k], x, y) != pixel(sizes[0], x / scale, y / scale);
      EXPECT_EQ(differ, 0) << "size " << 32 * scale;
    }
    g_list_free(icons);
  });
}

// A command this version lacks answers in the program's words; the URL dialog says it takes only
// https addresses; the news after an upgrade names the running version and goes once confirmed.
TEST(ManagerPage, MissingCommandsTheUrlDialogAndTheNews) {
  Backend backend;
  backend.snapshot = fixture_snapshot();
  backend.snapshot["news"] = "";  // an upgrade that left no record of the news seen
  backend.snapshot["zarvoDir"] = "/srv/zarvo/pets";
  run_page(backend, [&](shell::App& app, shell::Window& w) {
    const std::string toasts = R"([...document.querySelectorAll(".toast")].map((t) => t.textContent))";
    const std::string errors = R"([...document.querySelectorAll(".toast.error")].map((t) => t.textContent))";
    const std::string title = R"(document.querySelector(".dialog-title")?.textContent)";
    const Json not_yet = "Tumbleden can't import pets in this version yet.";

    ASSERT_TRUE(page_until(w, title + R"( === "What's New in Tumbleden 0.7.1")"));
    EXPECT_EQ(js(w, R"(return document.querySelector(".dialog-body p").textContent;)"),
              "Tumbleden was updated to version 0.7.1.");
    shoot_both_themes(app, w, "news");
    js(w, R"(document.querySelector(".dialog-actions .primary").click();)");
    ASSERT_TRUE(spin_until([&] { return backend.count("update_news_seen") == 1; }, testing::kPageWait));
    EXPECT_TRUE(page_until(w, R"(document.querySelector(".dialog") === null)"));

    // The shell answers "Command import_dialog not found"; the user reads the program's sentence.
    js(w, R"(document.querySelector(".split-main").click();)");
    EXPECT_TRUE(page_until(w, errors + ".includes(" + not_yet.dump() + ")"));
    shoot_both_themes(app, w, "error-toast");

    js(w, R"(document.querySelector(".split-more").click();)");
    ASSERT_TRUE(spin_until([] { return !open_menu_items().empty(); }, testing::kPageWait)) << "no import menu";
    std::vector<std::string> labels;
    for (GtkMenuItem* item : open_menu_items()) labels.push_back(label_of(item));
    EXPECT_EQ(labels,
              (std::vector<std::string>{"Pet Zip, pet.json, Spritesheet or GIF…", "Pet Folder…", "Import from URL…",
                                        "-", "Rescan /srv/zarvo/pets", "Open /srv/zarvo/pets"}));
    ASSERT_TRUE(choose("Import from URL…"));
    ASSERT_TRUE(page_until(w, title + R"( === "Import from URL")"));
    const std::string type = R"(const field = document.querySelector(".dialog input");
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, text);
      field.dispatchEvent(new Event("input", {bubbles: true}));)";
    const std::string state = R"(return [document.querySelector(".dialog [type=submit]").disabled,
                                         document.querySelector(".dialog .hint")?.textContent ?? null];)";
    js(w, "const text = 'http://x.example/cat.gif';" + type);
    EXPECT_TRUE(page_until(w, R"(document.querySelector(".dialog [type=submit]").disabled)"));
    EXPECT_EQ(js(w, state), Json::parse(R"([true, "Only https:// addresses can be imported."])"));
    shoot_both_themes(app, w, "url-http");
    js(w, "const text = 'https://x.example/cat.gif';" + type);
    EXPECT_TRUE(page_until(w, R"(!document.querySelector(".dialog [type=submit]").disabled)"));
    EXPECT_EQ(js(w, state), Json::parse("[false, null]"));
    EXPECT_EQ(js(w, R"(return document.querySelector(".dialog .note").textContent;)"),
              "A pets.tumbleden.app pet page, or a direct link to a .zarvo-pet.zip, spritesheet or GIF.");
    // Enter in the field submits the form (its implicit submission), which starts the import; while
    // it runs the backdrop does nothing and both buttons are disabled.
    backend.hold.insert("import_url");
    js(w, R"(document.querySelector(".dialog form").requestSubmit();)");
    ASSERT_TRUE(spin_until([&] { return backend.count("import_url") == 1; }, testing::kPageWait));
    EXPECT_EQ(backend.last("import_url")->args["url"], "https://x.example/cat.gif");
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".dialog [type=submit]").textContent === "Importing…")"));
    js(w, R"(const b = document.querySelector(".backdrop");
        b.dispatchEvent(new MouseEvent("mousedown", {bubbles: true}));)");
    EXPECT_EQ(js(w, R"js(return [document.querySelector(".dialog") !== null,
        document.querySelector(".dialog-actions .btn:not(.primary)").disabled,
        document.querySelector(".dialog-head .icon-btn").disabled,
        document.querySelector(".dialog-head .icon-btn").getAttribute("aria-label")];)js"),
              Json::parse(R"([true, true, true, "Cancel"])"));
    for (shell::Reply& reply : backend.held["import_url"]) reply.err(Json("That address answered with an error (404)."));
    backend.held["import_url"].clear();
    backend.hold.erase("import_url");
    EXPECT_TRUE(page_until(w, errors + ".includes(\"That address answered with an error (404).\")"));
    EXPECT_TRUE(page_until(w, R"(!document.querySelector(".dialog [type=submit]").disabled)"));
    EXPECT_EQ(js(w, R"(return document.querySelector(".dialog input")?.value;)"), "https://x.example/cat.gif")
        << "a refused import leaves the dialog open with its address";
    // Not busy, the backdrop closes it; Escape closes it too.
    js(w, R"(document.querySelector(".backdrop").dispatchEvent(new MouseEvent("mousedown", {bubbles: true}));)");
    EXPECT_TRUE(page_until(w, R"(document.querySelector(".dialog") === null)"));
    js(w, R"(document.querySelector(".split-more").click();)");
    ASSERT_TRUE(spin_until([] { return !open_menu_items().empty(); }, testing::kPageWait)) << "no import menu";
    ASSERT_TRUE(choose("Import from URL…"));
    ASSERT_TRUE(page_until(w, title + R"( === "Import from URL")"));
    EXPECT_EQ(js(w, R"(return document.querySelector(".dialog input").value;)"), "") << "each opening starts empty";
    js(w, R"(document.querySelector(".dialog input").dispatchEvent(
          new KeyboardEvent("keydown", {key: "Escape", bubbles: true}));)");
    EXPECT_TRUE(page_until(w, R"(document.querySelector(".dialog") === null)"));
    EXPECT_EQ(js(w, "return " + toasts + R"(.some((t) => t.includes("not found"));)"), false);
  });
}

// The news after an update lists the change log's notes for the running version; About's link opens
// every released version's, labelled; the update dialog shows its notes as text and its toggle, and
// goes when the update fails.
TEST(ManagerPage, TheChangeLogInTheNewsWhatsNewAndTheUpdateDialog) {
  Backend backend;
  backend.snapshot = fixture_snapshot();
  backend.snapshot["news"] = "0.6.2";
  backend.snapshot["update"] =
      Json{{"state", "ready"}, {"version", "0.8.0"}, {"notes", "Fixes\n- <img src=x onerror=alert(1)>\n- Faster"}};
  run_page(backend, [&](shell::App& app, shell::Window& w) {
    const std::string title = R"(document.querySelector(".dialog-title")?.textContent)";
    const std::string sections = R"(return [...document.querySelectorAll(".dialog .news-section")].map((s) =>
        [s.querySelector("h2")?.textContent ?? null, s.querySelector(".release-notes") !== null]);)";
    ASSERT_TRUE(page_until(w, title + R"( === "What's New in Tumbleden 0.7.1")"));
    EXPECT_EQ(js(w, sections), Json::parse("[[null, true]]")) << "one section goes unlabelled";
    EXPECT_EQ(js(w, R"(return document.querySelector(".dialog .toggle .control-label")?.textContent;)"),
              "Update automatically");
    shoot_both_themes(app, w, "news-changelog");
    js(w, R"(document.querySelector(".dialog-actions .primary").click();)");
    ASSERT_TRUE(spin_until([&] { return backend.count("update_news_seen") == 1; }, testing::kPageWait));
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".dialog") === null)"));

    js(w, R"(document.getElementById("tab-about").click();)");
    ASSERT_TRUE(page_until(w, R"([...document.querySelectorAll(".about button.link")].some((b) => b.textContent === "What's New"))"));
    js(w, R"([...document.querySelectorAll(".about button.link")].find((b) => b.textContent === "What's New").click();)");
    ASSERT_TRUE(page_until(w, title + R"( === "What's New")"));
    EXPECT_EQ(js(w, sections), Json::parse(R"([["Version 0.7.1", true]])"));
    shoot_both_themes(app, w, "whats-new");
    js(w, R"(document.querySelector(".dialog-actions .primary").click();)");
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".dialog") === null)"));

    js(w, R"(document.querySelector(".chip.accent").click();)");
    ASSERT_TRUE(page_until(w, title + R"( === "Tumbleden 0.8.0 is ready")"));
    EXPECT_EQ(js(w, R"(return [document.querySelector(".dialog img") === null,
        [...document.querySelectorAll(".dialog .release-notes li")].map((li) => li.textContent),
        document.querySelector(".dialog .toggle") !== null];)"),
              Json::parse(R"([true, ["<img src=x onerror=alert(1)>", "Faster"], true])"));
    shoot_both_themes(app, w, "update-dialog");
    emit(app, "update-changed",
         Json{{"state", "failed"},
              {"error", "The downloaded update changed after it was checked, so it wasn't used. Tumbleden will "
                        "download it again."}});
    EXPECT_TRUE(page_until(w, R"(document.querySelector(".dialog") === null)"));
  });
}

// Text typed through the X server into the window's focused field.
void type_text(shell::Window& w, const std::string& text) {
  const std::string cmd = fmt::format("xdotool windowfocus --sync {} type --delay 20 '{}'", xid_of(w), text);
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// The URL dialog at the keyboard: it opens empty with the focus in its field and the program's
// texts; Enter imports only a usable address and only once; while it imports, Escape still closes
// it (the backdrop does not), and the import's report arrives all the same; Cancel and the close
// button close it when it is idle.
TEST(ManagerPage, TheUrlDialogAtTheKeyboard) {
  Backend backend;
  backend.snapshot = fixture_snapshot();
  backend.hold.insert("import_url");
  run_page(backend, [&](shell::App& app, shell::Window& w) {
    const std::string dialog = R"(document.querySelector(".dialog"))";
    auto open = [&] {
      js(w, R"(document.querySelector(".split-more").click();)");
      ASSERT_TRUE(spin_until([] { return !open_menu_items().empty(); }, testing::kPageWait)) << "no import menu";
      ASSERT_TRUE(choose("Import from URL…"));
      ASSERT_TRUE(page_until(w, dialog + R"(?.querySelector(".dialog-title").textContent === "Import from URL")"));
      // The field takes the focus once the dialog is up.
      EXPECT_TRUE(page_until(w, R"(document.activeElement === document.querySelector(".dialog input"))"));
    };
    // What the dialog shows: the field's focus, text and placeholder, the close button's label, the
    // note, and the buttons (" (off)" when disabled).
    const std::string looks = R"JS(const d = document.querySelector(".dialog");
      const field = d.querySelector("input");
      return [document.activeElement === field, field.value, field.placeholder,
              d.querySelector(".dialog-head .icon-btn").getAttribute("aria-label"), d.querySelector(".note").textContent,
              [...d.querySelectorAll(".dialog-actions .btn")].map((b) => b.textContent + (b.disabled ? " (off)" : ""))];)JS";
    auto buttons = [&] { return js(w, looks)[5]; };
    open();
    EXPECT_EQ(js(w, looks), Json::parse(R"J([true, "", "https://pets.tumbleden.app/pets/…", "Cancel",
        "A pets.tumbleden.app pet page, or a direct link to a .zarvo-pet.zip, spritesheet or GIF.",
        ["Cancel", "Import (off)"]])J"));
    shoot_both_themes(app, w, "url-dialog");

    // Enter on nothing and on a plain-http address starts nothing; the keys arrive in order, so the
    // one import that starts is the one after the address was mended.
    ASSERT_TRUE(testing::press_keys(w, "Return"));
    type_text(w, "http://x.example/cat.gif");
    ASSERT_TRUE(testing::press_keys(w, "Return Home Right Right Right Right"));
    type_text(w, "s");
    ASSERT_TRUE(testing::press_keys(w, "Return"));
    ASSERT_TRUE(page_until(w, dialog + R"(.querySelector("[type=submit]").textContent === "Importing…")"));
    ASSERT_TRUE(spin_until([&] { return backend.count("import_url") >= 1; }, testing::kPageWait));
    EXPECT_EQ(backend.last("import_url")->args["url"], "https://x.example/cat.gif");
    EXPECT_EQ(buttons(), Json::parse(R"J(["Cancel (off)", "Importing… (off)"])J"));
    shoot_both_themes(app, w, "url-busy");

    // Busy: Enter again starts no second import, a click on the backdrop leaves it open, Escape closes it.
    ASSERT_TRUE(testing::press_keys(w, "Return"));
    js(w, R"(document.querySelector(".backdrop").dispatchEvent(new MouseEvent("mousedown", {bubbles: true}));)");
    EXPECT_EQ(js(w, "return " + dialog + " !== null;"), true);
    ASSERT_TRUE(testing::press_keys(w, "Escape"));
    EXPECT_TRUE(page_until(w, dialog + " === null"));
    EXPECT_EQ(backend.count("import_url"), 1u);
    for (shell::Reply& reply : backend.held["import_url"])
      reply.ok(Json::parse(R"({"imported": ["l_bo"], "errors": [], "conflicts": []})"));
    backend.held["import_url"].clear();
    EXPECT_TRUE(page_until(w, R"([...document.querySelectorAll(".toast")].some((t) => t.textContent === "Imported Bo"))"));

    // Idle, Cancel and the close button each close it; each opening starts empty and idle.
    for (const char* closer : {".dialog-actions .btn:not(.primary)", ".dialog-head .icon-btn"}) {
      open();
      const Json now = js(w, looks);
      EXPECT_EQ(now[1], "") << closer;
      EXPECT_EQ(now[5], Json::parse(R"J(["Cancel", "Import (off)"])J")) << closer;
      js(w, fmt::format(R"(document.querySelector("{}").click();)", closer));
      EXPECT_TRUE(page_until(w, dialog + " === null")) << closer;
    }
  });
}

}  // namespace
}  // namespace tumbleden
