// The quick-capture box end to end: the real shortcut, window, page and command table, with its
// files in a temporary home.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "core/context.hpp"
#include "core/dispatch.hpp"
#include "core/persist.hpp"
#include "core/run.hpp"
#include "core/state.hpp"
#include "desktop/capture.hpp"
#include "desktop/hotkey.hpp"
#include "desktop/linux_capture.hpp"
#include "gui/gui_support.hpp"
#include "shell/hotkeys.hpp"
#include "support/temp_home.hpp"

#include <gtk/gtk.h>

namespace tumbleden {
namespace {

using json::Json;
using testing::kPageWait;
using testing::spin_until;

// Runs the whole app with its real shortcuts and capture window, and works it from outside with
// xdotool. Setup builds the state and fills in the app handle; the drive function then presses
// keys, waits for the window and the page to catch up, and checks the state in memory and on disk.
// Its steps build on one another, using the same box and the same book throughout. run() is true
// only when the shell command exits with 0.
bool run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// The modifiers are released in reverse order after the n, so none is still held when a later step
// types text. A failed assertion here leaves only this helper, not the test.
void press_capture_keys() {
  ASSERT_TRUE(
      run("xdotool keydown Control_L keydown Alt_L keydown Shift_L key n keyup Shift_L keyup Alt_L keyup Control_L"));
}

void shoot(shell::Window& w, const std::string& name) {
  const char* folder = std::getenv("TUMBLEDEN_SCREENSHOTS");
  if (!folder) return;
  spin_until([] { return false; }, std::chrono::milliseconds(700));  // let the page redraw
  EXPECT_TRUE(run(fmt::format("import -window {} {}/{}.png", testing::xid_of(w), folder, name)));
}

TEST(CaptureBoxEndToEnd, TheKeysShowTheBoxAndATypedLineIsStored) {
  testing::TempHome home;
  // Null until setup runs; the command handler holds a reference to it, so no command may be
  // dispatched before then.
  shell::App* handle = nullptr;
  std::shared_ptr<AppState> state;
  auto context = std::make_shared<const AppContext>(generated_context());
  shell::ShellOptions o = shell_options(context);
  o.commands = [&handle](shell::Invoke& call) { return dispatch_command(*handle, call); };
  o.setup = [&](shell::App& app) -> Result<void> {
    handle = &app;
    state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
    app.manage(state);
    app.manage(std::shared_ptr<shell::GlobalShortcuts>(shell::make_global_shortcuts()));
    app.manage(linux_capture_desk());
    return {};
  };
  auto drive = [&](shell::App& app) {
    desktop::apply_hotkey(app, desktop::HotkeyKind::Capture, true);
    // No error means the shortcut was registered; otherwise the key presses below would go
    // nowhere.
    ASSERT_EQ(*state->capture_hotkey_error.lock(), std::nullopt);

    press_capture_keys();
    std::shared_ptr<shell::Window> box;
    // The condition also fetches the window, since there may be none until the keys have been
    // handled.
    ASSERT_TRUE(spin_until([&] { return (box = app.window("capture")) && box->is_visible(); }, kPageWait))
        << "built " << bool(box) << " building " << state->capture_building << " ready " << state->capture_ready
        << " wanted " << state->capture_show_wanted;
    GtkWindow* native = static_cast<GtkWindow*>(box->native_handle());
    EXPECT_STREQ(gtk_window_get_title(native), "Tumbleden Capture");
    GdkMonitor* monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
    GdkRectangle wa;
    gdk_monitor_get_workarea(monitor, &wa);
    // The box should be centred across the work area and a quarter of the way down. With a 1920 by
    // 1080 area at 0,0 that is x = (1920 - 560) / 2 = 680 and y = 1080 / 4 = 270. The wait is
    // there because a move may take effect late.
    int x = -1, y = -1;
    ASSERT_TRUE(spin_until([&] {
      gtk_window_get_position(native, &x, &y);
      return x == wa.x + (wa.width - 560) / 2 && y == wa.y + wa.height / 4;
    }));
    // Text typed before the field exists would be lost.
    ASSERT_TRUE(testing::page_until(*box, R"(document.querySelector(".capture-field") !== null)"));
    shoot(*box, "capture-system-empty");

    // "5 min tea" and Enter: a five-minute timer named Tea, and the box goes away.
    const std::string id = testing::xid_of(*box);
    ASSERT_TRUE(run(fmt::format("xdotool windowfocus --sync {} type --delay 20 '5 min tea'", id)));
    // The chip shows that the page has taken in the whole line, so Enter doesn't act on half of
    // it.
    ASSERT_TRUE(
        testing::page_until(*box, R"(document.querySelector(".capture-chip")?.textContent === "Timer · 5 min · Tea")"));
    shoot(*box, "capture-system-timer");
    ASSERT_TRUE(run(fmt::format("xdotool windowfocus --sync {} key Return", id)));
    ASSERT_TRUE(spin_until([&] { return !box->is_visible(); }, std::chrono::milliseconds(1500)));
    {
      // A copy, so the lock is let go at the end of this statement and not held through the
      // checks.
      const buddy::BuddyBook book = *state->buddy.lock();
      ASSERT_EQ(book.timers.size(), 1u);
      EXPECT_EQ(book.timers[0].secs, 300u);
      EXPECT_EQ(book.timers[0].label, "Tea");
    }
    // The book in memory changes before its file does, so the saver must finish before the file is
    // read.
    ASSERT_TRUE(persist::wait_for_saver());
    EXPECT_NE(persist::read_whole_file(state->paths.buddy).bytes.find(R"("label": "Tea")"), std::string::npos);

    // The keys show the hidden box again; Enter twice sends one drink.
    press_capture_keys();
    ASSERT_TRUE(spin_until([&] { return box->is_visible(); }, kPageWait));
    ASSERT_TRUE(run(fmt::format("xdotool windowfocus --sync {} type --delay 20 '330 ml'", id)));
    ASSERT_TRUE(
        testing::page_until(*box, R"(document.querySelector(".capture-chip")?.textContent === "Water · 330 ml")"));
    // Both Returns go out in one command with no delay, so the second can arrive before the box
    // has hidden. It must not store the drink again.
    ASSERT_TRUE(run(fmt::format("xdotool windowfocus --sync {} key --delay 0 Return Return", id)));
    ASSERT_TRUE(spin_until([&] { return !box->is_visible(); }, std::chrono::milliseconds(1500)));
    EXPECT_EQ(state->buddy.lock()->drinks.size(), 1u);

    // The keys hide a shown box.
    press_capture_keys();
    ASSERT_TRUE(spin_until([&] { return box->is_visible(); }, kPageWait));
    // The same keys now meet a visible box, so they have to close it.
    press_capture_keys();
    ASSERT_TRUE(spin_until([&] { return !box->is_visible(); }));

    // Both themes, for the eye.
    for (Theme theme : {Theme::Light, Theme::Dark}) {
      // Set before the box opens, so the page can be checked for the new theme once it shows.
      state->settings.lock()->theme = theme;
      open_capture(app);
      ASSERT_TRUE(spin_until([&] { return box->is_visible(); }, kPageWait));
      const std::string word = theme == Theme::Light ? "light" : "dark";
      ASSERT_TRUE(testing::page_until(*box, "document.documentElement.dataset.theme === '" + word + "'"));
      // Return is never pressed, so the line is there only for the picture.
      ASSERT_TRUE(run(fmt::format("xdotool windowfocus --sync {} type --delay 10 '15:00 call Ada'", id)));
      shoot(*box, "capture-" + word);
      hide_capture(app);
      ASSERT_TRUE(spin_until([&] { return !box->is_visible(); }));
    }
  };
  // An assertion that fails inside drive ends only that function; the exit code is checked
  // separately here.
  ASSERT_EQ(testing::run_driven(std::move(o), drive), 0);
}

}  // namespace
}  // namespace tumbleden
