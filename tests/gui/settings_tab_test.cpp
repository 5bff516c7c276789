// The settings tab of the real manager page, with the real update_settings behind it: what the
// controls send lands in settings.json and comes back to the page as "settings-changed".
#include <gtk/gtk.h>

#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/persist.hpp"
#include "base/spans.hpp"
#include "app/state.hpp"
#include "gui/real_manager.hpp"
#include "settings/settings.hpp"

namespace tumbleden {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::js;
using testing::page_until;
using testing::spin_until;

// Saves every settings page, light and dark, into the folder (ImageMagick's import).
void screenshots(shell::Window& w, const std::string& folder) {
  // The import command picks its target by X window id, so the shots need the window to be on an
  // X11 display.
  const std::string xid = testing::xid_of(w);
  for (const char* theme : {"light", "dark"}) {
    js(w, std::string("document.documentElement.dataset.theme = '") + theme + "';");
    // Each id is written back into the next script through dump(), which gives a quoted and
    // escaped JavaScript string. The list is read again for each theme.
    for (const Json& id :
         js(w, R"(return [...document.querySelectorAll(".settings-page-button")].map((b) => b.id);)")) {
      js(w, "document.getElementById(" + id.dump() + ").click();");
      // A predicate that never holds turns this into a plain 400 ms pause, so the page can be
      // drawn in its new state before it is captured.
      spin_until([] { return false; }, std::chrono::milliseconds(400));
      std::string cmd = fmt::format("import -window {} {}/{}-{}.png", xid, folder, id.get<std::string>(), theme);
      // std::system blocks until import has ended. A failed shot is recorded with its command
      // line, and the loop goes on to the next page.
      EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
  }
  // The loop ends on "dark". Left in place, that override would let the later check for the Dark
  // choice pass without the click having done anything.
  js(w, "delete document.documentElement.dataset.theme;");
  js(w, R"(document.getElementById("settings-page-general").click();)");
}

// Records every "settings-changed" payload the page receives, through a listener of its own.
constexpr const char* kRecordChanges = R"(
  window.__changes = [];
  const id = 900001;
  const pass = window.__tumbleden_callback;
  window.__tumbleden_callback = (cb, data) => (cb === id ? __changes.push(data.payload) : pass(cb, data));
  await webkit.messageHandlers.tumbleden.postMessage(
      {cmd: "plugin:event|listen", json: JSON.stringify({event: "settings-changed", handler: id})});)";

// Clicks the control whose label is `text` on the open settings page.
std::string click_labelled(const std::string& text) {
  // The label is matched by its whole trimmed text, and dump() quotes it for the script. A missing
  // control comes back as "no control ..." so that the caller's ASSERT_EQ prints which one was not
  // found.
  return R"(const want = )" + Json(text).dump() + R"(;
    const label = [...document.querySelectorAll(".settings-page label")].find((l) => l.textContent.trim() === want);
    if (!label) return "no control " + want;
    label.querySelector("input").click();
    return "ok";)";
}

// Builds a script that clicks the page button whose text is exactly `heading`. Its "ok" says only
// that the click was made, so callers wait for the new page's h1, or for other content of it,
// before they rely on it.
std::string open_page(const std::string& heading) {
  return R"(const b = [...document.querySelectorAll(".settings-page-button")].find((b) => b.textContent === )" +
         Json(heading).dump() + R"(); b.click(); return b ? "ok" : "no page";)";
}

// Opens the manager on the settings tab.
void on_settings_tab(shell::App&, AppState& state) { *state.pending_tab.lock() = "settings"; }

// Reads the settings as stored, not as held in memory. Waiting for the saver first lets a save
// already under way reach the file. A file that does not parse gives nullopt, which is why the
// polling checks test `s` before they read a field.
std::optional<Settings> settings_on_disk(AppState& state) {
  persist::wait_for_saver();
  Result<Settings> s = deserialize_settings(testing::read_file(state.paths.settings));
  return s ? std::optional<Settings>(*s) : std::nullopt;
}

// One window goes through all the steps in order, and later steps lean on earlier ones: the
// indexes into __changes count the changes made so far, and the drag steps start from the default
// tab order that Reset to Default has just restored.
TEST(SettingsTab, ControlsReachTheFileAndComeBackAsChanges) {
  testing::TempHome home;
  auto prepare = [](shell::App& app, AppState& state) {
    // One hidden id, put in before the page is driven, is what makes the Zarvo pets page offer its
    // "Show 1 hidden Zarvo pet" button further down.
    state.settings.lock()->hidden_zarvo = {"z_0123456789ab"};
    on_settings_tab(app, state);
  };
  auto changes = [&](shell::Window& w) { return js(w, "return __changes;"); };
  // The payload as the page got it, text for text: the keys in the record's order, no whitespace.
  auto change_text = [&](shell::Window& w, const char* which) {
    // `which` is a JavaScript suffix, such as [0] or .at(-1). JSON.stringify writes string keys in
    // the order they were added, so comparing the text also checks the order of the keys, which a
    // look at single fields cannot.
    return js(w, std::string("return JSON.stringify(__changes") + which + ");");
  };

  auto drive = [&](shell::App& app, shell::Window& w, AppState& state) {
    // Binds `state` so the polling lambdas stay short. The qualified name is needed because the
    // lambda hides the function of the same name.
    auto settings_on_disk = [&] { return tumbleden::settings_on_disk(state); };
    // The recorder goes in before any control is touched, or the first change would be missed and
    // every later index would be off by one. Its script uses await, hence the async wrapper; the
    // wrapper's promise is not waited for, so js answers true at once. Callbacks with other ids
    // are still passed on to the page's own handler.
    ASSERT_EQ(js(w, std::string("(async () => {") + kRecordChanges + "})(); return true;"), true);
    // The optional chaining covers the time before the page has drawn any heading; without it the
    // script would throw on null.
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".settings-page h1")?.textContent === "General")"));
    // Taken only when the variable names a folder, so an ordinary run needs no import program and
    // skips the pauses.
    if (const char* folder = std::getenv("TUMBLEDEN_SCREENSHOTS")) screenshots(w, folder);
    EXPECT_EQ(js(w, R"(return [...document.querySelectorAll(".settings-page-button")].map((b) => b.textContent);)"),
              Json::parse(R"(["General","Tabs","Pets","Habits","Time","Quest","Shortcuts","Focus & privacy",
                              "System monitor","Zarvo pets"])"));

    // A toggle: the file, the event and the page all have it.
    ASSERT_EQ(js(w, open_page("Quest")), "ok");
    // Without this wait click_labelled could search the page that was open before and find no such
    // control.
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".settings-page h1").textContent === "Quest")"));
    ASSERT_EQ(js(w, click_labelled("Coins on pets")), "ok");
    // The save happens after the click returns, so the file is polled. The check relies on
    // quest_coins starting out true: one click makes it false.
    ASSERT_TRUE(spin_until([&] {
      auto s = settings_on_disk();
      return s && !s->quest_coins;
    }));
    // Waited for on its own, since a written file does not tell whether the event has reached the
    // page yet.
    ASSERT_TRUE(page_until(w, "__changes.length === 1"));
    EXPECT_EQ(changes(w)[0]["questCoins"], false);
    // The event's text must equal the whole in-memory record as serialized, not just the field
    // that changed.
    EXPECT_EQ(change_text(w, "[0]"), serialize_settings(state.settings.copy()));

    // The volume slider sends once, on release.
    js(w, R"(const r = document.querySelector("input[type=range]");
              const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
              for (const v of ["65", "50", "40"]) { set.call(r, v); r.dispatchEvent(new Event("input", {bubbles: true})); }
              r.dispatchEvent(new PointerEvent("pointerup", {bubbles: true}));)");
    // The script sets the slider through the prototype's own value setter, past any setter placed
    // on the element itself, and fires input events for 65, 50 and 40 before a single pointerup.
    // Only the last value, 40, is to be stored.
    ASSERT_TRUE(spin_until([&] {
      auto s = settings_on_disk();
      return s && s->quest_volume == 40;
    }));
    // The toggle was change 1 and the slider is change 2. If each input event were sent too,
    // __changes[1] would hold 65, the first value, and the next check would fail.
    ASSERT_TRUE(page_until(w, "__changes.length === 2"));
    EXPECT_EQ(changes(w)[1]["questVolume"], 40);
    EXPECT_EQ(js(w, R"(return document.querySelector(".slider-row output").textContent;)"), "40%");

    // A child control is off while its group's first toggle is; a group is sent whole.
    ASSERT_EQ(js(w, open_page("System monitor")), "ok");
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".settings-page h1").textContent === "System monitor")"));
    // Five inputs in document order: the group's own toggle is enabled and the four below it are
    // off. The :disabled selector also matches inputs switched off by a surrounding fieldset,
    // which their own disabled property does not show.
    EXPECT_EQ(
        js(w, R"(return [...document.querySelectorAll(".settings-page input")].map((i) => i.matches(":disabled"));)"),
        Json::parse("[false,true,true,true,true]"));
    ASSERT_EQ(js(w, click_labelled("Show readings in the System tab")), "ok");
    ASSERT_TRUE(spin_until([&] {
      auto s = settings_on_disk();
      return s && s->sysmon.enabled;
    }));
    // Checked without waiting: once the file has the setting, the running program's own flag must
    // already be on.
    EXPECT_TRUE(state.sysmon_on);
    ASSERT_TRUE(page_until(w, R"(!document.querySelector(".settings-page .child input").disabled)"));
    ASSERT_EQ(js(w, click_labelled("Fahrenheit")), "ok");
    ASSERT_TRUE(spin_until([&] {
      auto s = settings_on_disk();
      return s && s->sysmon.temperature == TemperatureUnit::Fahrenheit;
    }));
    // Compares the whole group. The test touched only the toggle and the unit, so false and 2 must
    // have come through both sends unchanged.
    EXPECT_EQ(settings_on_disk()->sysmon, (SysmonConfig{true, false, 2, TemperatureUnit::Fahrenheit}));

    // Theme and launch at login on the General page.
    ASSERT_EQ(js(w, open_page("General")), "ok");
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".settings-page h1").textContent === "General")"));
    ASSERT_EQ(js(w, click_labelled("Dark")), "ok");
    EXPECT_TRUE(page_until(w, R"(document.documentElement.dataset.theme === "dark")"));
    ASSERT_EQ(js(w, click_labelled("Launch at login")), "ok");
    // The autostart entry is expected below the temporary home, so the test does not look at the
    // real one of the user who runs it.
    const fs::path entry = home.root() / "config" / "autostart" / "Tumbleden.desktop";
    ASSERT_TRUE(spin_until([&] { return fs::exists(entry); }));
    // Covers both clicks at once: the later change must not have lost the theme stored just before
    // it.
    ASSERT_TRUE(spin_until([&] {
      auto s = settings_on_disk();
      return s && s->launch_at_login && s->theme == Theme::Dark;
    }));

    // The week choice names the locale's first weekday.
    ASSERT_EQ(js(w, open_page("Time")), "ok");
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".settings-page h1").textContent === "Time")"));
    // Indexed by first_weekday cast to int, so that enum has to count from Monday as 0 to Sunday
    // as 6. A locale whose week starts on Sunday gives 6 and the label "Match system (Sunday)".
    const char* const days[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    EXPECT_EQ(js(w, R"(return document.querySelector(".settings-page .radio span").textContent;)"),
              fmt::format("Match system ({})", days[static_cast<int>(locale_facts().first_weekday)]));

    // The page list answers the arrow keys, wrapping round.
    js(w, R"(document.querySelector(".settings-page-button.active").dispatchEvent(
                  new KeyboardEvent("keydown", {key: "ArrowUp", bubbles: true}));)");
    // Time is the fifth page in the list, so one step up lands on Habits, the fourth.
    EXPECT_TRUE(page_until(w, R"(document.activeElement.textContent === "Habits")"));
    // The key goes to whatever holds the focus now, the Habits button. End must open the last page
    // as well as move to it, which the heading shows.
    js(w, R"(document.activeElement.dispatchEvent(new KeyboardEvent("keydown", {key: "End", bubbles: true}));)");
    EXPECT_TRUE(page_until(w, R"(document.querySelector(".settings-page h1").textContent === "Zarvo pets")"));
    EXPECT_EQ(js(w, R"(return [...document.querySelectorAll(".settings-page .btn")].map((b) => b.textContent);)"),
              Json::parse(R"(["Open","Rescan","Show 1 hidden Zarvo pet"])"));

    // The Tabs page: a move button reorders the tab bar and keeps the focus on the moved row.
    ASSERT_EQ(js(w, open_page("Tabs")), "ok");
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".settings-page h1").textContent === "Tabs")"));
    js(w, R"(document.querySelector("[aria-label='Move Pets down']").click();)");
    // An empty tab_order stands for the default order, so the first move is what makes the list
    // non-empty.
    ASSERT_TRUE(spin_until([&] {
      auto s = settings_on_disk();
      return s && !s->tab_order.empty();
    }));
    // Pets starts in first place; one step down swaps it with Gallery. The full list is stored,
    // not just the moved tab.
    EXPECT_EQ(settings_on_disk()->tab_order, (std::vector<std::string>{"gallery", "pets", "today", "habits", "time",
                                                                       "notes", "stats", "quest", "system"}));
    EXPECT_TRUE(page_until(w, R"(document.querySelector("[role=tab]").textContent === "Gallery")"));
    // The row has changed places by now, yet the same button must still hold the focus so that it
    // can be pressed again.
    EXPECT_EQ(js(w, R"(return document.activeElement.getAttribute("aria-label");)"), "Move Pets down");
    // The switch is on at first, so this click hides the tab. The file lists the tab's id,
    // "notes", not its label.
    js(w, R"(document.querySelector("[aria-label='Show Notes in the tab bar']").click();)");
    ASSERT_TRUE(spin_until([&] {
      auto s = settings_on_disk();
      return s && s->hidden_tabs == std::vector<std::string>{"notes"};
    }));
    EXPECT_TRUE(
        page_until(w, R"(![...document.querySelectorAll("[role=tab]")].some((t) => t.textContent === "Notes"))"));
    js(w,
       R"([...document.querySelectorAll(".settings-page .btn")].find((b) => b.textContent === "Reset to Default").click();)");
    // One press must clear both the order and the hidden tabs. The drags below count their places
    // from this default order.
    ASSERT_TRUE(spin_until([&] {
      auto s = settings_on_disk();
      return s && s->tab_order.empty() && s->hidden_tabs.empty();
    }));

    // Dragging a row by 2.6 rows moves it three places; Escape puts a dragged row back.
    const std::string drag = R"(const tick = () => new Promise((r) => setTimeout(r, 30));
      const drag = async (label, rows, end) => {
        const row = [...document.querySelectorAll(".tab-row")].find((r) => r.querySelector(".tab-name").textContent === label);
        const pitch = row.nextElementSibling.offsetTop - row.offsetTop;
        const at = (y) => ({bubbles: true, pointerId: 1, button: 0, clientX: 10, clientY: y});
        const y = row.getBoundingClientRect().top + 10;
        row.dispatchEvent(new PointerEvent("pointerdown", at(y)));
        await tick();
        row.dispatchEvent(new PointerEvent("pointermove", at(y + rows * pitch)));
        await tick();
        end(row, at(y + rows * pitch));
        await tick();
      };)";
    // The helper takes the row height from the next row's offset, so the dragged row must not be
    // the last one. Its 30 ms pauses let the page handle one event before the next, and the final
    // one passes before js returns. Here Pets is 1.4 rows down when Escape is pressed.
    js(w,
       drag + R"(await drag("Pets", 1.4, () => window.dispatchEvent(new KeyboardEvent("keydown", {key: "Escape"})));)");
    // The null says that no list is marked as dragging any more. A row left shifted would add its
    // transform to the array after it.
    EXPECT_EQ(
        js(w, R"(return [document.querySelector(".tab-rows.dragging"), ...[...document.querySelectorAll(".tab-row")]
                              .map((r) => r.style.transform).filter(Boolean)];)"),
        Json::parse("[null]"));
    js(w, drag + R"(await drag("Pets", 2.6, (row, at) => row.dispatchEvent(new PointerEvent("pointerup", at)));)");
    // tab_order was empty before this drag, and the drag ended by Escape must not have stored
    // anything, so the first non-empty list is the result of the drop.
    ASSERT_TRUE(spin_until([&] {
      auto s = settings_on_disk();
      return s && !s->tab_order.empty();
    }));
    // 2.6 rows rounds to 3, so Pets goes from place 0 to place 3, behind Gallery, Today and
    // Habits.
    EXPECT_EQ(settings_on_disk()->tab_order, (std::vector<std::string>{"gallery", "today", "habits", "pets", "time",
                                                                       "notes", "stats", "quest", "system"}));
    js(w,
       R"([...document.querySelectorAll(".settings-page .btn")].find((b) => b.textContent === "Reset to Default").click();)");
    ASSERT_TRUE(spin_until([&] {
      auto s = settings_on_disk();
      return s && s->tab_order.empty() && s->hidden_tabs.empty();
    }));

    // A shortcut that could not be taken shows its reason under its toggle.
    ASSERT_EQ(js(w, open_page("Shortcuts")), "ok");
    // The run state is made up and sent straight to the page, so no shortcut has to fail for real.
    // The page puts its own sentence in front of the hotkeyError text. The wait below also covers
    // the opening of the page.
    app.emit_to("manager", "run-state-changed",
                R"({"paused":false,"hidden":false,"hotkeyError":"Global shortcuts don't work under Wayland.",
                    "captureHotkeyError":null,"saver":false,"away":false,"inCall":false,"dndUntil":0})");
    EXPECT_TRUE(page_until(w, R"(document.querySelector(".error-line")?.textContent ===
                                  "Tumbleden couldn't take this shortcut. Global shortcuts don't work under Wayland.")"));

    // Every change came back as the record the program stored.
    EXPECT_EQ(change_text(w, ".at(-1)"), serialize_settings(*settings_on_disk()));
  };
  testing::run_real_manager(home, prepare, drive);
}

// Every page opens at its top, and a keyboard user never loses sight of the focus: not after the
// arrows in a radio group, nor after Reset to Default disables itself.
TEST(SettingsTab, PagesOpenAtTheTopAndTheFocusStaysInSight) {
  testing::TempHome home;
  testing::run_real_manager(home, on_settings_tab, [&](shell::App&, shell::Window& w, AppState& state) {
    const std::string heading = R"(document.querySelector(".settings-page h1")?.textContent)";
    const std::string scrolled = R"(document.querySelector(".settings-page").scrollTop)";
    // The focused control's label, and whether its focus ring shows.
    const std::string focus =
        R"([document.activeElement.getAttribute("aria-label") ?? document.activeElement.closest("label")?.textContent.trim(),
                                  getComputedStyle(document.activeElement).outlineStyle === "solid"])";
    ASSERT_TRUE(page_until(w, heading + R"( === "General")"));

    ASSERT_EQ(js(w, open_page("Pets")), "ok");
    ASSERT_TRUE(page_until(w, heading + R"( === "Pets")"));
    // scrollHeight is more than the largest offset there can be, and the browser clamps it, so
    // this scrolls to the very bottom.
    js(w, R"(const p = document.querySelector(".settings-page"); p.scrollTop = p.scrollHeight;)");
    ASSERT_GT(js(w, "return " + scrolled + ";").get<int>(), 0) << "the page must be long enough to scroll";
    ASSERT_EQ(js(w, open_page("General")), "ok");
    ASSERT_TRUE(page_until(w, heading + R"( === "General")"));
    EXPECT_EQ(js(w, "return " + scrolled + ";"), 0);
    // If General fitted without scrolling, its scrollTop would be 0 whatever the page did, and the
    // check above would prove nothing.
    EXPECT_EQ(js(w, R"(const p = document.querySelector(".settings-page"); return p.scrollHeight > p.clientHeight;)"),
              true)
        << "a page that could keep the scroll position";

    // The arrows move the choice, and the focus ring goes with it.
    js(w, R"([...document.querySelectorAll(".settings-page input[type=radio]")][0].focus();)");
    // Pressed as a key rather than dispatched from script: a script-made KeyboardEvent does not
    // make the browser move the choice in a radio group.
    ASSERT_TRUE(testing::press_keys(w, "Right"));
    ASSERT_TRUE(spin_until([&] { return settings_on_disk(state) && settings_on_disk(state)->theme == Theme::Light; }));
    EXPECT_TRUE(page_until(w, R"(document.documentElement.dataset.theme === "light")"));
    // The option that stores Theme::Light carries the label "Default" on the page.
    EXPECT_EQ(js(w, "return " + focus + ";"), Json::parse(R"(["Default", true])"));
    ASSERT_TRUE(testing::press_keys(w, "Left"));
    ASSERT_TRUE(spin_until([&] { return settings_on_disk(state)->theme == Theme::System; }));
    EXPECT_EQ(js(w, "return " + focus + ";"), Json::parse(R"(["Match system", true])"));

    // Reset to Default goes grey once it has done its work; the focus moves to the list of tabs.
    ASSERT_EQ(js(w, open_page("Tabs")), "ok");
    ASSERT_TRUE(page_until(w, heading + R"( === "Tabs")"));
    // Hiding a tab gives Reset to Default something to undo. While it is grey it could take
    // neither the focus nor the key press.
    js(w, R"(document.querySelector("[aria-label='Show Notes in the tab bar']").click();)");
    ASSERT_TRUE(spin_until([&] { return settings_on_disk(state)->hidden_tabs.size() == 1; }));
    js(w,
       R"([...document.querySelectorAll(".settings-page .btn")].find((b) => b.textContent === "Reset to Default").focus();)");
    // Space presses the focused button as a keyboard user would, so the button holds the focus at
    // the moment it goes grey.
    ASSERT_TRUE(testing::press_keys(w, "space"));
    ASSERT_TRUE(spin_until([&] { return settings_on_disk(state)->hidden_tabs.empty(); }));
    EXPECT_TRUE(page_until(w, R"(document.activeElement.closest(".tab-rows") !== null)"));
    // With the default order back, Pets is the first row, and its switch is where the focus lands,
    // ring included.
    EXPECT_EQ(js(w, "return " + focus + ";"), Json::parse(R"(["Show Pets in the tab bar", true])"));
  });
}

}  // namespace
}  // namespace tumbleden
