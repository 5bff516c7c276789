// Hit testing and poses: the pose reader, the hit and grip tests, and pet_pose with its masks cache.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "commands/pet.hpp"
#include "library/masks.hpp"
#include "pets/hits.hpp"
#include "pets/pet_fixture.hpp"
#include "support/log_capture.hpp"

namespace tumbleden::pets {
namespace {

using json::Json;

// A 96 × 104 cell at mask scale 2 (48 × 52 cells), frames for cells 0 and 3; in cell 3 only the
// mask cell (5, 0) and the bottom row are solid.
Masks sample_masks() {
  auto m = std::make_shared<library::HitMasks>();
  m->scale = 2;
  m->cell_w = 96;
  m->cell_h = 104;
  m->mask_w = 48;
  m->mask_h = 52;
  auto set = [&](library::FrameMask& f, int x, int y) {
    // Bits run row by row with the lowest bit of each byte first. Mask cell (5, 0) is bit 5 of
    // byte 0, and (0, 51) is k = 2448, which is bit 0 of byte 306.
    const int k = y * 48 + x;
    f.bits[k / 8] |= static_cast<std::uint8_t>(1 << (k % 8));
  };
  for (std::uint32_t cell : {0u, 3u}) {
    library::FrameMask f;
    f.cell = cell;
    // 48 × 52 is 2496 bits, or 312 bytes. The + 7 rounds up, so a mask whose size is not a
    // multiple of 8 would still have room for its last bits.
    f.bits.assign((48 * 52 + 7) / 8, 0);
    // Cell 0 keeps a mask with nothing set, so a test can tell a clear cell from one that has no
    // mask.
    if (cell == 3) {
      set(f, 5, 0);
      for (int x = 0; x < 48; ++x) set(f, x, 51);
    }
    m->frames.push_back(f);
  }
  return m;
}

PoseSlot slot(PetPose pose) { return PoseSlot{pose, sample_masks()}; }

TEST(HitTest, MapsThePointIntoTheShownCellAndReadsOneBit) {
  const Frame frame{100, 200, 96, 124};  // a margin of 20 above a 96 × 104 sprite
  PetPose base;
  base.cell = 3;
  base.margin = 20;
  // The arithmetic for the first row: 110 - 100 = 10 across and 220 - 200 - 20 = 0 down, which at
  // scale 2 is mask cell (5, 0), a solid one. Mirrored, the same point reads x = 96 - 10 = 86,
  // mask column 43, which is clear. The bottom row is hit at 323, as 323 - 220 = 103 falls in mask
  // row 51, while 324 is already outside.
  struct Case {
    const char* what;
    PetPose pose;
    double px, py;
    bool hit;
  };
  PetPose flipped = base;
  flipped.flip = true;
  PetPose lifted = base;
  lifted.lift = 20;
  PetPose other_cell = base;
  other_cell.cell = 7;
  PetPose notch = base;
  // The area spans x 0 to 1000 down to y 500, so the point (150, 323), a hit without it, must now
  // miss.
  notch.hide = HideArea{0, 1000, 500};
  const Case cases[] = {
      {"the solid top cell (x 10..11, y 0..1)", base, 110, 220, true},
      {"the cell beside it", base, 112, 220, false},
      {"in the margin strip above the sprite", base, 110, 219, false},
      {"mirrored: 10 px from the left edge is x 86 of the cell", flipped, 110, 220, false},
      {"mirrored: 85 px from the left edge is x 11 of the cell", flipped, 185, 220, true},
      {"lifted 20: 20 px above the resting top is the top row", lifted, 110, 200, true},
      {"the bottom row", base, 150, 323, true},
      {"below the window", base, 150, 324, false},
      {"a cell the masks lack", other_cell, 110, 220, false},
      {"under the notch island, above its floor", notch, 150, 323, false},
      {"left of the window", base, 99.5, 300, false},
  };
  for (const Case& c : cases) EXPECT_EQ(hit_test(slot(c.pose), frame, c.px, c.py), c.hit) << c.what;
}

// Converting NaN or a too large double to an integer is undefined in C++, so the range checks have
// to come before any conversion to a mask index. The poses show cell 3, which has solid pixels, so
// a miss here is not due to an absent or clear mask.
TEST(HitTest, MissesForEveryOutOfRangeNumber) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  PetPose huge;
  huge.cell = 3;
  huge.margin = -1e308;
  PetPose tall;
  tall.cell = 3;
  tall.margin = 1e6;  // higher than the window: no sprite area at all
  PetPose lifted;
  lifted.cell = 3;
  lifted.lift = 1e300;
  for (const auto& [pose, frame, px, py] :
       {std::tuple{PetPose{3}, Frame{0, 0, 96, 104}, nan, 10.0}, std::tuple{PetPose{3}, Frame{0, 0, 96, 104}, inf, inf},
        std::tuple{huge, Frame{0, 0, 96, 104}, 10.0, 10.0}, std::tuple{tall, Frame{0, 0, 96, 104}, 10.0, 10.0},
        std::tuple{lifted, Frame{0, 0, 96, 104}, 10.0, 10.0},
        std::tuple{PetPose{3}, Frame{-1e308, 0, 1e308, 104}, 0.0, 10.0}})
    EXPECT_FALSE(hit_test(slot(pose), frame, px, py));
  // The point (10, 0) lies on the solid top cell of cell 3 when the sprite is not moved, so the
  // null masks alone make this a miss.
  PoseSlot no_masks{PetPose{3}, nullptr};
  EXPECT_FALSE(hit_test(no_masks, Frame{0, 0, 96, 104}, 10, 0));
}

// The corner (70, 80) moves down by the margin to (70, 100) and the square ends at (86, 116).
// Grown by 2 px it covers 68 to 88 across and 98 to 118 down, both ends included. The lift of 15
// takes no part.
TEST(HitTest, TheGripIsItsSquareGrownBy2PxBelowTheMarginWhateverTheLift) {
  PetPose p;
  p.margin = 20;
  p.lift = 15;
  p.grip = GripArea{70, 80, 16};
  const Frame frame{0, 0, 96, 124};
  EXPECT_TRUE(on_grip(slot(p), frame, 68, 98));   // 2 px left of and above its corner
  EXPECT_TRUE(on_grip(slot(p), frame, 88, 118));  // 2 px beyond the other corner
  EXPECT_FALSE(on_grip(slot(p), frame, 67.9, 110));
  EXPECT_FALSE(on_grip(slot(p), frame, 80, 118.5));
  EXPECT_FALSE(hit_test(slot(p), frame, 80, 110));  // transparent pixels under it
  p.grip.reset();
  EXPECT_FALSE(on_grip(slot(p), frame, 80, 110));
}

// A null grip or hide means there is none, but the key itself must be there: leaving out `hide` is
// an error, while the unknown key `extra` is passed over.
TEST(PoseReader, TakesEveryKeyAndIgnoresUnknownOnes) {
  Result<PetPose> p = read_arg(Json::parse(R"({"cell":4,"flip":true,"margin":12.5,"lift":-3,
      "grip":{"x":1,"y":2,"size":16},"hide":null,"watches":false,"extra":[1]})"),
                               ArgTag<PetPose>{});
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->cell, 4u);
  EXPECT_TRUE(p->flip);
  EXPECT_EQ(p->margin, 12.5);
  EXPECT_EQ(p->lift, -3);
  ASSERT_TRUE(p->grip);
  EXPECT_EQ(p->grip->size, 16);
  EXPECT_FALSE(p->hide);
  struct Case {
    const char* json;
    const char* error;
  };
  // Each object breaks one rule and keeps the rest valid, so the error can only come from that
  // rule. 4294967296 is one more than the largest u32, so it must be refused rather than wrap
  // round to 0.
  const Case cases[] = {
      {R"({"flip":true,"margin":0,"lift":0,"grip":null,"hide":null,"watches":true})", "missing field `cell`"},
      {R"({"cell":1,"flip":true,"margin":0,"lift":0,"grip":null,"watches":true})", "missing field `hide`"},
      {R"({"cell":-1,"flip":true,"margin":0,"lift":0,"grip":null,"hide":null,"watches":true})", "u32"},
      {R"({"cell":4294967296,"flip":true,"margin":0,"lift":0,"grip":null,"hide":null,"watches":true})", "u32"},
      {R"({"cell":1.5,"flip":true,"margin":0,"lift":0,"grip":null,"hide":null,"watches":true})", "u32"},
      {R"({"cell":1,"flip":"yes","margin":0,"lift":0,"grip":null,"hide":null,"watches":true})", "bool"},
      {R"({"cell":1,"flip":true,"margin":"0","lift":0,"grip":null,"hide":null,"watches":true})", "f64"},
      {R"({"cell":1,"flip":true,"margin":0,"lift":0,"grip":{"x":1,"y":2},"hide":null,"watches":true})",
       "missing field `size`"},
      {R"({"cell":1,"flip":true,"margin":0,"lift":0,"grip":[1,2,3],"hide":null,"watches":true})", "GripArea"},
      {R"([1,2])", "PetPose"},
  };
  for (const Case& c : cases) {
    Result<PetPose> r = read_arg(Json::parse(c.json), ArgTag<PetPose>{});
    ASSERT_FALSE(r) << c.json;
    // Only a fragment is searched for, so the wording around the field or type name may change
    // freely.
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.json << ": " << r.error();
  }
}

// ---- pet_pose ---------------------------------------------------------------------------------------

class PetPose_ : public testing::PetFixture {
 protected:
  void SetUp() override {
    PetFixture::SetUp();
    add_pet("l_fox");
    auto library = state->library.lock();
    library::LibraryEntry& e = library->pets.at("l_fox");
    e.rows = {library::RowInfo{6}};
    // The tests change this byte to make the sheet look edited, which is what makes cached masks
    // stale.
    e.sheet_hash[0] = 1;
    put_out("0000000a", "l_fox");
  }
  // The library's loader, counting its calls; the bytes of masks for the entry as it is now.
  commands::MasksLoader loader() {
    // Calls are counted before any failure is decided, so failed loads count as well. A set
    // load_error wins over garbage. The masks copy the hash and cell size from the source they are
    // asked for, which is what lets the cache accept them for that sheet. Their bits are all
    // clear, since these tests never hit-test.
    return [this](const library::MasksSource& s) -> library::LibResult<std::string> {
      ++loads;
      if (load_error) return library::LibraryError::invalid(*load_error);
      if (garbage) return std::string("QVMK?");
      library::HitMasks m;
      m.sheet_hash = s.sheet_hash;
      m.cell_w = s.cell_w;
      m.cell_h = s.cell_h;
      m.scale = 2;
      m.mask_w = s.cell_w / 2;
      m.mask_h = s.cell_h / 2;
      for (std::uint32_t c : s.cells)
        m.frames.push_back({c, std::nullopt, std::vector<std::uint8_t>((m.mask_w * m.mask_h + 7) / 8)});
      return library::encode_hit_masks(m);
    };
  }
  Result<void> pose(const std::string& label = "pet-0000000a", std::uint32_t cell = 0) {
    PetPose p;
    p.cell = cell;
    return commands::store_pet_pose(*state, label, p, loader());
  }

  int loads = 0;
  std::optional<std::string> load_error;
  bool garbage = false;
};

TEST_F(PetPose_, FillsTheSlotOnceWithTheSharedMasksAndKeepsTheWatchersStateAfterwards) {
  testing::LogCapture log;
  ASSERT_TRUE(pose());
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"INFO [pet-0000000a] the backend now tells when the cursor is over the pet"});
  {
    // The block ends the lock on the windows before the next pose() needs the same state.
    auto windows = state->pet_windows.lock();
    PoseSlot& s = *windows->at("pet-0000000a").pose;
    EXPECT_FALSE(s.interactive);
    EXPECT_EQ(s.masks, state->hit_masks.lock()->at("l_fox"));
    // These flags belong to whoever watches the cursor. They are set by hand here so that the
    // second pose can show that it replaces the pose and leaves them alone.
    s.over = s.streaming = true;
    s.interactive = true;
  }
  ASSERT_TRUE(pose("pet-0000000a", 5));
  const PoseSlot s = *record("0000000a").pose;
  EXPECT_EQ(s.pose.cell, 5u);
  EXPECT_TRUE(s.over && s.streaming && s.interactive == true);
  EXPECT_EQ(loads, 1);  // the cached masks still fit the sheet
  EXPECT_EQ(log.lines().size(), 1u);
  // Another window of the same pet shares them too.
  put_out("0000000b", "l_fox");
  ASSERT_TRUE(pose("pet-0000000b"));
  EXPECT_EQ(loads, 1);
  // The pointers are compared, not the contents: both windows must hold the one object from the
  // cache.
  EXPECT_EQ(record("0000000b").pose->masks, record("0000000a").pose->masks);
}

TEST_F(PetPose_, LoadsNewMasksWhenTheSheetChanged) {
  ASSERT_TRUE(pose());
  // Only the hash differs, so the reload is due to that and not to a changed cell size or list of
  // cells.
  state->library.lock()->pets.at("l_fox").sheet_hash[0] = 2;
  ASSERT_TRUE(pose());
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(state->hit_masks.lock()->at("l_fox")->sheet_hash[0], 2);
}

TEST_F(PetPose_, FailuresAreTheLibrarysWordsAndEmptyTheSlot) {
  EXPECT_EQ(pose("pet-nobody").error(), "pet not found: pet-nobody");
  ASSERT_TRUE(pose());
  garbage = true;
  // Without a new hash the cached masks would still fit and the loader, with its garbage, would
  // not be called.
  state->library.lock()->pets.at("l_fox").sheet_hash[0] = 9;
  EXPECT_EQ(pose().error(), "unreadable hit masks");
  EXPECT_FALSE(record("0000000a").pose);
  garbage = false;
  load_error = "disk on fire";
  EXPECT_EQ(pose().error(), "disk on fire");
  // The comma clears the error before the pose is stored. This call has to succeed, because it
  // fills the slot again and so gives the last step something to empty.
  ASSERT_TRUE((load_error.reset(), pose()));
  state->library.lock()->pets.erase("l_fox");
  EXPECT_EQ(pose().error(), "pet not found: l_fox");
  EXPECT_FALSE(record("0000000a").pose);
}

TEST_F(PetPose_, AWindowThatWentWhileItsMasksLoadedIsNoFailure) {
  commands::MasksLoader inner = loader();
  // The window goes in the middle of the load, between the request and its answer. Erasing takes
  // the lock on the windows, so the load has to run while that lock is free. The masks are kept
  // all the same, ready for the pet's next window.
  auto going = [&](const library::MasksSource& s) {
    state->pet_windows.lock()->erase("pet-0000000a");
    return inner(s);
  };
  EXPECT_TRUE(commands::store_pet_pose(*state, "pet-0000000a", PetPose{}, going));
  EXPECT_TRUE(state->hit_masks.lock()->contains("l_fox"));
}

// The window is out and its pet is in the library, so the refusal can only come from reading the
// argument. The answer names the command, and the slot stays empty.
TEST_F(PetPose_, TheCommandRefusesAMalformedPoseBeforeLookingAtAnything) {
  std::string answer = call("pet-0000000a", "pet_pose", Json{{"pose", Json{{"cell", "three"}}}});
  EXPECT_EQ(answer.rfind("err ", 0), 0u) << answer;
  EXPECT_NE(answer.find("pet_pose"), std::string::npos) << answer;
  EXPECT_FALSE(record("0000000a").pose);
}

}  // namespace
}  // namespace tumbleden::pets
