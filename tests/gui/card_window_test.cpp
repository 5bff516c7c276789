// The card beside a pet on a real display, with the program's own shell, commands and pages: a
// hover from the pet brings up "Tumbleden Card" above the pet showing its name, Feed › Meal on
// a full pet shows the notice, a nudge bubble points its tail at the pet and stays, and a hover off
// takes the hover card down.
//
// With TUMBLEDEN_SCREENSHOTS set to a folder, it also saves both views in both themes there, over a
// plain desktop under a compositing manager (xcompmgr) when one is installed.
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "buddy/message.hpp"
#include "app/context.hpp"
#include "app/native_pets.hpp"
#include "commands/pet.hpp"
#include "app/dispatch.hpp"
#include "base/persist.hpp"
#include "app/run.hpp"
#include "app/state.hpp"
#include "desktop/card.hpp"
#include "gui/gui_support.hpp"
#include "gui/pet_pages.hpp"
#include "pets/pet.hpp"
#include "support/care_needs.hpp"
#include "support/pet_sheets.hpp"
#include "support/temp_home.hpp"

// Last: X11's headers define macros that clash with the names above.
#include <gdk/gdkx.h>
#undef Bool
#undef None
#undef Status

namespace tumbleden {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::call_from_page;
using testing::kPageWait;
using testing::page_until;
using testing::run_driven;
using testing::run_js;
using testing::spin_until;

bool override_redirect(shell::Window& w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.native_handle()));
  XWindowAttributes a{};
  return gdk && XGetWindowAttributes(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), &a) && a.override_redirect;
}

std::pair<int, int> origin(shell::Window& w) {
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(w.native_handle())), &x, &y);
  return {x, y};
}

// What a page gets back from a command: "ok <json>" or "err <json>".
void wait_ms(int ms) {
  spin_until([] { return false; }, std::chrono::milliseconds(ms));
}

TEST(CardWindow, HoverNoticeNudgeAndClose) {
  testing::TempHome home;
  const char* shots = std::getenv("TUMBLEDEN_SCREENSHOTS");
  std::optional<testing::Compositor> compositor;
  if (shots) compositor.emplace("/usr/bin/xcompmgr");

  const fs::path sheet = home.root() / "sheet.png";
  testing::write_file(sheet, testing::png(testing::zarvo_sheet(2)));
  std::shared_ptr<AppState> state;
  auto context = std::make_shared<const AppContext>(generated_context());
  auto handle = std::make_shared<shell::App*>(nullptr);
  shell::ShellOptions o = shell_options(context, {"tumbleden"}, handle);
  o.setup = [&](shell::App& app) -> Result<void> {
    *handle = &app;
    state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
    library::LibraryEntry e;
    e.key = "l_pip";
    e.display_name = "Pip <img src=x onerror=alert(1)>";
    e.kind = "Witch";
    e.version = 2;
    // The rows as the library's analysis finds them in the drawn sheet.
    for (std::uint32_t frames : {6, 8, 8, 4, 5, 8, 6, 6, 6, 8, 8}) e.rows.push_back({frames, 180, 50, 81, 111});
    e.sheet_path = sheet;
    library::set_resource_urls(e, "00000001");
    state->library.lock()->pets[e.key] = e;
    *state->display.lock() = pets::build_display_snapshot(app);
    app.manage(state);
    app.manage(make_native_pets(app));
    return {};
  };

  auto drive = [&](shell::App& app) {
    if (shots) testing::show_desktop(74, 110, 140);
    state->settings.lock()->wander = false;  // the pet stays where it lands
    Result<std::string> id = pets::open_pet_window(app, Instance{"0c0c0c0c", "l_pip", 0.5, 600, 700});
    ASSERT_TRUE(id.ok()) << id.error();
    const std::string label = "pet-" + *id;
    auto pet = app.window(label);
    ASSERT_TRUE(spin_until([&] { return pet->is_visible(); }, kPageWait)) << "never shown";
    // What the pet asks when the pointer rests on it, or leaves.
    auto hover = [&](bool on) {
      const std::optional<std::string> body;
      commands::pet_hover(CommandContext{app, *state, label, body}, on);
    };
    // Until it has come to rest: its frame the same for half a second.
    auto frame_now = [&] { return state->pet_windows.lock()->at(label).frame; };
    for (int still = 0, tries = 0; still < 5 && tries < 200; ++tries) {
      const pets::Frame before = frame_now();
      wait_ms(100);
      const pets::Frame after = frame_now();
      still = before.x == after.x && before.y == after.y ? still + 1 : 0;
    }
    testing::plant_needs(*state, "l_pip", R"({"food":100,"energy":90,"fun":75,"bond":45,"asleep":false})");

    auto shoot = [&](const std::string& name) {
      if (!shots) return;
      wait_ms(600);
      const pets::Frame f = frame_now();
      const int x = std::max(0, static_cast<int>(f.x + f.w / 2) - 230), y = std::max(0, static_cast<int>(f.y) - 330);
      const std::string cmd = fmt::format("import -window root -crop 460x{}+{}+{} {}/{}.png",
                                          static_cast<int>(f.h) + 350, x, y, shots, name);
      EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    };

    // The pet's page asks for the card.
    for (Theme theme : {Theme::Light, Theme::Dark}) {
      state->settings.lock()->theme = theme;
      hover(true);
      std::shared_ptr<shell::Window> card;
      ASSERT_TRUE(spin_until([&] { return (card = app.window("card")) && card->is_visible(); }, kPageWait));
      EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(card->native_handle())), "Tumbleden Card");
      EXPECT_TRUE(override_redirect(*card));
      // The pet's frame as its page last set it: the cell with its margin above.
      const pets::Frame f = frame_now();
      const CardPlacement p = place_card(pets::current_displays(app).displays, f, Lane::Bottom, 236, 272);
      EXPECT_EQ(origin(*card), std::pair(static_cast<int>(p.x), static_cast<int>(p.y))) << "above the pet";
      EXPECT_EQ(origin(*card),
                std::pair(static_cast<int>(std::round(f.x + f.w / 2 - 118)), static_cast<int>(f.y) - 276));
      ASSERT_TRUE(page_until(*card, "document.querySelector('.hover-name')"));
      EXPECT_EQ(run_js(*card, "return document.querySelector('.hover-name').textContent;"),
                "Pip <img src=x onerror=alert(1)>")
          << "the name is drawn as typed";
      EXPECT_EQ(run_js(*card, "return document.querySelectorAll('.hover img').length;"), 0);
      EXPECT_EQ(run_js(*card, "return document.querySelector('.hover-badge').textContent;"), "Lv 1 Sprout Mystic");
      shoot(theme == Theme::Light ? "card-hover-light" : "card-hover-dark");
    }

    // Feed › Meal on a full pet: a real click on the button; the notice shows, nothing changes.
    auto card = app.window("card");
    Json meal = run_js(*card, R"(
      const b = [...document.querySelectorAll('button')].find((x) => x.textContent === 'Meal');
      const r = b.getBoundingClientRect();
      return {x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2)};)");
    ASSERT_TRUE(meal.is_object()) << meal.dump();
    const auto [cx, cy] = origin(*card);
    const std::string click =
        fmt::format("xdotool mousemove {} {} click 1", cx + meal["x"].get<int>(), cy + meal["y"].get<int>());
    ASSERT_EQ(std::system(click.c_str()), 0);
    EXPECT_TRUE(page_until(*card, "document.querySelector('.hover-notice')?.textContent === 'Not hungry right now.'"));
    EXPECT_EQ(state->care.lock()->pets.at("l_pip").food, 100);
    shoot("card-notice");

    // With care off the card is the short one, with the note and Jump.
    state->settings.lock()->care = false;
    hover(true);
    const pets::Frame f = frame_now();
    EXPECT_TRUE(spin_until([&] { return origin(*card).second == static_cast<int>(f.y) - 132 - 4; }));
    EXPECT_TRUE(page_until(*card, "document.querySelector('.hover-note')"));
    EXPECT_EQ(run_js(*card, R"(
      const note = document.querySelector('.hover-note').getBoundingClientRect();
      const box = document.querySelector('.hover').getBoundingClientRect();
      return note.bottom <= box.bottom;)"),
              true)
        << "everything fits in the short card";
    shoot("card-hover-care-off");
    state->settings.lock()->care = true;

    // The pet's hover off takes the hover card down.
    hover(false);
    EXPECT_TRUE(spin_until([&] { return !card->is_visible(); }));

    // A nudge bubble: its tail's tip over the pet's centre; leaving pet and card does not close it.
    for (Theme theme : {Theme::Light, Theme::Dark}) {
      buddy::Nudge n;
      n.key = {buddy::NudgeKind::Morning, 0};
      n.icon = buddy::NudgeIcon::Sun;
      n.title = "Good morning";
      n.text = "Three small things before the day <b>starts</b>. " + std::string(120, 'z');
      n.steps = {{"Drink a glass of water", true}, {"Stretch for two minutes", false}};
      n.buttons = {{"All done", buddy::RoutineDone{buddy::Routine::Morning}, true},
                   {"Later", buddy::RoutineLater{buddy::Routine::Morning}, false}};
      ASSERT_TRUE(show_nudge_card(app, label, n, theme, true));
      ASSERT_TRUE(spin_until([&] { return card->is_visible(); }));
      ASSERT_TRUE(page_until(*card, "document.querySelector('.bubble-tail')"));
      // The page measures the bubble and the card takes its height.
      ASSERT_TRUE(spin_until(
          [&] {
            Json h = run_js(*card,
                            "return Math.ceil(document.querySelector('.bubble-box').getBoundingClientRect().height);");
            return h.is_number() && std::abs(state->card.copy().card_frame.h - h.get<double>()) < 1;
          },
          kPageWait));
      wait_ms(300);
      Json tip = run_js(*card, R"(
        const r = document.querySelector('.bubble-tail').getBoundingClientRect();
        return {x: r.left + r.width / 2, bottom: r.bottom, height: innerHeight};)");
      const auto [bx, by] = origin(*card);
      EXPECT_NEAR(bx + tip["x"].get<double>(), f.x + f.w / 2, 1.5) << tip.dump();
      EXPECT_NEAR(tip["bottom"].get<double>(), tip["height"].get<double>() - 2, 1.5)
          << "the tail ends at the card's foot";
      EXPECT_EQ(by + static_cast<int>(state->card.copy().card_frame.h) + 4, static_cast<int>(f.y))
          << "the bubble sits just above the pet";
      EXPECT_EQ(run_js(*card, "return document.querySelectorAll('.bubble-body b').length;"), 0);
      shoot(theme == Theme::Light ? "card-nudge-light" : "card-nudge-dark");
    }
    ASSERT_EQ(std::system("xdotool mousemove 1500 100"), 0);
    hover(false);
    wait_ms(700);
    EXPECT_TRUE(card->is_visible()) << "a nudge stays when the pointer leaves";
    pets::close_pet_window(app, *id);
    EXPECT_TRUE(spin_until([&] { return !card->is_visible(); })) << "its pet went home";
  };
  ASSERT_EQ(run_driven(std::move(o), drive), 0);
}

}  // namespace
}  // namespace tumbleden
