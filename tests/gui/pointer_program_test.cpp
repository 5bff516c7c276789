// The real program with a pet that stays where it stands: the pointer on its body makes the whole
// window take input, and moving away gives the pet's own rectangles back.
#include <cstdlib>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gui/program.hpp"
#include "support/pet_sheets.hpp"
#include "support/temp_home.hpp"

// Last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace tumbleden {
namespace {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

struct PetSeen {
  Rect window;              // on the screen
  std::vector<Rect> input;  // the input shape, in window coordinates
};

std::optional<PetSeen> the_pet() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return std::nullopt;
  std::optional<PetSeen> out;
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (XQueryTree(d, root, &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n && !out; ++i) {
      char* name = nullptr;
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
      if (!XFetchName(d, children[i], &name) || !name) continue;
      const bool pet = std::string(name) == "Tumbleden Pet";
      XFree(name);
      if (!pet) continue;
      PetSeen seen{{a.x, a.y, a.width, a.height}, {}};
      int count = 0, ordering = 0;
      if (XRectangle* rects = XShapeGetRectangles(d, children[i], ShapeInput, &count, &ordering)) {
        for (int k = 0; k < count; ++k) seen.input.push_back({rects[k].x, rects[k].y, rects[k].width, rects[k].height});
        XFree(rects);
      }
      out = seen;
    }
    if (children) XFree(children);
  }
  XCloseDisplay(d);
  return out;
}

bool whole_window(const PetSeen& p) { return p.input == std::vector<Rect>{{0, 0, p.window.w, p.window.h}}; }

void move_pointer(int x, int y) { ASSERT_EQ(std::system(fmt::format("xdotool mousemove {} {}", x, y).c_str()), 0); }

TEST(PointerProgram, ThePointerOnARestingPetsBodyMakesItsWindowTakeInputAndAwayGivesItsShapeBack) {
  testing::TempHome home;
  testing::saved_fox_pets(home, R"([{"id": "0a0b0c0d", "petKey": "l_fox", "scale": 1, "x": 600, "y": 600,
                                     "stay": true, "lane": "bottom"}])");
  move_pointer(1900, 10);
  testing::Program p(home);
  // Settled: shown, with a shape of its own that is not the whole window.
  std::optional<PetSeen> away;
  ASSERT_TRUE(testing::eventually([&] {
    std::optional<PetSeen> now = the_pet();
    if (!now || now->input.empty() || whole_window(*now)) return false;
    const bool same = away && away->window == now->window && away->input == now->input;
    away = now;
    return same;
  })) << p.log();

  // The middle of the largest rectangle of its shape lies on its body.
  Rect body = away->input.front();
  for (const Rect& r : away->input)
    if (r.w * r.h > body.w * body.h) body = r;
  move_pointer(away->window.x + body.x + body.w / 2, away->window.y + body.y + body.h / 2);
  EXPECT_TRUE(testing::eventually([] {
    std::optional<PetSeen> now = the_pet();
    return now && whole_window(*now);
  })) << p.log();

  move_pointer(1900, 10);
  EXPECT_TRUE(testing::eventually([] {
    std::optional<PetSeen> now = the_pet();
    return now && !now->input.empty() && !whole_window(*now);
  })) << p.log();
  EXPECT_EQ(p.stop(), 0);
}

}  // namespace
}  // namespace tumbleden
