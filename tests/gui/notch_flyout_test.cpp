// The notch and flyout pages in real windows against the real commands. Nothing in the program
// makes these windows or brings the island up, so the test does both itself: it puts the island
// and an opening of the flyout into the state, makes the windows, and feeds views and glances
// through the program's own sends.
//
// With TUMBLEDEN_SCREENSHOTS set to a folder it saves the closed island with its ears, the open
// panel, a nudge, and the flyout with its tip in the light and the dark theme.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "app/context.hpp"
#include "app/run.hpp"
#include "app/state.hpp"
#include "desktop/flyout.hpp"
#include "desktop/notch.hpp"
#include "gui/gui_support.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {
namespace {

using json::Json;
using namespace std::chrono_literals;
using testing::run_driven;
using testing::run_js;
using testing::spin_until;

// A 200 × 32 notch at the top centre of the 1920 pixels wide screen; its window is centred on it.
constexpr desktop::IslandRect kIsland{0, 32, 860, 1060};
constexpr int kNotchX = 560, kNotchW = 800, kNotchH = 640;

Json fixture_glance() {
  const long now = static_cast<long>(std::time(nullptr));
  Json g = Json::parse(R"J({
    "buddy": {
      "water": {"ml": 750, "drinks": [], "next": null, "paceMl": 1000},
      "reminders": [{"id": 1, "text": "Call <b>Ada</b> back", "dueAt": 0}],
      "todos": [
        {"id": 1, "text": "Water the plants", "done": false, "focusSecs": 0, "focusRounds": 0, "doneAt": 0},
        {"id": 2, "text": "Already done", "done": true, "focusSecs": 0, "focusRounds": 0, "doneAt": 0},
        {"id": 3, "text": "Reply to <img src=x onerror=alert(1)>", "done": false, "focusSecs": 0, "focusRounds": 0, "doneAt": 0},
        {"id": 4, "text": "Book the dentist", "done": false, "focusSecs": 0, "focusRounds": 0, "doneAt": 0},
        {"id": 5, "text": "Send the invoice", "done": false, "focusSecs": 0, "focusRounds": 0, "doneAt": 0},
        {"id": 6, "text": "Sixth", "done": false, "focusSecs": 0, "focusRounds": 0, "doneAt": 0}
      ],
      "morning": {"steps": [], "finished": false, "due": false},
      "evening": {"steps": [], "finished": false, "due": false},
      "focus": {"phase": "focus", "paused": false, "endsAt": 0, "left": 0, "rounds": 2, "minutes": 50, "todo": null},
      "timers": [
        {"id": 1, "label": "Tea", "secs": 300, "endsAt": 0, "left": 0, "done": false},
        {"id": 2, "label": "", "secs": 1500, "endsAt": 0, "left": 0, "done": false}
      ],
      "stopwatch": {"elapsedMs": 0, "since": null, "laps": []},
      "atComputer": null, "waiting": 1, "missed": []
    },
    "water": {"enabled": true, "everyMin": 0, "goalMl": 2000, "glassMl": 250, "bottleMl": 500, "unit": "liters",
              "from": 540, "to": 1260},
    "focusMin": 25,
    "locale": {"tag": "en-US", "metric": true, "fahrenheit": false, "firstWeekday": 0},
    "time": 0,
    "habits": [
      {"id": 1, "name": "Read", "icon": "book", "colour": "#5b8def", "unit": "", "count": 1, "target": 1, "done": true, "due": true, "reminder": null},
      {"id": 2, "name": "Stretch", "icon": "leaf", "colour": "#4caf6a", "unit": "", "count": 0, "target": 1, "done": false, "due": true, "reminder": null},
      {"id": 3, "name": "Water", "icon": "drop", "colour": "url(x)", "unit": "glasses", "count": 3, "target": 8, "done": false, "due": true, "reminder": 600
},
      {"id": 4, "name": "Swim", "icon": "wave", "colour": "#e0a030", "unit": "", "count": 0, "target": 1, "done": false, "due": false, "reminder": null}
    ]
})J");
  g["buddy"]["reminders"][0]["dueAt"] = now + 25 * 60;
  g["buddy"]["focus"]["endsAt"] = now + 1234;
  g["buddy"]["timers"][0]["endsAt"] = now + 200;
  g["buddy"]["timers"][1]["endsAt"] = now + 900;
  return g;
}

buddy::Nudge fixture_nudge() {
  buddy::Nudge n;
  n.key = {buddy::NudgeKind::Morning, 0};
  n.icon = buddy::NudgeIcon::Sun;
  n.title = "Good morning";
  n.text = "<b>Three</b> small things before the day starts.";
  n.since = static_cast<std::uint64_t>(std::time(nullptr)) - 600;
  n.steps = {{"Drink a glass of water", true}, {"Stretch for two minutes", false}, {"Pick today's top three", false}};
  n.buttons = {{"Done", buddy::RoutineDone{buddy::Routine::Morning}, true},
               {"Later", buddy::RoutineLater{buddy::Routine::Morning}, false}};
  return n;
}

Json js(shell::Window& w, const std::string& body) { return run_js(w, body); }
bool page_until(shell::Window& w, const std::string& expression) {
  return spin_until([&] { return js(w, "return Boolean(" + expression + ");") == true; }, testing::kPageWait);
}

// Saves a part of the screen as the compositor drew it.
void shoot(const char* folder, const std::string& name, int x, int y, int w, int h) {
  spin_until([] { return false; }, 700ms);  // transitions end, the compositor repaints
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, w, h);
  ASSERT_NE(shot, nullptr);
  const std::string path = fmt::format("{}/{}.png", folder, name);
  GError* error = nullptr;
  EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", &error, nullptr)) << (error ? error->message : "");
  g_clear_error(&error);
  g_object_unref(shot);
}

shell::WindowOptions companion(std::string label, std::string url, int w, int h, int x, int y) {
  shell::WindowOptions o;
  o.label = std::move(label);
  o.url = std::move(url);
  o.title = o.label;
  o.width = w;
  o.height = h;
  o.position = std::pair{x, y};
  o.decorations = false;
  o.resizable = false;
  o.transparent = true;
  o.always_on_top = true;
  o.skip_taskbar = true;
  return o;
}

TEST(NotchAndFlyoutPages, DrawWhatTheCommandsAndMessagesSay) {
  testing::TempHome home;
  const char* folder = std::getenv("TUMBLEDEN_SCREENSHOTS");
  g_autofree char* xcompmgr = g_find_program_in_path("xcompmgr");
  std::optional<testing::Compositor> compositor;
  if (xcompmgr) compositor.emplace(xcompmgr);

  auto state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
  auto slot = std::make_shared<shell::App*>(nullptr);
  shell::ShellOptions o = shell_options(std::make_shared<const AppContext>(generated_context()), {"tumbleden"}, slot);
  GtkWidget* desktop = nullptr;
  o.setup = [&, slot](shell::App& app) -> Result<void> {
    *slot = &app;
    app.manage(state);
    desktop = testing::show_desktop(120, 150, 170);
    // Test-only bring-up: the island is up once its rectangle is in the state.
    state->notch.lock()->island = kIsland;
    // The screen as the flyout's placement reads it: a taskbar 40 points tall at the bottom.
    state->display.lock()->displays = {{0, 0, 1920, 1080, 0, 0, 1920, 1040, 1.0}};
    return {};
  };

  auto drive = [&](shell::App& app) {
    if (compositor) spin_until([] { return gdk_screen_is_composited(gdk_screen_get_default()) == TRUE; }, 30s);

    // ---- the notch island ----
    shell::Window* notch = nullptr;
    app.run_on_main([&] {
      auto made = app.create_window(companion("notch", "notch.html", kNotchW, kNotchH, kNotchX, 0));
      ASSERT_TRUE(made) << made.error();
      notch = made->get();
      notch->show();
    });
    ASSERT_NE(notch, nullptr);
    ASSERT_TRUE(spin_until([&] { return state->notch.lock()->page_ready; }, testing::kPageWait))
        << "the page never called notch_init";
    ASSERT_TRUE(page_until(*notch, R"(document.querySelector(".island"))"));
    EXPECT_EQ(js(*notch, "return document.title;"), "Notch");

    // A running stopwatch and a waiting nudge's icon give the closed island its ears.
    const auto now_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    state->notch.lock()->live = desktop::Stopwatch{61000, now_ms};
    desktop::set_notch_badge(app, buddy::NudgeIcon::Bell);
    ASSERT_TRUE(page_until(*notch, R"(document.querySelector(".ear-badge[title=\"Bring back what's waiting\"]"))"));
    EXPECT_TRUE(page_until(*notch, R"(/^1:0\d$/.test(document.querySelector(".ear-time")?.textContent))"));
    // The page fits its window to the shape with ears (200 + 2 × 76 wide, shoulders of 5) and the
    // backend keeps the band it draws.
    EXPECT_TRUE(spin_until(
        [&] {
          auto s = state->notch.lock();
          return s->band == 352 && s->content_w == 362 && s->content_h == 32;
        },
        testing::kPageWait));
    EXPECT_TRUE(page_until(*notch, R"(document.querySelector(".island").getBoundingClientRect().width === 352)"));
    if (folder) shoot(folder, "notch-closed-ears", kNotchX + 150, 0, 500, 80);

    // The notch button opens the panel through the real command; the glance then arrives as the
    // day companion would send it.
    js(*notch, R"(document.querySelector(".notch-button").click();)");
    ASSERT_TRUE(
        spin_until([&] { return state->notch.lock()->open_state == desktop::OpenState::Panel; }, testing::kPageWait));
    desktop::send_to_notch(app, Json{{"type", "glance"}, {"glance", fixture_glance()}});
    ASSERT_TRUE(page_until(*notch, R"(document.querySelector(".glance-task"))"));
    EXPECT_EQ(js(*notch, R"(return [...document.querySelectorAll(".glance-task span")].map((s) => s.textContent);)"),
              Json::parse(R"(["Water the plants","Reply to <img src=x onerror=alert(1)>","Book the dentist",
                              "Send the invoice"])"));
    EXPECT_EQ(js(*notch, R"(return document.querySelectorAll(".island img, .island b").length;)"), 0)
        << "outside texts are drawn as text";
    EXPECT_EQ(js(*notch, R"(return document.querySelectorAll(".bead").length;)"), 4);
    EXPECT_EQ(js(*notch, R"(return document.querySelector(".glance-when")?.textContent;)"), "in 25 min");
    // The island grew with its content and the backend took the new zone, at most 640 × 560.
    EXPECT_TRUE(spin_until(
        [&] {
          auto s = state->notch.lock();
          return s->content_w == 420 && s->content_h > 200 && s->content_h <= 560;
        },
        testing::kPageWait));

    // The quick-add field holds the island open while it has the keyboard.
    js(*notch, R"(document.querySelector(".glance-add input").focus();)");
    EXPECT_TRUE(spin_until([&] { return state->notch.lock()->hold; }, testing::kPageWait));
    js(*notch, R"(document.querySelector(".glance-add input").blur();)");
    EXPECT_TRUE(spin_until([&] { return !state->notch.lock()->hold; }, testing::kPageWait));
    if (folder) shoot(folder, "notch-panel", kNotchX, 0, kNotchW, kNotchH);

    // Escape closes the panel as the user's close.
    js(*notch, R"(window.dispatchEvent(new KeyboardEvent("keydown", {key: "Escape"}));)");
    ASSERT_TRUE(spin_until(
        [&] {
          auto s = state->notch.lock();
          return s->open_state == desktop::OpenState::Closed && s->closed_by_user;
        },
        testing::kPageWait));

    // A nudge opens the island for itself.
    ASSERT_TRUE(desktop::show_nudge_in_notch(app, fixture_nudge(), true));
    ASSERT_TRUE(page_until(*notch, R"(document.querySelector(".nudge-text"))"));
    EXPECT_EQ(js(*notch, R"(return document.querySelector(".nudge-text").textContent;)"),
              "<b>Three</b> small things before the day starts.");
    EXPECT_EQ(js(*notch, R"(return document.querySelectorAll(".nudge-steps input:checked").length;)"), 1);
    EXPECT_EQ(js(*notch, R"(return document.querySelector(".nudge-close").title;)"),
              "Not now (click the sign beside the notch to bring it back)");
    if (folder) shoot(folder, "notch-nudge", kNotchX, 0, kNotchW, 360);

    // ---- the flyout ----
    {
      auto f = state->flyout.lock();
      f->anchor = FlyoutAnchor{1800, 1050, 24, 24};
      f->seq = 1;
      f->shown = true;
      f->icon_hidden = true;
    }
    shell::Window* flyout = nullptr;
    app.run_on_main([&] {
      shell::WindowOptions fo = companion("flyout", "flyout.html", 380, 200, 0, 0);
      fo.transparent = false;
      fo.visible = false;
      auto made = app.create_window(fo);
      ASSERT_TRUE(made) << made.error();
      flyout = made->get();
    });
    ASSERT_NE(flyout, nullptr);
    for (const char* theme : {"light", "dark"}) {
      SCOPED_TRACE(theme);
      const std::string theme_set = std::string_view(theme) == "dark"
                                        ? R"(document.documentElement.dataset.theme === "dark")"
                                        : R"(!document.documentElement.dataset.theme)";
      ASSERT_TRUE(page_until(*flyout, theme_set + R"J( && document.querySelector(".flyout:not(.held)"))J"))
          << "opened and revealed";
      ASSERT_TRUE(spin_until([&] { return flyout->is_visible(); }, testing::kPageWait)) << "the first fit shows it";
      EXPECT_TRUE(page_until(*flyout, R"(document.querySelector(".flyout-tip"))"));
      send_flyout_update(app, Json{{"type", "glance"}, {"glance", fixture_glance()}});
      ASSERT_TRUE(page_until(*flyout, R"(document.querySelectorAll(".glance-task").length === 4)"));
      // Taller content was fitted again: the window's bottom stays 12 points above the taskbar.
      int x = 0, y = 0;
      EXPECT_TRUE(spin_until(
          [&] {
            GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(flyout->native_handle()));
            gdk_window_get_origin(gw, &x, &y);
            return y + gdk_window_get_height(gw) == 1040 - 12;
          },
          testing::kPageWait));
      EXPECT_EQ(x, 1528);
      if (folder) shoot(folder, fmt::format("flyout-{}", theme), 1500, 0, 420, 1080);

      // The next opening comes in the dark theme to a reloaded page.
      state->settings.lock()->theme = Theme::Dark;
      {
        auto f = state->flyout.lock();
        f->seq = 2;
        f->shown = true;
      }
      app.run_on_main([&] { flyout->reload(); });
      spin_until([] { return false; }, 300ms);
    }

    // "Got it" closes the tip for good.
    ASSERT_TRUE(page_until(*flyout, R"J(document.querySelector(".flyout-tip .btn:not(.primary)"))J"));
    js(*flyout, R"J(document.querySelector(".flyout-tip .btn:not(.primary)").click();)J");
    EXPECT_TRUE(spin_until([&] { return state->tray_tip_closed.load(); }, testing::kPageWait));
    EXPECT_TRUE(page_until(*flyout, R"(!document.querySelector(".flyout-tip"))"));
  };
  ASSERT_EQ(run_driven(std::move(o), drive), 0);
  if (desktop) gtk_widget_destroy(desktop);
}

}  // namespace
}  // namespace tumbleden
