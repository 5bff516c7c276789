// Several windows at once: events go only where they are sent, and a transparent window lets the
// desktop show through everywhere its page draws nothing.
#include <gtk/gtk.h>

#include <chrono>
#include <iostream>
#include <memory>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "app/context.hpp"
#include "gui/gui_support.hpp"
#include "shell/shell.hpp"

namespace tumbleden::shell {
namespace {

using json::Json;
using testing::run_driven;
using testing::run_js;
using testing::spin_until;

// ---- driving pages from the test ---------------------------------------------------------------

// Waits until the page's own script has run.
bool page_ready(Window& w) {
  // Both test scripts set window.ready as their last act, so true means the rest of the script has
  // run; until then the value is undefined and the comparison fails. Gives false when
  // testing::kPageWait runs out, so callers must assert on the result before they use the page.
  return spin_until([&] { return run_js(w, "return window.ready === true;") == true; }, testing::kPageWait);
}

// The pages speak the wire protocol directly; the test reads `got` and calls through `call`.
const char* kProbeScript = R"JS(
const h = window.webkit.messageHandlers.tumbleden;
window.call = (cmd, args = {}) => h.postMessage({ cmd, json: JSON.stringify(args) }).then((t) => JSON.parse(t));
window.got = [];
window.__tumbleden_callback = (id, data) => window.got.push(data);
window.ready = true;
)JS";

// The square is appended first and ready is set two animation frames later. A frame's callbacks
// run before that frame is painted, so the second one can only come after a frame with the square
// in it has had its turn. Setting ready in the first would report a page that has not drawn yet.
const char* kSquareScript = R"JS(
const square = document.createElement("div");
square.id = "square";
document.body.append(square);
requestAnimationFrame(() => requestAnimationFrame(() => { window.ready = true; }));
)JS";

// The style goes in as an argument, so its braces are plain text to fmt and need no doubling. The
// script is a module, which runs after the document is parsed; kSquareScript relies on that, since
// it appends to document.body.
std::string page(std::string_view script, std::string_view style = "") {
  return fmt::format(R"(<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>t</title><style>{}</style>
<script type="module" src="/assets/{}"></script></head><body></body></html>)",
                     style, script);
}

// The program's own policy and permission table around test pages.
ShellOptions test_options() {
  // Shared, because the policy and permission callbacks below each keep a copy and are called
  // after this function has returned.
  auto context = std::make_shared<const AppContext>(generated_context());
  ShellOptions o;
  o.product_name = "Tumbleden";
  o.version = "0.7.1";
  o.identifier = "com.merrowgander.tumbleden";
  o.asset = [](std::string_view path) -> std::optional<PageAsset> {
    if (path == "/probe.html") return PageAsset{page("probe.js"), "text/html"};
    if (path == "/square.html")
      return PageAsset{page("square.js",
                            "html,body{background:transparent;margin:0}"
                            "#square{position:absolute;left:20px;top:20px;width:40px;height:40px;background:#ff0000}"),
                       "text/html"};
    if (path == "/assets/probe.js") return PageAsset{kProbeScript, "text/javascript"};
    if (path == "/assets/square.js") return PageAsset{kSquareScript, "text/javascript"};
    return std::nullopt;
  };
  o.page_policy = [context](std::optional<std::string_view> nonce) { return served_csp(*context, {}, nonce); };
  // The sense is turned round here: nullopt means the command may run, and a string is the reason
  // it may not.
  o.permission = [context](std::string_view cmd, std::string_view label, bool local) -> std::optional<std::string> {
    if (Result<void> r = context->acl.check(cmd, label, local); !r) return r.error();
    return std::nullopt;
  };
  o.commands = [](Invoke&) { return false; };
  return o;
}

// ---- the last window ------------------------------------------------------------------------------

TEST(ShellWindows, AHiddenCompanionWindowDoesNotKeepTheProgramRunning) {
  ShellOptions o = test_options();
  std::vector<std::optional<int>> asked;  // every exit request, by its code
  // Only records the request and leaves e.prevent alone, so the exit goes ahead and the run can
  // end with 0.
  o.run_event = [&asked](App&, RunEvent& e) {
    if (e.kind == RunEventKind::ExitRequested) asked.push_back(e.code);
  };
  o.setup = [](App& app) -> Result<void> {
    // The first turn makes the manager, shown and no companion; the second makes the capture
    // window, hidden and a companion. Once the manager is destroyed, only the window that must not
    // hold the program open is left.
    for (bool companion : {false, true}) {
      auto w = app.create_window(WindowOptions{.label = companion ? "capture" : "manager",
                                               .url = "probe.html",
                                               .visible = !companion,
                                               .companion = companion});
      if (!w) return make_error(w.error());
    }
    return {};
  };
  auto drive = [&asked](App& app) {
    ASSERT_TRUE(page_ready(*app.window("manager")));
    app.window("manager")->destroy();
    EXPECT_TRUE(spin_until([&] { return !asked.empty(); }, std::chrono::seconds(5)));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::nullopt) << "the window closing, not a quit";
  };
  EXPECT_EQ(run_driven(std::move(o), drive), 0);
}

// ---- events --------------------------------------------------------------------------------------

TEST(ShellWindows, EventsReachOnlyTheWindowTheyAreSentTo) {
  ShellOptions o = test_options();
  o.setup = [](App& app) -> Result<void> {
    for (const char* label : {"manager", "pet-1"}) {
      auto w = app.create_window(
          WindowOptions{.label = label, .url = "probe.html", .title = label, .width = 300, .height = 200});
      if (!w) return make_error(w.error());
    }
    return {};
  };
  auto drive = [](App& app) {
    auto manager = app.window("manager");
    auto pet = app.window("pet-1");
    ASSERT_TRUE(page_ready(*manager) && page_ready(*pet)) << "the pages did not load";
    // Both pages subscribe before anything is sent, so a page that lacks an event below lacks it
    // because of where it was sent. The probe's callback drops the handler id and pushes the event
    // into got.
    for (auto& w : {manager, pet}) {
      Json listen = run_js(*w, R"(return await call("plugin:event|listen", { event: "ping", handler: 1 });)");
      ASSERT_TRUE(listen.contains("ok")) << w->label() << ": " << listen.dump();
    }

    app.emit_to("manager", "ping", R"({"n":1})");
    app.emit_all("ping", R"({"n":2})");

    // A page may not reach another window, in either direction.
    struct Attempt {
      std::shared_ptr<Window> from;
      const char* target;
    };
    for (const Attempt& a : {Attempt{pet, "manager"}, Attempt{manager, "pet-1"}}) {
      Json answer = run_js(*a.from, fmt::format(R"(return await call("plugin:event|emit_to",
                               {{ target: "{}", event: "ping", payload: {{ from: "{}" }} }});)",
                                                a.target, a.from->label()));
      EXPECT_EQ(answer, Json::parse(R"({"err":"A page can only send events to itself."})"))
          << a.from->label() << " → " << a.target;
    }

    // Deliveries to a page run in the order they were made, so whatever
    // reached a page by now is already in its list.
    const char* received = "return got.map((e) => [e.event, e.payload]);";
    // Compares the whole list, so a refused emit_to that was delivered all the same would show up
    // as an extra entry, and a swapped order would fail too.
    EXPECT_EQ(run_js(*manager, received), Json::parse(R"([["ping",{"n":1}],["ping",{"n":2}]])"));
    EXPECT_EQ(run_js(*pet, received), Json::parse(R"([["ping",{"n":2}]])"));
  };
  ASSERT_EQ(run_driven(std::move(o), drive), 0);
}

// ---- closing ---------------------------------------------------------------------------------------

TEST(ShellWindows, ACompanionKeepsTheProgramOpenOnlyWhileShown) {
  ShellOptions o = test_options();
  int last_closed = 0;  // exit requests without a code, refused here so the test goes on
  // Only a request without a code is counted and refused. One that carries a code passes
  // untouched, so the run can still be ended on purpose.
  o.run_event = [&](App&, RunEvent& e) {
    if (e.kind == RunEventKind::ExitRequested && !e.code) {
      ++last_closed;
      e.prevent = true;
    }
  };
  o.setup = [](App& app) -> Result<void> {
    for (WindowOptions w : {WindowOptions{.label = "manager", .url = "probe.html"},
                            WindowOptions{.label = "capture", .url = "probe.html", .visible = false, .companion = true},
                            WindowOptions{.label = "card", .url = "probe.html", .companion = true}}) {
      if (auto made = app.create_window(w); !made) return make_error(made.error());
    }
    return {};
  };
  auto drive = [&](App& app) {
    app.window("manager")->destroy();
    ASSERT_TRUE(spin_until([&] { return !app.window("manager"); }));
    EXPECT_EQ(last_closed, 0) << "the card is shown";
    // Show before hide matters: the other way round there would be a moment with both companions
    // hidden, and the count would already be 1 at the next check.
    app.window("capture")->show();
    app.window("card")->hide();
    EXPECT_EQ(last_closed, 0) << "the capture box is shown";
    // Now neither companion is shown and the manager is gone, so this call has to raise the
    // request. The count is read straight after it with no spinning, so the request must come from
    // within hide() itself.
    app.window("capture")->hide();
    EXPECT_EQ(last_closed, 1) << "only hidden companions are left";
  };
  ASSERT_EQ(run_driven(std::move(o), drive), 0);
}

// ---- transparency ----------------------------------------------------------------------------------

struct Rgb {
  int r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << fmt::format("rgb({}, {}, {})", c.r, c.g, c.b);
  }
};

constexpr Rgb kDesktop{40, 160, 90};
constexpr Rgb kRed{255, 0, 0};

// Steps by the rowstride and not by width times channels, since rows may be padded. With a stride
// of 604 and 3 channels, pixel (2, 1) starts at byte 604 + 6 = 610. Nothing checks the range: x
// and y must lie inside the shot. An alpha byte, if there is one, is ignored.
Rgb pixel(GdkPixbuf* shot, int x, int y) {
  const guchar* p =
      gdk_pixbuf_read_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) + x * gdk_pixbuf_get_n_channels(shot);
  return {p[0], p[1], p[2]};
}

TEST(ShellWindows, TransparentWindowShowsOnlyWhatItsPageDraws) {
  g_autofree char* xcompmgr = g_find_program_in_path("xcompmgr");
  if (!xcompmgr) GTEST_SKIP() << "xcompmgr is not installed";
  testing::Compositor compositor(xcompmgr);
  ASSERT_TRUE(compositor.started()) << compositor.error();

  // g_mkdtemp fills in the XXXXXX in place, so shot_path can only be built after it.
  g_autofree char* dir = g_build_filename(::testing::TempDir().c_str(), "tumbleden-transparent-XXXXXX", nullptr);
  ASSERT_NE(g_mkdtemp(dir), nullptr);
  const std::string shot_path = std::string(dir) + "/screen.png";

  GtkWidget* desktop = nullptr;
  ShellOptions o = test_options();
  o.setup = [&](App&) -> Result<void> {
    // The "desktop": a plain full-screen window of a known colour, made first so it stays below.
    desktop = testing::show_desktop(kDesktop.r, kDesktop.g, kDesktop.b);
    return {};
  };
  int window_x = 0, window_y = 0;
  auto drive = [&](App& app) {
    GdkScreen* screen = gdk_screen_get_default();
    // Without a compositing manager X11 does not blend a window's alpha with what lies below, so
    // the transparent window is made only once one has the screen.
    ASSERT_TRUE(spin_until([&] { return gdk_screen_is_composited(screen) == TRUE; }, std::chrono::seconds(30)))
        << "the compositing manager did not take the screen";
    auto made = app.create_window(WindowOptions{.label = "pet-1",
                                                .url = "square.html",
                                                .title = "pet",
                                                .width = 200,
                                                .height = 200,
                                                .position = std::pair{300, 200},
                                                .decorations = false,
                                                .resizable = false,
                                                .transparent = true});
    ASSERT_TRUE(made) << made.error();
    Window& pet = **made;
    ASSERT_TRUE(page_ready(pet)) << "the page did not draw";
    // Asks where the window really is, as a window manager need not honour the 300, 200 asked for;
    // the pixels checked below are counted from here.
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(pet.native_handle())), &window_x, &window_y);

    // The compositor repaints on its own time: grab until the square shows.
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* shot = nullptr;
    // Each turn frees the last grab before taking a new one, so after the loop shot holds the
    // newest. The result is not checked here: on a timeout that last picture is still saved, and
    // the expectations below then say what was wrong with it.
    spin_until(
        [&] {
          if (shot) g_object_unref(shot);
          shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
          // The square covers 20 to 60 on both axes, so 40, 40 is its middle.
          return shot && pixel(shot, window_x + 40, window_y + 40) == kRed;
        },
        std::chrono::seconds(15));
    ASSERT_NE(shot, nullptr);
    GError* error = nullptr;
    EXPECT_TRUE(gdk_pixbuf_save(shot, shot_path.c_str(), "png", &error, nullptr)) << (error ? error->message : "");
    g_clear_error(&error);
    std::cout << "screenshot: " << shot_path << "\n";
    ::testing::Test::RecordProperty("screenshot", shot_path);

    EXPECT_EQ(pixel(shot, window_x + 40, window_y + 40), kRed) << "inside the square";
    // Three points that miss the square within the 200 by 200 window: 5 lies before its edge at
    // 20, and 100 and 195 lie beyond the one at 60. An opaque page background would show here.
    for (auto [x, y] : {std::pair{5, 5}, std::pair{100, 100}, std::pair{195, 195}})
      EXPECT_EQ(pixel(shot, window_x + x, window_y + y), kDesktop) << "at " << x << "," << y << " in the window";
    EXPECT_EQ(pixel(shot, window_x - 20, window_y - 20), kDesktop) << "outside the window";
    g_object_unref(shot);
  };
  ASSERT_EQ(run_driven(std::move(o), drive), 0);
  if (desktop) gtk_widget_destroy(desktop);
}

}  // namespace
}  // namespace tumbleden::shell
