// The real program with two saved pets whose shared web process is killed: both come back where they
// stood, again in one shared process, with a line each in the log; killed again within 30 s they are
// left as they are, and the program goes on.
#include <signal.h>

#include <gtest/gtest.h>

#include "gui/pet_support.hpp"
#include "gui/program.hpp"
#include "support/pet_sheets.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

int visible_pets() {
  FILE* out = popen("xdotool search --onlyvisible --name '^Tumbleden Pet$' 2>/dev/null | wc -l", "r");
  int n = 0;
  if (out) {
    if (fscanf(out, "%d", &n) != 1) n = 0;
    pclose(out);
  }
  return n;
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(PetCrashProgram, PetsComeBackInOneSharedProcessOnceAndAreLeftAfterASecondDeathWithin30s) {
  TempHome home;
  testing::saved_fox_pets(home, R"([
    {"id": "0a0b0c0d", "petKey": "l_fox", "scale": 0.5, "x": 300, "y": 500, "stay": false, "lane": "bottom"},
    {"id": "0a0b0c0e", "petKey": "l_fox", "scale": 0.5, "x": 600, "y": 500, "stay": false, "lane": "bottom"}])");
  testing::Program p(home);
  ASSERT_TRUE(testing::eventually([] { return visible_pets() == 2; })) << p.log();
  // Without a tray the manager opens too, with a web process of its own.
  testing::eventually([] { return false; }, std::chrono::seconds(2));
  auto expected = [] { return testing::manager_visible() ? 2u : 1u; };
  ASSERT_TRUE(testing::eventually([&] { return testing::web_process_ids(p.pid()).size() == expected(); })) << p.log();

  // Every page process dies: the pets are built again, the manager (if open) reloads in place.
  for (int pid : testing::web_process_ids(p.pid())) kill(pid, SIGKILL);
  const std::string first = "the pet-0a0b0c0d page stopped (Crashed); loading it again";
  const std::string second = "the pet-0a0b0c0e page stopped (Crashed); loading it again";
  ASSERT_TRUE(testing::eventually([&] { return p.logged(first) && p.logged(second); })) << p.log();
  ASSERT_TRUE(testing::eventually([&] {
    return visible_pets() == 2 && testing::web_process_ids(p.pid()).size() == expected();
  })) << p.log();
  EXPECT_EQ(count(p.log(), first), 1u);
  // WebKit ends the whole program (readPIDFromPeer) when a web process dies while it is still being
  // launched, as the reloading manager's may be: let the launches finish before the second kill.
  testing::eventually([] { return false; }, std::chrono::seconds(2));

  // Again within 30 s: left as they are, and the program still runs.
  for (int pid : testing::web_process_ids(p.pid())) kill(pid, SIGKILL);
  ASSERT_TRUE(testing::eventually([&] {
    return p.logged("the pet-0a0b0c0d page stopped again (Crashed); left as it is") &&
           p.logged("the pet-0a0b0c0e page stopped again (Crashed); left as it is");
  })) << p.log();
  testing::eventually([] { return false; }, std::chrono::seconds(1));
  EXPECT_TRUE(testing::web_process_ids(p.pid()).empty()) << "not reloaded in a loop";
  EXPECT_EQ(count(p.log(), first), 1u);
  EXPECT_EQ(p.stop(), 0);
  EXPECT_NE(testing::read_file(home.data_dir() / "instances.json").find("0a0b0c0e"), std::string::npos);
}

}  // namespace
}  // namespace tumbleden
