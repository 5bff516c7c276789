// The real program with one pet out, seen from outside as a user sees it: the pet falls to the floor
// of the work area and walks along it; its window takes clicks only on the pet's body, so a click
// on a see-through corner reaches the window below; a tap makes it jump, a throw moves it and is
// saved once it lands, Ctrl+wheel resizes it and saves the size; in debug mode the masks show.
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/instances.hpp"
#include "gui/program.hpp"
#include "support/pet_sheets.hpp"
#include "support/temp_home.hpp"

// Last: its macros (None, Bool, Status) would break the headers above.
#include "gui/pets_on_screen.hpp"

namespace tumbleden {
namespace {

using testing::eventually;
using testing::TempHome;

// The fixture's figure at scale 0.5 in its 96 × 139 window: 35 points of margin, then the cell,
// with the body from x 43 to 53 and the feet at y 35 + 90.
constexpr int kMargin = 35;
constexpr int kFeet = kMargin + 90;
constexpr int kFloor = 1080;  // Xvfb's work area is the whole screen

using Seen = testing::PetWindowSeen;

class Screen {
 public:
  Screen() : d_(XOpenDisplay(nullptr)) {}
  ~Screen() {
    if (d_) XCloseDisplay(d_);
  }
  Display* display() const { return d_; }

  // The one viewable window titled "Tumbleden Pet", if there is one.
  std::optional<Seen> pet() const {
    std::vector<Seen> all = testing::pet_windows_on_screen(d_);
    if (all.empty()) return std::nullopt;
    return all.back();
  }

  // The pixels of a window as premultiplied ARGB.
  std::vector<std::uint32_t> pixels(const Seen& s) const {
    std::vector<std::uint32_t> out;
    XImage* image = XGetImage(d_, s.id, 0, 0, s.w, s.h, AllPlanes, ZPixmap);
    if (!image) return out;
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) out.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)));
    XDestroyImage(image);
    return out;
  }

 private:
  Display* d_;
};

void xdotool(const std::string& args) {
  const std::string cmd = "xdotool " + args;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A home with the fixture pet (a grid sheet of 8 × 11 cells of 192 × 208) and one pet of it out
// with no place saved yet, as after a first run.
void write_home(const TempHome& home, std::string_view settings) {
  testing::write_file(home.config_dir() / "settings.json", settings);
  testing::write_pet(home.data_dir() / "pets" / "fox",
                     R"({"id": "fox", "displayName": "Fox", "spriteVersionNumber": 2})", "spritesheet.webp",
                     testing::png(testing::zarvo_sheet(2)));
  testing::write_file(home.data_dir() / "instances.json", R"([
    {"id": "0a0b0c0d", "petKey": "l_fox", "scale": 0.5, "x": null, "y": null, "stay": false, "lane": "bottom"}])");
}

std::optional<Instance> saved_pet(const TempHome& home) {
  Result<std::vector<Instance>> saved = parse_instances_file(testing::read_file(home.data_dir() / "instances.json"));
  if (!saved.ok() || saved->size() != 1) return std::nullopt;
  return saved->front();
}

TEST(PetLife, FallsToTheFloorOfTheWorkAreaThenWalksAlongItAndStaysOnScreen) {
  TempHome home;
  write_home(home, R"({"activity": "lively", "walkSpeed": "fast"})");
  Screen screen;
  ASSERT_TRUE(screen.display());
  xdotool("mousemove 1900 10");
  testing::Program p(home);
  std::optional<Seen> first;
  ASSERT_TRUE(eventually([&] { return (first = screen.pet()).has_value(); })) << p.log();
  EXPECT_EQ(std::pair(first->w, first->h), std::pair(96, 104 + kMargin));
  // Out for the first time: it starts a third of the way down the work area and falls.
  EXPECT_LT(first->y, kFloor / 2) << "seen first at y " << first->y;
  ASSERT_TRUE(eventually([&] { return screen.pet()->y + kFeet == kFloor; }, std::chrono::seconds(10)))
      << "feet at " << screen.pet()->y + kFeet;
  const int landed_x = screen.pet()->x;
  // Lively, it walks along the floor within a minute, and the floor keeps it.
  bool walked = false;
  for (int i = 0; i < 600 && !walked; ++i) {
    sleep_ms(100);
    const Seen s = *screen.pet();
    ASSERT_GE(s.x, 0);
    ASSERT_LE(s.x + s.w, 1920);
    if (s.y + kFeet == kFloor && std::abs(s.x - landed_x) >= 40) walked = true;
  }
  EXPECT_TRUE(walked) << p.log();
  EXPECT_EQ(p.stop(), 0);
}

TEST(PetLife, TakesClicksOnlyOnItsBodyAndAnswersTapsThrowsAndResizing) {
  TempHome home;
  write_home(home, R"({"wander": false})");
  Screen screen;
  Display* d = screen.display();
  ASSERT_TRUE(d);
  // A plain window under the whole screen, to see which clicks pass through the pet.
  Window below = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1920, 1080, 0, 0, 0x336699);
  XSelectInput(d, below, ButtonPressMask);
  XMapWindow(d, below);
  XSync(d, False);
  auto presses_below = [&] {
    int n = 0;
    XEvent e;
    while (XCheckWindowEvent(d, below, ButtonPressMask, &e)) ++n;
    return n;
  };
  xdotool("mousemove 1900 10");
  testing::Program p(home, {}, {}, {{"TUMBLEDEN_DEBUG", "1"}});
  // Landed and standing: the debug log's mode lines say so.
  ASSERT_TRUE(eventually([&] { return p.logged("land → idle"); })) << p.log();
  Seen s = *screen.pet();
  ASSERT_EQ(s.y + kFeet, kFloor);
  presses_below();

  // While the pointer is away, only the figure's rectangles take clicks.
  ASSERT_FALSE(s.input.empty());
  for (const XRectangle& r : s.input) {
    EXPECT_GE(r.x, 0);
    EXPECT_GE(r.y, kMargin);
    EXPECT_LE(r.x + r.width, s.w);
    EXPECT_LE(r.y + r.height, s.h);
  }

  // Debug mode draws the masks: pink where the widened mask goes past the figure.
  auto pink = [&] {
    int n = 0;
    for (std::uint32_t px : screen.pixels(s)) {
      const unsigned r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
      if (r > 0xe0 && g < 0x10 && b > 0x30 && b < 0x70) ++n;
    }
    return n;
  };
  EXPECT_TRUE(eventually([&] { return pink() > 20; }, std::chrono::seconds(5))) << "no mask drawn";

  std::string rects;
  for (const XRectangle& r : s.input) rects += fmt::format(" {},{} {}x{}", r.x, r.y, r.width, r.height);
  // A click on a see-through corner reaches the window below; one on the body does not.
  xdotool(fmt::format("mousemove {} {} click 1", s.x + 4, s.y + kMargin + 4));
  EXPECT_TRUE(eventually([&] { return presses_below() == 1; }, std::chrono::seconds(5)));
  xdotool(fmt::format("mousemove {} {} click 1", s.x + 48, s.y + kMargin + 70));
  EXPECT_TRUE(eventually([&] { return p.logged("→ jump"); }, std::chrono::seconds(5))) << p.log();
  EXPECT_EQ(presses_below(), 0) << "at " << s.x << "," << s.y << " input" << rects;
  ASSERT_TRUE(eventually([&] { return p.logged("jump → idle"); }, std::chrono::seconds(10)));

  // A drag and throw to the right: the window flies and lands, and once it rests its place is
  // saved (800 ms later): the cell's top-left corner, below the margin.
  s = *screen.pet();
  xdotool(fmt::format("mousemove {} {} mousedown 1", s.x + 48, s.y + kMargin + 70));
  for (int i = 1; i <= 10; ++i) xdotool(fmt::format("mousemove {} {}", s.x + 48 + 30 * i, s.y + kMargin + 70 - 20 * i));
  xdotool("mouseup 1");
  xdotool("mousemove 1900 10");
  std::optional<Seen> now;
  std::optional<Instance> saved;
  EXPECT_TRUE(eventually([&] {
    now = screen.pet();
    saved = saved_pet(home);
    return now->x > s.x + 200 && now->y + kFeet == kFloor && saved && saved->x == now->x &&
           saved->y == now->y + kMargin;
  })) << "at "
      << now->x << "," << now->y << " from " << s.x << "; " << testing::read_file(home.data_dir() / "instances.json");

  // Ctrl and the wheel over the pet make it smaller; the size is saved 400 ms later.
  ASSERT_TRUE(eventually([&] { return p.logged("→ idle"); }));
  now = screen.pet();
  xdotool(fmt::format("mousemove {} {} keydown ctrl click 5 click 5 keyup ctrl", now->x + 48, now->y + kMargin + 70));
  xdotool("mousemove 1900 10");
  ASSERT_TRUE(eventually([&] { return screen.pet()->w < 96; }, std::chrono::seconds(5)));
  EXPECT_TRUE(eventually([&] {
    saved = saved_pet(home);
    return saved && saved->scale < 0.5 && std::abs(saved->scale * 192 - screen.pet()->w) <= 1;
  })) << testing::read_file(home.data_dir() / "instances.json");

  EXPECT_EQ(p.stop(), 0);
  XDestroyWindow(d, below);
}

}  // namespace
}  // namespace tumbleden
