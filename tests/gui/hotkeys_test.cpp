/*
 * Sends real key events to an X server and checks what the shortcut registry reports, so it needs
 * an X11 display and libXtst. The fixture starts GTK once, then fetches a table of X functions
 * before each test and skips the test when that table is incomplete. Key presses go out on GDK's
 * connection, and the registry's handler collects them as events while spin_until waits. A second
 * connection plays a rival program: it holds a combination before the registry asks for it, or
 * tries to take one that the registry holds or has given up.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "gui/gui_support.hpp"
#include "shell/hotkeys.hpp"

// After gtest: X11 headers define None, Bool, Status as macros.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace tumbleden::shell {
namespace {

using testing::spin_until;

// The test's own use of libX11 and XTest, loaded like the shell loads libX11.
// ::Window is the X11 window id; the shell has a Window of its own.
struct XTools {
  // These types must match Xlib's own declarations by hand, because dlsym returns a bare pointer
  // and the casts below check nothing.
  Display* (*open_display)(const char*);
  int (*close_display)(Display*);
  int (*grab_key)(Display*, int, unsigned, ::Window, Bool, int, int);
  int (*sync)(Display*, Bool);
  XErrorHandler (*set_error_handler)(XErrorHandler);
  KeySym (*string_to_keysym)(const char*);
  KeyCode (*keysym_to_keycode)(Display*, KeySym);
  int (*fake_key)(Display*, unsigned, Bool, unsigned long);

  static const XTools* get() {
    static XTools t{};
    // Runs once, at the first call, and its result is remembered, failure included. The libraries
    // are not closed again, so the pointers stay valid until the program ends.
    static bool ok = [] {
      void* x11 = dlopen("libX11.so.6", RTLD_NOW);
      void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
      if (!x11 || !xtst) return false;
      t.open_display = reinterpret_cast<decltype(t.open_display)>(dlsym(x11, "XOpenDisplay"));
      t.close_display = reinterpret_cast<decltype(t.close_display)>(dlsym(x11, "XCloseDisplay"));
      t.grab_key = reinterpret_cast<decltype(t.grab_key)>(dlsym(x11, "XGrabKey"));
      t.sync = reinterpret_cast<decltype(t.sync)>(dlsym(x11, "XSync"));
      t.set_error_handler = reinterpret_cast<decltype(t.set_error_handler)>(dlsym(x11, "XSetErrorHandler"));
      t.string_to_keysym = reinterpret_cast<decltype(t.string_to_keysym)>(dlsym(x11, "XStringToKeysym"));
      t.keysym_to_keycode = reinterpret_cast<decltype(t.keysym_to_keycode)>(dlsym(x11, "XKeysymToKeycode"));
      t.fake_key = reinterpret_cast<decltype(t.fake_key)>(dlsym(xtst, "XTestFakeKeyEvent"));
      // dlsym gives null for a name it does not find, so one missing function makes the whole
      // table unusable.
      return t.open_display && t.close_display && t.grab_key && t.sync && t.set_error_handler && t.string_to_keysym &&
             t.keysym_to_keycode && t.fake_key;
    }();
    return ok ? &t : nullptr;
  }
};

// Valid on the X11 backend alone; SetUp checks for that before a test body gets here.
Display* gdk_xdisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

// Presses (true) or releases (false) keys by keysym name through XTest, on GDK's own connection.
void key(const XTools& x, const char* keysym, bool press) {
  Display* d = gdk_xdisplay();
  // XTest takes a key's code, not its name, so "p" is looked up in the server's current keyboard
  // map. The last argument, 0, asks for no delay.
  x.fake_key(d, x.keysym_to_keycode(d, x.string_to_keysym(keysym)), press, 0);
  // Without the flush the request could wait in the connection's output buffer, and the server
  // would not see the key yet.
  gdk_display_flush(gdk_display_get_default());
}

// Another program: its own X connection, which tries to grab a key combination on the root window.
class OtherClient {
 public:
  // A null name means the display from the DISPLAY variable. Opening can fail and leave d_ null,
  // which connected() reports and the destructor allows for.
  explicit OtherClient(const XTools& x) : x_(x), d_(x.open_display(nullptr)) {}
  ~OtherClient() {
    if (d_) x_.close_display(d_);
  }
  // True when the grab was had; BadAccess when someone else holds it.
  bool grab(const char* keysym, unsigned mods) {
    // Static because Xlib takes a plain function pointer: the handler below cannot capture
    // anything, but it can reach a static. It is cleared on each call, so an earlier refusal does
    // not count again.
    static int last_error;
    last_error = 0;
    XErrorHandler previous = x_.set_error_handler([](Display*, XErrorEvent* e) {
      last_error = e->error_code;
      return 0;
    });
    x_.grab_key(d_, x_.keysym_to_keycode(d_, x_.string_to_keysym(keysym)), mods, DefaultRootWindow(d_), False,
                GrabModeAsync, GrabModeAsync);
    // XGrabKey is just queued, and a refusal comes back later as an error event. XSync waits until
    // the server has answered, so the error arrives while the handler above is still in place.
    // Restoring the previous handler first could hand it the BadAccess, and Xlib's default handler
    // ends the program.
    x_.sync(d_, False);
    x_.set_error_handler(previous);
    return last_error == 0;
  }
  bool connected() const { return d_ != nullptr; }

 private:
  // Borrowed: the table is the static one in XTools::get(), which outlives each client.
  const XTools& x_;
  Display* d_;
};

// The bits are 4, 8 and 1, so the mask is 13. Mod1 is Alt on the usual keyboard map.
constexpr unsigned kCtrlAltShift = ControlMask | Mod1Mask | ShiftMask;

class HotkeysTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }
  void SetUp() override {
    x_ = XTools::get();
    // A skip in SetUp keeps the test body from running, so the bodies can use x_ without a null
    // check.
    if (!x_) GTEST_SKIP() << "libXtst is not installed";
    ASSERT_TRUE(GDK_IS_X11_DISPLAY(gdk_display_get_default()));
  }
  const XTools* x_ = nullptr;
};

struct Event {
  Shortcut shortcut;
  KeyState state;
  bool operator==(const Event&) const = default;
};
// GoogleTest finds this by its name and argument type and uses it when a comparison of events
// fails; otherwise it would print raw bytes.
void PrintTo(const Event& e, std::ostream* os) {
  *os << e.shortcut.to_string() << (e.state == KeyState::Pressed ? " pressed" : " released");
}

// Not a key name but a marker in a sequence: the loop recognises it by its text and waits instead
// of sending a key.
constexpr const char* kHold = "hold";

TEST_F(HotkeysTest, PressAndReleaseReachTheHandler) {
  auto shortcuts = make_global_shortcuts();
  std::vector<Event> got;
  auto r = shortcuts->register_shortcut("Control+Alt+Shift+P", [&](const Shortcut& s, KeyState k) {
    got.push_back({s, k});
  });
  ASSERT_TRUE(r.ok()) << r.error();
  // Another order, the short form Ctrl and a small p must all parse to the shortcut registered
  // above.
  EXPECT_TRUE(shortcuts->is_registered(*parse_shortcut("Ctrl+Shift+Alt+p")));
  const Shortcut want = *parse_shortcut("Control+Alt+Shift+P");

  // Key sequences as (keysym, press); each must give exactly one press and one release.
  using Seq = std::vector<std::pair<const char*, bool>>;
  const Seq mods_down{{"Control_L", true}, {"Alt_L", true}, {"Shift_L", true}};
  const Seq mods_up{{"Shift_L", false}, {"Alt_L", false}, {"Control_L", false}};
  // Puts the parts into one list. The plain case becomes 3 + 2 + 3 = 8 steps, from which two
  // events are expected.
  auto join = [](std::initializer_list<Seq> parts) {
    Seq out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // The server compares a grab's modifiers exactly, and an active lock adds a bit of its own, so
  // the registry has to match with the locks on as well. Each lock key is tapped again at the end
  // to switch it off for the next case.
  const std::pair<const char*, Seq> cases[] = {
      {"plain", join({mods_down, {{"p", true}, {"p", false}}, mods_up})},
      {"with Num Lock on", join({{{"Num_Lock", true}, {"Num_Lock", false}},
                                 mods_down,
                                 {{"p", true}, {"p", false}},
                                 mods_up,
                                 {{"Num_Lock", true}, {"Num_Lock", false}}})},
      {"with Caps Lock on", join({{{"Caps_Lock", true}, {"Caps_Lock", false}},
                                  mods_down,
                                  {{"p", true}, {"p", false}},
                                  mods_up,
                                  {{"Caps_Lock", true}, {"Caps_Lock", false}}})},
      {"modifiers let go before the key", join({mods_down, {{"p", true}}, mods_up, {{"p", false}}})},
      {"key held down", join({mods_down, {{"p", true}, {kHold, true}, {"p", false}}, mods_up})},
  };
  for (const auto& [name, seq] : cases) {
    SCOPED_TRACE(name);
    got.clear();
    for (auto [keysym, press] : seq) {
      // A key stays down long enough for the server to repeat it.
      if (std::string_view(keysym) == kHold)
        spin_until([] { return false; }, std::chrono::milliseconds(900));
      else
        key(*x_, keysym, press);
    }
    EXPECT_TRUE(spin_until([&] { return got.size() >= 2; }));
    // Let anything extra arrive before comparing.
    spin_until([] { return false; }, std::chrono::milliseconds(100));
    // Equality rules out extra events too: the repeats of the held key must not show up as more
    // presses. When the modifiers go up first, the release must still arrive although the
    // combination no longer matches.
    EXPECT_EQ(got, (std::vector<Event>{{want, KeyState::Pressed}, {want, KeyState::Released}}));
  }

  // Without Shift the combination is not ours.
  got.clear();
  for (auto [keysym, press] :
       Seq{{"Control_L", true}, {"Alt_L", true}, {"p", true}, {"p", false}, {"Alt_L", false}, {"Control_L", false}})
    key(*x_, keysym, press);
  // There is no event to wait for, so the test gives a wrong one 200 ms to arrive.
  spin_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_TRUE(got.empty());
}

TEST_F(HotkeysTest, ATakenCombinationIsRefusedWithAText) {
  OtherClient other(*x_);
  ASSERT_TRUE(other.connected());
  // The rival has to hold the grab before the registry asks, and it lives to the end of the test
  // because the server frees a client's grabs when its connection closes.
  ASSERT_TRUE(other.grab("n", kCtrlAltShift));

  auto shortcuts = make_global_shortcuts();
  auto r = shortcuts->register_shortcut("Control+Alt+Shift+N", [](const Shortcut&, KeyState) {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the shortcut Control+Alt+Shift+N is already taken");
  // A refused registration must leave no entry behind.
  EXPECT_FALSE(shortcuts->is_registered(*parse_shortcut("Control+Alt+Shift+N")));
}

TEST_F(HotkeysTest, UnregisterReleasesTheGrab) {
  auto shortcuts = make_global_shortcuts();
  ASSERT_TRUE(shortcuts->register_shortcut("Ctrl+Alt+Super+K", [](const Shortcut&, KeyState) {}).ok());
  // Registered twice is refused; a shortcut not registered cannot be unregistered.
  auto twice = shortcuts->register_shortcut("Ctrl+Alt+Super+K", [](const Shortcut&, KeyState) {});
  ASSERT_FALSE(twice.ok());
  // The text uses the full form of the name: Ctrl was passed in, Control comes out.
  EXPECT_EQ(twice.error(), "the shortcut Control+Alt+Super+K is already registered");
  auto unknown = shortcuts->unregister_shortcut("Alt+F4");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "the shortcut Alt+F4 is not registered");

  {
    // Shows that the grab really is held at the server, where Mod4 stands for Super. The block
    // closes this connection before the shortcut is given up.
    OtherClient other(*x_);
    EXPECT_FALSE(other.grab("k", ControlMask | Mod1Mask | Mod4Mask));
  }
  ASSERT_TRUE(shortcuts->unregister_shortcut("Control+Alt+Super+K").ok());
  EXPECT_FALSE(shortcuts->is_registered(*parse_shortcut("Control+Alt+Super+K")));
  OtherClient other(*x_);
  // is_registered speaks for the registry's own list; a rival getting the combination shows that
  // the server's grab is gone too.
  EXPECT_TRUE(other.grab("k", ControlMask | Mod1Mask | Mod4Mask));
}

TEST_F(HotkeysTest, RefusesWhatCannotBeParsed) {
  auto shortcuts = make_global_shortcuts();
  auto r = shortcuts->register_shortcut("Hyper+P", [](const Shortcut&, KeyState) {});
  ASSERT_FALSE(r.ok());
  // The text names both the part that failed and the whole shortcut.
  EXPECT_EQ(r.error(), "unknown modifier \"Hyper\" in the shortcut \"Hyper+P\"");
}

}  // namespace
}  // namespace tumbleden::shell
