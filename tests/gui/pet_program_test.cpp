// The real program with a pet in its pets folder and two pets saved as out: at start both come out
// as see-through, override-redirect windows that take clicks only on the pet's body, one of them
// under a fresh id because its saved one was not the program's; at the end instances.json says so.
#include <cstdlib>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "app/instances.hpp"
#include "gui/program.hpp"
#include "pets/pet.hpp"
#include "support/pet_sheets.hpp"
#include "support/temp_home.hpp"

// Last: its macros (None, Bool, Status) would break the headers above.
#include "gui/pets_on_screen.hpp"

namespace tumbleden {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

using testing::pet_windows_on_screen;
using testing::PetWindowSeen;

TEST(PetProgram, SavedPetsComeOutSeeThroughAndClickThroughWithIdsOfTheirOwn) {
  TempHome home;
  testing::saved_fox_pets(home, R"([
    {"id": "0a0b0c0d", "petKey": "l_fox", "scale": 0.5, "x": 300, "y": 500, "stay": false, "lane": "top"},
    {"id": "pet:menu", "petKey": "l_fox", "scale": 0.5, "x": null, "y": null, "stay": false, "lane": "bottom"}])");
  {
    // The pointer stays away from the pets: over one, its whole window would take clicks.
    ASSERT_EQ(std::system("xdotool mousemove 1900 10"), 0);
    testing::Program p(home);
    ASSERT_TRUE(testing::eventually([] { return pet_windows_on_screen().size() == 2; })) << p.log();
    for (const PetWindowSeen& w : pet_windows_on_screen()) {
      EXPECT_TRUE(w.override_redirect);
      EXPECT_EQ(w.depth, 32);
      // The cell at scale 0.5 and the margin above it for bubbles.
      EXPECT_EQ(std::pair(w.w, w.h), std::pair(96, 104 + 35));
      // Only the figure takes clicks: its body and head, well inside the window.
      EXPECT_FALSE(w.input.empty());
      for (const XRectangle& r : w.input) {
        EXPECT_GE(r.x, 30);
        EXPECT_LE(r.x + r.width, 66);
        EXPECT_GE(r.y, 35 + 15);
        EXPECT_LE(r.y + r.height, 35 + 98);
      }
    }
    EXPECT_EQ(p.stop(), 0);
  }
  Result<std::vector<Instance>> saved = parse_instances_file(testing::read_file(home.data_dir() / "instances.json"));
  ASSERT_TRUE(saved.ok());
  ASSERT_EQ(saved->size(), 2u);
  std::set<std::string> ids;
  for (const Instance& pet : *saved) {
    EXPECT_TRUE(pets::is_pet_id(pet.id)) << pet.id;
    EXPECT_EQ(pet.lane, Lane::Bottom);
    EXPECT_EQ(pet.scale, 0.5);
    ids.insert(pet.id);
  }
  EXPECT_TRUE(ids.contains("0a0b0c0d"));
}

}  // namespace
}  // namespace tumbleden
