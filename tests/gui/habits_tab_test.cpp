// The Habits tab of the real manager page against a backend that answers from a fixture view: the
// view's habits show, a check-in through the check button reaches the backend and its answer updates
// the row and the Today line, and the editor keeps the backend's refusal under the form.
//
// With TUMBLEDEN_SCREENSHOTS set to a folder, it saves the boards and the editor with its refusal, in
// both themes at the window's first and smallest size.
#include <gtk/gtk.h>

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gui/page_backend.hpp"

namespace tumbleden {
namespace {

using json::Json;
using testing::Backend;
using testing::js;
using testing::page_until;
using testing::spin_until;

Json settings(const char* theme) {
  Json s = Json::parse(R"({"motion": "reduced", "tabOrder": [], "hiddenTabs": [],
    "habits": {"sound": false, "cheer": true, "tray": true}})");
  s["theme"] = theme;
  return s;
}

Json snapshot() {
  Json s = Json::parse(R"({"pets": [], "instances": [], "zarvoDir": null, "version": "0.7.1", "tab": "habits",
    "care": {}, "locale": {"tag": "en-US", "metric": true, "fahrenheit": false, "firstWeekday": 1}, "notices": [],
    "run": {}, "update": {"state": "idle"}, "news": null, "updatesFrom": null, "hasNotch": false})");
  s["settings"] = settings("light");
  return s;
}

// Every mark on the board, a counted habit, a weekly one, and a name that is markup.
Json view(bool water_done) {
  std::string cells;
  for (int i = 0; i < 370; ++i) cells += "DDPMRON"[i % 7];
  cells += water_done ? "D" : "O";
  Json counts = Json::array();
  for (char c : cells) counts.push_back(c == 'D' ? 1 : 0);
  Json water = {{"id", 1},           {"name", "Water"},     {"icon", "drop"},         {"colour", "#5fcde4"},
                {"unit", ""},        {"reminder", nullptr}, {"created", "2024-06-15"}, {"archived", nullptr},
                {"schedule", {{"kind", "daily"}}},          {"target", 1},             {"from", "2024-06-15"},
                {"cells", cells},    {"counts", counts},    {"weeks", ""},             {"streak", water_done ? 1 : 0},
                {"best", 4},         {"todayCount", water_done ? 1 : 0},              {"todayDone", water_done},
                {"weekDone", 0},     {"weekNeed", 0},       {"rate", 57},              {"total", 160}};
  Json glasses = water;
  glasses["id"] = 2;
  glasses["name"] = "<b>Glasses</b>";
  glasses["icon"] = "no-such-icon";
  glasses["colour"] = "not a colour";
  glasses["unit"] = "glasses";
  glasses["target"] = 8;
  glasses["todayCount"] = 0;
  glasses["todayDone"] = false;
  glasses["cells"] = std::string(20, 'P') + "O";
  glasses["counts"] = Json::array();
  for (int i = 0; i < 21; ++i) glasses["counts"].push_back(i == 20 ? 0 : 3);
  glasses["from"] = "2025-05-31";
  Json run = water;
  run["id"] = 3;
  run["name"] = "Run";
  run["icon"] = "check";
  run["schedule"] = {{"kind", "weekly"}, {"times", 3}};
  run["weekDone"] = 1;
  run["weekNeed"] = 3;
  run["cells"] = cells.substr(0, cells.size() - 1) + "N";  // not due today
  return Json{{"today", "2025-06-20"},
              {"weekStart", 0},
              {"habits", Json::array({water, glasses, run})},
              {"portrait", nullptr},
              {"shelf", Json::array()}};
}

const char* kHelpers = R"(
  window.H = {
    row: (id) => document.querySelector(`.habit-row[data-id="${id}"]`),
    button: (text, root = document) => [...root.querySelectorAll("button")].find((b) =>
      b.textContent.trim() === text),
  };)";

TEST(HabitsTab, ShowsTheViewChecksInAndKeepsARefusal) {
  Backend backend;
  backend.snapshot = snapshot();
  backend.answers["habits_view"] = view(false);
  backend.answers["habit_action"] = view(true);
  backend.refusals["habits_save"] = "You already have a habit called Water.";
  testing::run_page(backend, [&](shell::App& app, shell::Window& w) {
    ASSERT_TRUE(testing::page_loaded(w));
    ASSERT_TRUE(page_until(w, R"(document.querySelectorAll(".habit-row").length === 3)"));
    js(w, kHelpers);
    // Names are text; each row shows its check button and its facts; the boards are drawn.
    EXPECT_EQ(js(w, R"(return [...document.querySelectorAll(".habit-row .habit-name")].map((n) => n.textContent);)"),
              (Json{"Water", "<b>Glasses</b>", "Run"}));
    EXPECT_EQ(js(w, R"(return document.querySelector(".habits b") === null;)"), true);
    EXPECT_EQ(js(w, R"(return [1, 2].map((id) => H.row(id).querySelector(".habit-check").textContent);)"),
              (Json{"Check in", "0/8"}));
    EXPECT_TRUE(page_until(w, R"(document.querySelector(".habits-today")?.textContent === "Today: 0 of 2 done")"));
    EXPECT_EQ(js(w, R"(return [...document.querySelectorAll(".habit-board")].every((c) => c.width > 100 &&
        c.getBoundingClientRect().right <= document.querySelector(".habits-list").getBoundingClientRect().right + 1);)"),
              true);
    testing::shoot_themes_and_sizes(app, w, "habits-boards", settings);

    // The check button sends today's quick count; the answer turns the row and the Today line.
    js(w, R"(H.row(1).querySelector(".habit-check").click())");
    ASSERT_TRUE(spin_until([&] { return backend.count("habit_action") == 1; }, testing::kPageWait));
    EXPECT_EQ(backend.last("habit_action")->args["action"],
              (Json{{"type", "set"}, {"id", 1}, {"day", "2025-06-20"}, {"count", 1}}));
    EXPECT_TRUE(page_until(w, R"(H.row(1).querySelector(".habit-check").textContent === "Done")"));
    EXPECT_TRUE(page_until(w, R"(document.querySelector(".habits-today").textContent === "Today: 1 of 2 done")"));

    // The editor sends its draft; the refusal shows under the form and the editor stays open.
    js(w, R"(H.button("New habit").click())");
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".habit-editor [aria-label=Name]") !== null)"));
    js(w, R"(const el = document.querySelector(".habit-editor [aria-label=Name]");
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, "Water");
        el.dispatchEvent(new Event("input", {bubbles: true}));)");
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".habit-editor [aria-label=Name]").value === "Water")"));
    js(w, R"(H.button("Add habit").click())");
    ASSERT_TRUE(spin_until([&] { return backend.count("habits_save") == 1; }, testing::kPageWait));
    const Json& draft = backend.last("habits_save")->args["draft"];
    EXPECT_EQ(draft["name"], "Water");
    EXPECT_EQ(draft["icon"], "check");
    EXPECT_TRUE(page_until(
        w, R"(document.querySelector(".habit-error")?.textContent === "You already have a habit called Water.")"));
    EXPECT_EQ(js(w, R"(return document.querySelector(".habit-editor [aria-label=Name]")?.value;)"), "Water");
    testing::shoot_themes_and_sizes(app, w, "habits-editor", settings);
  });
}

}  // namespace
}  // namespace tumbleden
