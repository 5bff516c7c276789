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
#include "gui/pets_on_screen.hpp"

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
  std::vector<testing::PetWindowSeen> all = testing::pet_windows_on_screen();
  if (all.empty()) return std::nullopt;
  const testing::PetWindowSeen& w = all.front();
  PetSeen seen{{w.x, w.y, w.w, w.h}, {}};
  for (const XRectangle& r : w.input) seen.input.push_back({r.x, r.y, r.width, r.height});
  return seen;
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

  // The middle of the largest rectangle of its shape lies on its body. Two equal readings need not
  // be the last: a page still placing its pet moves the window (or changes its shape) after them,
  // so the pointer follows the body as it is now until the window takes input.
  std::optional<std::pair<int, int>> pointer_at;
  EXPECT_TRUE(testing::eventually([&] {
    std::optional<PetSeen> now = the_pet();
    if (!now) return false;
    if (whole_window(*now)) return true;
    if (now->input.empty()) return false;
    Rect body = now->input.front();
    for (const Rect& r : now->input)
      if (r.w * r.h > body.w * body.h) body = r;
    const std::pair<int, int> middle{now->window.x + body.x + body.w / 2, now->window.y + body.y + body.h / 2};
    if (pointer_at != middle) {
      move_pointer(middle.first, middle.second);
      pointer_at = middle;
    }
    return false;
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
