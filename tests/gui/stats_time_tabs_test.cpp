// The Stats and Time tabs of the real manager page: against a backend with canned records and
// settings, then the real program with a history in its book.
//
// With TUMBLEDEN_SCREENSHOTS set to a folder, it saves both tabs in both themes, at the window's
// first size and at its smallest.
#include <cstdlib>
#include <ctime>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "buddy/book.hpp"
#include "gui/page_backend.hpp"
#include "gui/real_manager.hpp"
#include "support/pet_sheets.hpp"

namespace tumbleden {
namespace {

using json::Json;
using testing::Backend;
using testing::emit;
using testing::js;
using testing::page_until;
using testing::spin_until;

Json settings(const char* theme, const Json& title = nullptr) {
  Json s = Json::parse(fmt::format(R"({{"theme": "{}", "motion": "reduced", "tabOrder": [], "hiddenTabs": [],
      "water": {{"unit": "liters", "goalMl": 2000, "glassMl": 250}},
      "time": {{"weekStart": "monday", "trayRows": true, "glance": true, "title": null,
                "pet": {{"kind": "auto"}}}}}})",
                                   theme));
  s["time"]["title"] = title;
  return s;
}

// The tab named here is the one the page opens on, which is why the tests that use this don't
// click to it first. The pet's name holds markup and its sheet does not load, for the checks that
// a name stays text and that a missing sheet leaves only the name.
Json snapshot(const char* tab) {
  Json s = Json::parse(R"({"instances": [], "zarvoDir": null, "version": "0.7.1",
    "care": {}, "locale": {"tag": "en-GB", "metric": true, "fahrenheit": false, "firstWeekday": 0}, "notices": [],
    "run": {}, "update": {"state": "idle"}, "news": null, "updatesFrom": null, "hasNotch": false})");
  s["tab"] = tab;
  s["settings"] = settings("light");
  s["pets"] =
      Json::parse(R"([{"key": "l_tess", "displayName": "<b>Tess</b>", "sheetUrl": "tumbleden://localhost/sheet/none",
      "thumbUrl": "", "layout": {"kind": "zarvo"}, "rows": [{"frames": 4}]}])");
  return s;
}

// Every record has 1500 ml against a goal of 2000, so the goal is never met, and evening is null,
// so only the morning routine counts. A round is 25 minutes: 2 rounds give 50. tasks_done is
// passed apart from tasks, since a day may count more tasks than it has details for.
Json record(const std::string& day, int rounds, int tasks_done, const Json& tasks = Json::array()) {
  return {{"day", day},         {"focusRounds", rounds}, {"focusMinutes", rounds * 25},
          {"waterMl", 1500},    {"waterGoalMl", 2000},   {"morning", true},
          {"evening", nullptr}, {"remindersDone", 1},    {"tasksDone", tasks_done},
          {"tasks", tasks}};
}

void shoot_both(shell::App& app, shell::Window& w, const std::string& what) {
  testing::shoot_themes_and_sizes(app, w, what, [](const char* theme) { return settings(theme); });
}

// Squeezes each tile's lines into one and joins the tiles with bars, so that one string compare
// checks both texts and order. It is an expression, not a statement: the caller puts return in
// front.
const char* kTiles =
    R"([...document.querySelectorAll(".stats-tile")].map((t) => t.innerText.replace(/\s+/g, " ").trim()).join("|"))";

TEST(StatsTab, WindowChartsTableAndForgetting) {
  Backend backend;
  backend.snapshot = snapshot("stats");
  Json records = Json::array();
  records.push_back(record("2026-06-05", 1, 0));
  records.push_back(record("2026-06-06", 1, 0));
  // 06-07 is missing.
  records.push_back(record("2026-06-08", 2, 0));
  records.push_back(record("2026-06-09", 1, 0));
  records.push_back(record("2026-06-10", 1, 0));
  // Three tasks done but details for one, so the list must fill up with two rows that have none.
  // The text would set window.pwned if it were ever taken as HTML.
  records.push_back(
      record("2026-06-11", 1, 3, Json::parse(R"([{"id": 9, "text": "<img src=x onerror=window.pwned=1>write report",
                                            "focusSecs": 1500, "focusRounds": 1, "doneAt": 0}])")));
  records.push_back(record("2026-06-12", 0, 0));
  backend.answers["buddy_stats"] = records;
  backend.answers["buddy_action"] = Json::object();
  testing::run_page(backend, [&](shell::App& app, shell::Window& w) {
    ASSERT_TRUE(testing::page_loaded(w));
    ASSERT_TRUE(page_until(w, R"(document.querySelectorAll(".stats-tile").length === 6)"));
    // Seven days back from 12 June start at the 6th, so the 5th drops out: 1 + 2 + 1 + 1 + 1 + 0 =
    // 6 rounds, 150 minutes. The streak runs from the 8th to the 11th: the missing 7th breaks it,
    // but the 12th, with no round, does not. Water is averaged over the six days with a record,
    // 9000 / 6 = 1500 ml, while the goal is counted over all seven.
    EXPECT_EQ(js(w, std::string("return ") + kTiles + ";"),
              "Focus time 2h 30m 6 rounds|Focus streak 4 days Best 4 days|Water a day 1.5 L Goal met on 0 of 7 days|"
              "Routines 6 of 6 finished|Reminders 6 done|Tasks done 3 checked off");
    // Seven bars a chart, the missing day's tip saying so.
    EXPECT_EQ(js(w, R"(return document.querySelectorAll(".stats-chart-focus .stats-bar").length;)"), 7);
    EXPECT_EQ(js(w, R"(return document.querySelector('.stats-chart-water .stats-bar[data-day="2026-06-07"] title')
        .textContent.split("\n").slice(1).join(" ");)"),
              "No record Tumbleden wasn't open");

    // The task's own text stays text.
    EXPECT_EQ(
        js(w, R"(return [...document.querySelectorAll(".stats-task-text")].map((t) => t.textContent).join("|");)"),
        "<img src=x onerror=window.pwned=1>write report|A task (no details kept)|A task (no details kept)");
    EXPECT_EQ(js(w, R"(return document.querySelector(".stats img") === null && !window.pwned;)"), true);

    // 30 days and the table: newest first, the missing day spanning its row.
    js(w, R"([...document.querySelectorAll(".seg")].find((b) => b.textContent === "30 days").click();)");
    ASSERT_TRUE(page_until(w, R"(document.querySelectorAll(".stats-chart-focus .stats-bar").length === 30)"));
    EXPECT_TRUE(page_until(w, R"(document.querySelector(".stats-tile-water .stats-tile-detail").textContent ===
        "Goal met on 0 of 30 days")"));
    js(w, R"([...document.querySelectorAll(".seg")].find((b) => b.textContent === "Table").click();)");
    ASSERT_TRUE(page_until(w, R"(document.querySelectorAll(".stats-table tbody tr").length === 30)"));
    // Row 1 is the 12th, so row 6 is the missing 7th.
    EXPECT_EQ(js(w, R"(return document.querySelector(".stats-table tbody tr:nth-child(6) td").colSpan;)"), 7);
    EXPECT_EQ(js(w, R"(return document.querySelector(".stats-table tbody tr:nth-child(6) td").textContent;)"),
              "Tumbleden wasn't open");
    shoot_both(app, w, "stats-table");
    js(w, R"([...document.querySelectorAll(".seg")].find((b) => b.textContent === "Charts").click();)");
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".stats-charts"))"));
    shoot_both(app, w, "stats-charts");

    // A row without details: the dialog, then forgetTask with id null.
    js(w, R"(document.querySelectorAll(".stats-task .icon-btn")[1].click();)");
    // The button clicked has index 1, counted from 0, so it belongs to the second row, the first
    // of the two without details.
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".dialog-title")?.textContent === "Delete from Stats?")"));
    // The day as the page's locale writes it.
    EXPECT_EQ(js(w, R"(return document.querySelector(".dialog-body").textContent.replace(
        new Intl.DateTimeFormat("en-GB", {weekday: "short", day: "numeric", month: "short"})
            .format(new Date(2026, 5, 11, 12)), "DAY");)"),
              "This task will no longer count as done on DAY. This can\u2019t be undone.");
    // Taken before the click on Delete, so the wait further down can tell a reload that follows
    // the action from the earlier calls.
    const std::size_t asked = backend.count("buddy_stats");
    js(w, R"([...document.querySelectorAll(".dialog-actions .btn")].find((b) => b.textContent === "Delete").click();)");
    ASSERT_TRUE(spin_until([&] { return backend.count("buddy_action") == 1; }, testing::kPageWait));
    // A row without details has no id to send, so only the day says which count the task comes
    // off.
    EXPECT_EQ(backend.last("buddy_action")->args["action"],
              Json::parse(R"({"type": "forgetTask", "day": "2026-06-11", "id": null})"));
    EXPECT_TRUE(page_until(w, R"(document.querySelector(".dialog") === null)"));

    // Each buddy-changed asks again.
    ASSERT_TRUE(spin_until([&] { return backend.count("buddy_stats") > asked; }, testing::kPageWait));
    // Counted afresh only after the reload from the deletion has arrived; otherwise that one could
    // be mistaken for the answer to the event.
    const std::size_t before = backend.count("buddy_stats");
    emit(app, "buddy-changed", Json::object());
    EXPECT_TRUE(spin_until([&] { return backend.count("buddy_stats") == before + 1; }, testing::kPageWait));

    // With no record: the empty text and a way to Today.
    backend.answers["buddy_stats"] = Json::array();
    // The new answer has to be in place first, as the page asks for it when the event arrives.
    emit(app, "buddy-changed", Json::object());
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".empty-text")?.textContent ===
        "Your stats start with your first focus round, glass of water, task or routine.")"));
    js(w, R"([...document.querySelectorAll(".btn")].find((b) => b.textContent === "Go to Today").click();)");
    EXPECT_TRUE(page_until(w, R"(document.getElementById("tab-today")?.getAttribute("aria-selected") === "true")"));
  });
}

TEST(TimeTab, LinesBarsPetAndTitle) {
  Backend backend;
  backend.snapshot = snapshot("time");
  testing::run_page(backend, [&](shell::App& app, shell::Window& w) {
    ASSERT_TRUE(testing::page_loaded(w));
    ASSERT_TRUE(page_until(w, R"(document.querySelectorAll(".time-line").length === 5)"));
    const std::string texts =
        js(w, R"(return [...document.querySelectorAll(".time-text")].map((t) => t.textContent).join("|");)");
    // Day opens the joined string, so it has no bar before it; for the others the bar proves that
    // the name starts its line.
    for (const char* name : {"Day ", "|Week ", "|Month ", "|Quarter ", "|Year "})
      EXPECT_NE(texts.find(name), std::string::npos) << texts;
    EXPECT_EQ(js(w, R"(return document.querySelectorAll(".time-bar .time-fill").length;)"), 5);
    // The pet's name is text; its sheet does not load here, so only the name shows.
    EXPECT_TRUE(page_until(w, R"(document.querySelector(".time-pet figcaption")?.textContent === "<b>Tess</b>")"));
    EXPECT_EQ(js(w, R"(return document.querySelector(".time-pet canvas") === null;)"), true);

    // A click puts the span beside the tray icon; a second click takes it away.
    js(w, R"(document.querySelectorAll(".time-line")[1].click();)");
    ASSERT_TRUE(spin_until([&] { return backend.count("update_settings") == 1; }, testing::kPageWait));
    EXPECT_EQ(backend.last("update_settings")->args["settings"]["time"]["title"], "week");
    EXPECT_TRUE(page_until(w, R"(document.querySelectorAll(".time-line")[1].getAttribute("aria-pressed") === "true")"));
    js(w, R"(document.querySelectorAll(".time-line")[1].click();)");
    ASSERT_TRUE(spin_until([&] { return backend.count("update_settings") == 2; }, testing::kPageWait));
    EXPECT_TRUE(backend.last("update_settings")->args["settings"]["time"]["title"].is_null());

    // The settings dialog speaks the Settings tab's words.
    js(w, R"(document.querySelector(".time-settings").click();)");
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".dialog")?.innerText.includes("Weeks start on"))"));
    js(w, R"(document.querySelector(".dialog .icon-btn").click();)");
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".dialog") === null)"));
    shoot_both(app, w, "time");
  });
}

// Always in UTC, whatever the local zone is. tm_year counts from 1900 and tm_mon from 0, so 126, 5
// and 12 give 2026-06-12.
std::string day_key(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

TEST(StatsTimeTabs, TheRealProgram) {
  // The manager runs in this same process, so its zone is set here, before any time is read.
  // day_key() works in UTC, and the book's days must agree with it.
  setenv("TZ", "UTC", 1);
  tzset();
  testing::TempHome home;
  // Stepping back four hours gives the day the book is still in: at 02:30 on 12 June it gives
  // 22:30 on the 11th, so the key is 2026-06-11 and not the calendar's date.
  const std::time_t now = std::time(nullptr) - 4 * 3600;  // the book's day starts at 04:00
  auto prepare = [&](shell::App&, AppState& state) {
    // Points the library into the temporary home, where the fox is written below.
    state.library.lock()->pets_dir = home.data_dir() / "pets";
    auto book = state.buddy.lock();
    book->day = day_key(now);
    // Oldest first. Leaving out 5 splits the seven days into 7 and 6, then 4 to 1, and that second
    // run of four is the "Best 4" awaited below.
    for (int back = 7; back >= 1; --back) {
      if (back == 5) continue;  // a day Tumbleden wasn't open
      buddy::DayRecord r;
      r.day = day_key(now - back * 86400);
      r.focus_rounds = 1;
      r.water_goal_ml = 2000;
      if (back == 1) {
        r.tasks_done = 3;
        buddy::Todo t;
        t.id = 1;
        t.text = "write report";
        t.done = true;
        r.tasks.push_back(t);
      }
      book->history.push_back(r);
    }
  };
  testing::write_pet(home.data_dir() / "pets" / "fox",
                     R"({"id": "fox", "displayName": "Fox", "spriteVersionNumber": 2})", "spritesheet.webp",
                     testing::png(testing::zarvo_sheet(2)));
  testing::run_real_manager(
      home, prepare, [&](shell::App&, shell::Window& w, AppState&) {
        js(w, R"(document.getElementById("tab-stats").click();)");
        ASSERT_TRUE(page_until(w, R"(document.querySelector(".stats-tile-streak")?.innerText.includes("Best 4"))"))
            << js(w, R"(return document.querySelector(".stats, .empty")?.innerText ?? "";)");
        EXPECT_EQ(
            js(w, R"(return [...document.querySelectorAll(".stats-task-text")].map((t) => t.textContent).join("|");)"),
            "write report|A task (no details kept)|A task (no details kept)");

        // The pets folder is read when the window gains the focus; here it is asked for.
        js(w, R"(window.dispatchEvent(new FocusEvent("focus"));)");
        js(w, R"(document.getElementById("tab-time").click();)");
        ASSERT_TRUE(page_until(w, R"(document.querySelectorAll(".time-line").length === 5)"));
        const char* weekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
        // The clock as it is, not shifted by four hours like now: the week line must end with the
        // calendar's weekday, not with that of the book's day.
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        gmtime_r(&t, &tm);
        EXPECT_TRUE(
            page_until(w, fmt::format(R"(document.querySelectorAll(".time-text")[1].textContent.endsWith("· {}"))",
                                      weekdays[tm.tm_wday])));

        // The library's pet, drawn from its sheet over the program's scheme: the idle pose's body is
        // in the first cell, on a canvas that can still be read.
        EXPECT_TRUE(page_until(w, R"((() => {
        const c = document.querySelector(".time-pet canvas");
        if (!c || document.querySelector(".time-pet figcaption").textContent !== "Fox") return false;
        return c.getContext("2d").getImageData(90, 100, 1, 1).data[3] === 255;
    })())")) << js(w, R"(return document.querySelector(".time-head")?.innerHTML ?? "";)");
      });
}

}  // namespace
}  // namespace tumbleden
