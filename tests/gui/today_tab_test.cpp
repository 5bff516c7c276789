// The Today tab of the real manager page: its controls' actions, a refusal that keeps the typed text,
// the native menus, the settings dialogs and the view that "buddy-changed" brings, against a backend
// that answers every action with a fixture view; then the real program, whose focus lands in
// buddy.json.
//
// With TUMBLEDEN_SCREENSHOTS set to a folder, it saves the tab idle, focusing with two timers and the
// pace mark, on a break and with the notices, in both themes at the window's first and smallest size.
#include <gtk/gtk.h>

#include <cstdlib>
#include <ctime>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gui/page_backend.hpp"
#include "gui/real_manager.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {
namespace {

using json::Json;
using testing::Backend;
using testing::emit;
using testing::js;
using testing::page_until;
using testing::spin_until;

// Seconds since the epoch, the unit of endsAt, dueAt and at in the fixtures. Their times are
// offsets from now, so that what is left of a timer stays the same whenever the test runs.
long now_s() { return static_cast<long>(std::time(nullptr)); }

// Several checks rest on these values: workMin gives "25-minute rounds", and glassMl and bottleMl
// name the two drink buttons. For the water reminders, 540 to 1260 is 720 minutes and 2000 / 250
// is 8 glasses, so one comes every 90 minutes. everyMin at 0 leaves the pace to that sum.
Json settings(const char* theme) {
  Json s = Json::parse(R"({"motion": "reduced", "tabOrder": [], "hiddenTabs": [], "quietCalls": true,
    "focus": {"workMin": 25, "breakMin": 5, "longBreakMin": 15, "longEvery": 4},
    "breaks": {"enabled": true, "afterMin": 60}, "timers": {"sound": true},
    "water": {"enabled": true, "everyMin": 0, "goalMl": 2000, "glassMl": 250, "bottleMl": 500, "unit": "liters",
              "from": 540, "to": 1260},
    "morning": {"enabled": true, "time": 450, "steps": ["Stretch", "Water"]},
    "evening": {"enabled": false, "time": 1320, "steps": []}})");
  s["theme"] = theme;
  return s;
}

// Takes the light theme, which the check on the saved settings expects to find again. The first
// test opens no tab by itself, so it relies on "tab" being "today".
Json snapshot() {
  Json s = Json::parse(R"({"pets": [], "instances": [], "zarvoDir": null, "version": "0.7.1", "tab": "today",
    "care": {}, "locale": {"tag": "en-US", "metric": true, "fahrenheit": false, "firstWeekday": 1}, "notices": [],
    "run": {}, "update": {"state": "idle"}, "news": null, "updatesFrom": null, "hasNotch": false})");
  s["settings"] = settings("light");
  return s;
}

// A day with nothing started: no phase, no timers and empty lists. busy_view starts from this
// record and crowded_view from that one, so a field added here reaches all three. The morning
// steps carry the same labels as those in settings().
Json idle_view() {
  return Json::parse(R"({"focus": {"phase": null, "paused": false, "endsAt": null, "left": 0, "rounds": 0,
    "minutes": 0, "todo": null}, "timers": [], "stopwatch": {"elapsedMs": 0, "since": null, "laps": []},
    "atComputer": null, "todos": [], "water": {"ml": 0, "drinks": [], "next": null, "paceMl": null},
    "reminders": [], "morning": {"steps": [{"label": "Stretch", "done": false}, {"label": "Water", "done": false}],
    "finished": false, "due": false}, "evening": {"steps": [], "finished": false, "due": false},
    "waiting": 0, "missed": []})");
}

// A busy day: focus running on a task, two timers, tasks with credit and a long word, water behind
// its pace, a due reminder.
Json busy_view() {
  // The clock is read once, so all the offsets below are counted from the same second.
  long now = now_s();
  Json v = idle_view();
  // The round has 20 minutes left and is linked to the task with id 1. The 75 minutes are what the
  // Clock panel shows as "1h 15m focused".
  v["focus"] = {{"phase", "focus"}, {"paused", false}, {"endsAt", now + 1200}, {"left", 0}, {"rounds", 3},
                {"minutes", 75},    {"todo", 1}};
  // The second timer has no label, so the page has to name it by its length: 5400 s becomes "1 h
  // 30 min timer".
  v["timers"] = Json::array(
      {Json{{"id", 1}, {"label", "Tea"}, {"secs", 300}, {"endsAt", now + 150}, {"left", 0}, {"done", false}},
       Json{{"id", 2}, {"label", ""}, {"secs", 5400}, {"endsAt", now + 4000}, {"left", 0}, {"done", false}}});
  // The first task tests markup and the second a word with no place to break. The third is done,
  // so it must be absent from the "Working on" menu, which lists open tasks.
  v["todos"] = Json::array(
      {Json{{"id", 1}, {"text", "Write the <b>report</b>"}, {"done", false}, {"focusSecs", 3900}, {"focusRounds", 3}},
       Json{{"id", 2}, {"text", std::string(120, 'W')}, {"done", false}, {"focusSecs", 0}, {"focusRounds", 0}},
       Json{{"id", 3}, {"text", "Call the bank"}, {"done", true}, {"focusSecs", 0}, {"focusRounds", 0}}});
  // The two drinks add up to the 500 ml, and against a pace of 900 ml that makes "400 ml behind".
  // The id 8 comes last, which is what Undo has to remove.
  v["water"] = {{"ml", 500},
                {"drinks", Json::array({Json{{"id", 7}, {"at", now - 3600}, {"ml", 250}},
                                        Json{{"id", 8}, {"at", now - 600}, {"ml", 250}}})},
                {"next", now + 1800},
                {"paceMl", 900}};
  // One reminder is a minute overdue and the other two hours away. The page gives them different
  // buttons, "Done" and "Remove", though both send doneReminder.
  v["reminders"] = Json::array({Json{{"id", 4}, {"text", "<i>Stretch</i>"}, {"dueAt", now - 60}},
                                Json{{"id", 5}, {"text", "Dentist"}, {"dueAt", now + 7200}}});
  return v;
}

// Helpers the checks below use inside the page.
const char* kHelpers = R"(
  window.T = {
    button: (text, root = document.querySelector(".today")) =>
      [...root.querySelectorAll("button")].find((b) => b.textContent.trim() === text ||
                                                 b.getAttribute("aria-label") === text),
    type: (label, value) => {
      const el = document.querySelector(`[aria-label="${label}"]`);
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, value);
      el.dispatchEvent(new Event("input", {bubbles: true}));
    },
    value: (label) => document.querySelector(`[aria-label="${label}"]`).value,
    panel: (name) => document.querySelector(`.today-panel[aria-label="${name}"]`),
  };)";

// The action of the last buddy_action, as the page sent it.
Json last_action(const Backend& b) {
  // Null until the first action arrives, so a comparison made too early fails instead of following
  // a null pointer.
  const testing::Call* c = b.last("buddy_action");
  return c ? c->args["action"] : Json();
}

// The caller counts the actions before the click and this waits for the count to pass that number.
// Comparing the last action alone could be satisfied by an equal one sent earlier. A failure is
// recorded here, so callers may ignore the result unless the steps after it depend on it.
bool sent(Backend& b, std::size_t before, const std::string& click, const Json& expected, shell::Window& w) {
  js(w, click);
  bool ok = spin_until([&] { return b.count("buddy_action") > before; }, testing::kPageWait);
  EXPECT_TRUE(ok) << click;
  EXPECT_EQ(last_action(b), expected) << click;
  return ok && last_action(b) == expected;
}

// The settings function itself is handed over, not a record made by it, so it must keep taking
// just a theme name.
void shoot_both(shell::App& app, shell::Window& w, const std::string& what) {
  testing::shoot_themes_and_sizes(app, w, "today-" + what, settings);
}

// A day at the limits, with nulls where numbers belong and times far off either way.
Json crowded_view() {
  // Starting from the busy day keeps the fields that are not spoiled below valid, so the page has
  // real and broken values side by side.
  Json v = busy_view();
  // 120 characters without a break: a right-to-left override, 118 letters and a right-to-left
  // mark. The two invisible marks can turn the direction of text around them.
  std::string word = "\u202e" + std::string(118, 'x') + "\u200f";
  // The lists are emptied before they are filled, or the busy day's entries would stay in them and
  // the count of 50 tasks checked later would be wrong.
  v["todos"] = Json::array();
  v["reminders"] = Json::array();
  v["timers"] = Json::array();
  v["water"]["drinks"] = Json::array();
  // Every third task is done, beginning with id 0, which makes 17 of the 50. The reminders
  // alternate between a far past (even ids) and a far future (odd ids).
  for (int i = 0; i < 50; ++i) {
    v["todos"].push_back({{"id", i}, {"text", word}, {"done", i % 3 == 0}, {"focusSecs", nullptr}, {"focusRounds", i}});
    v["reminders"].push_back({{"id", i}, {"text", word}, {"dueAt", i % 2 ? 99999999999L : -99999999999L}});
  }
  // The odd timers have no end and the even ones ended long before the epoch. Only id 0 lacks its
  // length and only id 3 is done, so the gaps meet in different combinations.
  for (int i = 0; i < 10; ++i)
    v["timers"].push_back({{"id", i},
                           {"label", word},
                           {"secs", i ? Json(86400) : Json(nullptr)},
                           {"endsAt", i % 2 ? Json(nullptr) : Json(-1e12)},
                           {"left", nullptr},
                           {"done", i == 3}});
  Json laps = Json::array();
  for (int i = 0; i < 99; ++i) laps.push_back(i * 1000);
  // A start at second 1 makes the stopwatch look as if it had run since 1970, while the time
  // already counted is null.
  v["stopwatch"] = {{"elapsedMs", nullptr}, {"since", 1}, {"laps", laps}};
  for (int i = 0; i < 200; ++i) v["water"]["drinks"].push_back({{"id", i}, {"at", nullptr}, {"ml", 250}});
  v["water"]["ml"] = nullptr;
  // Read as seconds this is 1e18 ms, beyond the 8.64e15 ms that a JavaScript Date can hold.
  v["focus"]["endsAt"] = 1e15;
  v["focus"]["rounds"] = nullptr;
  return v;
}

// One page goes through the whole day, so the order matters: the idle checks come before the first
// action, and the crowded view comes last because it replaces the tasks and timers that the clicks
// rely on.
TEST(TodayTab, ControlsSendTheirActions) {
  Backend backend;
  backend.snapshot = snapshot();
  backend.answers["buddy_view"] = idle_view();
  // Whatever the page sends, the answer is this same busy day. Stop does not end the round and
  // Delete does not remove the task, so every case below finds the same buttons and the same ids.
  backend.answers["buddy_action"] = busy_view();
  testing::run_page(backend, [&](shell::App& app, shell::Window& w) {
    ASSERT_TRUE(testing::page_loaded(w));
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".today-status")?.textContent === "25-minute rounds")"));
    // The helpers live on the window object, so they last as long as this page is not loaded
    // again. The checks that use T must come after this line.
    js(w, kHelpers);
    EXPECT_TRUE(page_until(
        w,
        R"(T.panel("Tasks").innerText.includes("Nothing on the list. Add a task, or capture one with Ctrl+Alt+Shift+N."))"));
    EXPECT_TRUE(page_until(w, R"(T.panel("Reminders").innerText.includes("Nothing coming up."))"));
    EXPECT_TRUE(page_until(w, R"(T.panel("Clock").innerText.includes("No focus rounds yet today"))"));
    // Taken now because no later step brings the idle view back.
    shoot_both(app, w, "idle");

    // An answer replaces the view at once: the busy day shows.
    ASSERT_TRUE(sent(backend, backend.count("buddy_action"), R"(T.button("Start focus").click())",
                     Json{{"type", "focusStart"}}, w));
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".today-status")?.textContent === "Focusing")"));
    EXPECT_TRUE(page_until(w, R"(T.panel("Clock").innerText.includes("3 rounds today, 1h 15m focused"))"));
    EXPECT_TRUE(page_until(w, R"(T.panel("Water").innerText.includes("400 ml behind"))"));
    EXPECT_TRUE(page_until(w, R"(document.querySelector(".today-meter .pace") !== null)"));
    // Outside text stays text: no element from a task or reminder text.
    EXPECT_EQ(js(w, R"(return document.querySelector(".today b, .today i") === null &&
        T.panel("Reminders").innerText.includes("<i>Stretch</i>");)"),
              true);
    // The 120-character word keeps its buttons inside the panel.
    EXPECT_EQ(js(w, R"(const p = T.panel("Tasks").getBoundingClientRect();
        return [...T.panel("Tasks").querySelectorAll("li button")].every((b) => b.getBoundingClientRect().right <= p.right + 1);)"),
              true);

    // A click to run in the page and the whole action it must send. Extra or missing fields fail
    // too, since the two are compared as complete values.
    struct Case {
      const char* click;
      Json action;
    };
    // T.button takes the first match, which is why the task cases expect id 1. The two drink
    // buttons need the R"js( form, because their text holds a closing bracket followed by a quote,
    // which would end a plain raw string.
    const Case cases[] = {
        {R"(T.button("Pause").click())", Json{{"type", "focusPause"}}},
        {R"(T.button("Stop").click())", Json{{"type", "focusStop"}}},
        {R"(T.button("Focus on this", T.panel("Tasks")).click())", Json{{"type", "focusOn"}, {"id", 1}}},
        {R"(T.panel("Tasks").querySelector("input[type=checkbox]").click())",
         Json{{"type", "todoCheck"}, {"id", 1}, {"done", true}}},
        {R"(T.button("Delete", T.panel("Tasks")).click())", Json{{"type", "todoRemove"}, {"id", 1}}},
        {R"js(T.button("Glass (250 ml)").click())js", Json{{"type", "drink"}, {"ml", 250}}},
        {R"js(T.button("Bottle (500 ml)").click())js", Json{{"type", "drink"}, {"ml", 500}}},
        {R"(T.button("Done", T.panel("Reminders")).click())", Json{{"type", "doneReminder"}, {"id", 4}}},
        {R"(T.button("Remove", T.panel("Reminders")).click())", Json{{"type", "doneReminder"}, {"id", 5}}},
        {R"(T.panel("Routines").querySelector("input[type=checkbox]").click())",
         Json{{"type", "checkStep"}, {"routine", "morning"}, {"step", 0}, {"done", true}}},
    };
    // Bottle is the last drink in the list, and the message checked next names its 500 ml. Another
    // drink added after it would change that message.
    for (const Case& c : cases) sent(backend, backend.count("buddy_action"), c.click, c.action, w);

    // "Added …" with Undo, which removes the last drink of the answer.
    EXPECT_TRUE(page_until(w, R"(T.panel("Water").innerText.includes("Added 500 ml."))"));
    // The id comes from the answered view, whose last drink is 8, and not from the 500 ml just
    // sent.
    sent(backend, backend.count("buddy_action"), R"(T.button("Undo").click())",
         Json{{"type", "removeDrink"}, {"id", 8}}, w);

    // The timer pane: presets, typed lengths, and each timer's buttons.
    js(w, R"(T.button("Timer").click())");
    ASSERT_TRUE(page_until(w, R"(T.panel("Clock").innerText.includes("1 h 30 min timer"))"));
    // A preset sends an empty label, and "+1m" sends 60 seconds. The buttons that belong to a
    // timer are those of the first one, id 1.
    const Case timers[] = {
        {R"(T.button("5 min").click())", Json{{"type", "timerStart"}, {"secs", 300}, {"label", ""}}},
        {R"(T.panel("Clock").querySelector(".today-timer .btn").click())", Json{{"type", "timerPause"}, {"id", 1}}},
        {R"(T.button("+1m").click())", Json{{"type", "timerAdd"}, {"id", 1}, {"secs", 60}}},
        {R"(T.button("Cancel").click())", Json{{"type", "timerRemove"}, {"id", 1}}},
    };
    for (const Case& c : timers) sent(backend, backend.count("buddy_action"), c.click, c.action, w);
    js(w, R"(T.type("Timer length and name", "5 min tea"))");
    // Start is disabled until the page has made sense of the typed text, and a click on a disabled
    // button does nothing. The entry is then split into a length and a name: "5 min tea" gives 300
    // seconds and "Tea".
    ASSERT_TRUE(page_until(w, R"(!T.button("Start", T.panel("Clock")).disabled)"));
    sent(backend, backend.count("buddy_action"), R"(T.button("Start", T.panel("Clock")).click())",
         Json{{"type", "timerStart"}, {"secs", 300}, {"label", "Tea"}}, w);
    // An accepted entry empties its field. The refusal further down checks the opposite.
    EXPECT_TRUE(page_until(w, R"(T.value("Timer length and name") === "")"));
    shoot_both(app, w, "focus");

    // Typed entries: a task edited in place, another amount, a reminder in the default half hour.
    js(w, R"(const el = T.panel("Tasks").querySelector(".today-task-text"); el.focus();
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, "  Write it  ");
        el.dispatchEvent(new Event("input", {bubbles: true})); el.blur();)");
    // Leaving the field is what sends the edit, with the spaces at both ends cut off.
    ASSERT_TRUE(spin_until([&] { return last_action(backend)["type"] == "todoEdit"; }, testing::kPageWait));
    EXPECT_EQ(last_action(backend), (Json{{"type", "todoEdit"}, {"id", 1}, {"text", "Write it"}}));
    // The fixture's answer still has the old text, so the field must go back to it: the view
    // decides what is shown, not what was typed.
    EXPECT_TRUE(
        page_until(w, R"(T.panel("Tasks").querySelector(".today-task-text").value === "Write the <b>report</b>")"));
    js(w, R"(T.type("Other amount", "330 ml"))");
    ASSERT_TRUE(page_until(w, R"(!T.button("Add", T.panel("Water")).disabled)"));
    sent(backend, backend.count("buddy_action"), R"(T.button("Add", T.panel("Water")).click())",
         Json{{"type", "drink"}, {"ml", 330}}, w);
    EXPECT_TRUE(page_until(w, R"(T.value("Other amount") === "")"));
    js(w, R"(T.type("Reminder", "Stand up"))");
    ASSERT_TRUE(page_until(w, R"(!T.button("Add", T.panel("Reminders")).disabled)"));
    // Read before the click, so the page's own clock can only be level or later. The 2 seconds of
    // leeway below cover that delay around the 1800 s, or half an hour, that applies when no time
    // is typed.
    long asked = now_s();
    js(w, R"(T.button("Add", T.panel("Reminders")).click())");
    ASSERT_TRUE(spin_until([&] { return last_action(backend)["type"] == "addReminder"; }, testing::kPageWait));
    EXPECT_EQ(last_action(backend)["text"], "Stand up");
    EXPECT_NEAR(last_action(backend)["dueAt"].get<double>(), asked + 1800, 2);
    js(w, R"(T.button("Stopwatch").click())");
    // "Start" is matched against the whole trimmed text or label, so this cannot pick "Start
    // focus" by mistake. The button belongs to the pane in view, so Stopwatch has to be chosen
    // first.
    sent(backend, backend.count("buddy_action"), R"(T.button("Start", T.panel("Clock")).click())",
         Json{{"type", "stopwatchStart"}}, w);
    js(w, R"(T.button("Timer").click())");

    // A refusal shows its sentence and keeps the typed text.
    backend.refusals["buddy_action"] = "That list is <b>full</b>.";
    js(w, R"(T.type("New task", "Buy milk"))");
    js(w, R"(T.button("Add", T.panel("Tasks")).click())");
    EXPECT_TRUE(page_until(w, R"([...document.querySelectorAll(".toast")].some((t) =>
        t.textContent.includes("That list is <b>full</b>.")))"));
    // The typed text stays so that it can be sent again, while the action itself did go out, as
    // the next check shows.
    EXPECT_EQ(js(w, R"(return T.value("New task");)"), "Buy milk");
    EXPECT_EQ(last_action(backend), (Json{{"type", "todoAdd"}, {"text", "Buy milk"}}));
    backend.refusals.erase("buddy_action");

    // The task menu: the first open task cannot move up.
    js(w, R"(T.panel("Tasks").querySelector(".today-task").dispatchEvent(
        new MouseEvent("contextmenu", {bubbles: true, cancelable: true}));)");
    // The menu is a native one and not part of the page, so it is read and chosen through the test
    // helpers and not with a script.
    ASSERT_TRUE(spin_until([] { return !testing::open_menu_items().empty(); }, testing::kPageWait));
    EXPECT_EQ(testing::menu_labels(),
              (std::vector<std::string>{"Move to top (off)", "Move up (off)", "Move down", "-", "Delete"}));
    // The count is taken before the choice for the same reason as in sent. Moving the first task
    // down gives it index 1, counted from 0.
    std::size_t before = backend.count("buddy_action");
    ASSERT_TRUE(testing::choose("Move down"));
    ASSERT_TRUE(spin_until([&] { return backend.count("buddy_action") > before; }, testing::kPageWait));
    EXPECT_EQ(last_action(backend), (Json{{"type", "todoMove"}, {"id", 1}, {"index", 1}}));

    // "Working on" lists the open tasks.
    js(w, R"(T.button("Focus").click())");
    js(w, R"(document.querySelector(".today-menu").click())");
    ASSERT_TRUE(spin_until([] { return !testing::open_menu_items().empty(); }, testing::kPageWait));
    // The two open tasks appear in their order, with the markup as plain text, and the done "Call
    // the bank" is missing. The last entry removes the link, which is sent as a null id.
    EXPECT_EQ(testing::menu_labels(),
              (std::vector<std::string>{"Write the <b>report</b>", std::string(120, 'W'), "Nothing in particular"}));
    before = backend.count("buddy_action");
    ASSERT_TRUE(testing::choose("Nothing in particular"));
    ASSERT_TRUE(spin_until([&] { return backend.count("buddy_action") > before; }, testing::kPageWait));
    EXPECT_EQ(last_action(backend), (Json{{"type", "focusLink"}, {"id", nullptr}}));

    // A dialog sends the whole settings with its group changed.
    js(w, R"(T.button("Clock settings").click())");
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".dialog-title")?.textContent === "Clock settings")"));
    // The first select in the dialog holds the round length, moved here from 25 to 50. Save is
    // looked up in the dialog because T.button searches inside the tab unless told otherwise.
    js(w, R"(const s = document.querySelector(".today-dialog select");
        Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(s, "50");
        s.dispatchEvent(new Event("change", {bubbles: true}));
        T.button("Save", document.querySelector(".dialog")).click();)");
    ASSERT_TRUE(spin_until([&] { return backend.count("update_settings") > 0; }, testing::kPageWait));
    // This refers into the recorded call and is no copy, so it has to be read before more settings
    // are sent. The water dialog opened next is cancelled, not saved.
    const Json& saved = backend.last("update_settings")->args["settings"];
    EXPECT_EQ(saved["focus"]["workMin"], 50);
    EXPECT_EQ(saved["water"], settings("light")["water"]);
    EXPECT_EQ(saved["theme"], "light");

    // The water dialog explains reminders paced to the goal: 720 minutes over 8 glasses.
    js(w, R"(T.button("Water settings").click())");
    EXPECT_TRUE(page_until(w, R"(document.querySelector(".dialog")?.innerText.includes(
        "About every 90 minutes to reach your goal."))"));
    // The timers have a "Cancel" of their own, so the search is limited to the dialog. Its closing
    // is awaited before the view is replaced.
    js(w, R"(T.button("Cancel", document.querySelector(".dialog")).click())");
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".dialog") === null)"));

    // "buddy-changed" replaces the view: a break, with the notices.
    Json rest = busy_view();
    // The two entries in missed make the "2 things" of the notice. This view arrives as an event
    // with no action behind it, so it tests the path for changes that start outside the page.
    rest["focus"]["phase"] = "break";
    rest["missed"] = Json::array({1, 2});
    rest["waiting"] = 1;
    emit(app, "buddy-changed", rest);
    EXPECT_TRUE(page_until(w, R"(document.querySelector(".today-status")?.textContent === "On a break")"));
    EXPECT_TRUE(page_until(w, R"(document.querySelector(".today-notices")?.innerText.includes(
        "2 things came due while no pet was on screen"))"));
    // Being in a call matters here because quietCalls is on in the settings. The event is sent
    // just before the pictures, so they are taken with that state too.
    emit(app, "run-state-changed", Json{{"inCall", true}});
    shoot_both(app, w, "break");

    // A crowded day with junk in it still draws every panel, and the panels keep inside the window.
    emit(app, "buddy-changed", crowded_view());
    // Fifty tasks mean that the crowded view has been drawn, nulls included. The panes and widths
    // are worth checking only after that.
    ASSERT_TRUE(page_until(w, R"(T.panel("Tasks")?.querySelectorAll(".today-task").length === 50)"));
    for (const char* pane : {"Timer", "Stopwatch"}) {
      js(w, fmt::format(R"(T.button("{}").click())", pane));
      EXPECT_TRUE(page_until(w, R"(T.panel("Clock").querySelectorAll("li").length >= 10)")) << pane;
    }
    // The pixel of leeway allows for fractional widths in the layout.
    EXPECT_EQ(js(w, R"(return [...document.querySelectorAll(".today-panel")].every((p) =>
        p.getBoundingClientRect().right <= document.querySelector(".today").getBoundingClientRect().right + 1);)"),
              true);
  });
}

// No fixture answers here: the click goes through the real program, and the test ends at the file
// in its temporary home.
TEST(TodayTab, StartFocusWritesTheRunningPhase) {
  testing::TempHome home;
  testing::run_real_manager(home, nullptr, [&](shell::App& app, shell::Window& w, AppState&) {
    ASSERT_TRUE(testing::page_loaded(w));
    // The payload is JSON text, so the tab name keeps its own quotes inside the raw string.
    app.emit_to("manager", "open-tab", R"("today")");
    js(w, kHelpers);
    ASSERT_TRUE(page_until(w, R"(T.panel("Tasks")?.innerText.includes("Nothing on the list."))"));
    ASSERT_TRUE(page_until(w, R"(T.button("Start focus") !== undefined)"));
    js(w, R"(T.button("Start focus").click())");
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".today-status")?.textContent === "Focusing")"));
    // A 25-minute round may still read 25:00 or have dropped into 24 minutes by the time of the
    // check, so both are accepted.
    EXPECT_TRUE(page_until(w, R"(/^2[45]:[0-5]\d$/.test(document.querySelector(".today-big").textContent))"));
    ASSERT_TRUE(spin_until(
        [&] {
          // The file is read again on each try, since it may be written after the page has
          // changed. Both spacings of the key are accepted, so the check does not depend on how
          // the JSON is laid out.
          std::string file = testing::read_file(home.data_dir() / "buddy.json");
          return file.find(R"("phase": "focus")") != std::string::npos ||
                 file.find(R"("phase":"focus")") != std::string::npos;
        },
        testing::kPageWait));
  });
}

}  // namespace
}  // namespace tumbleden
