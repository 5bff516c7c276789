// Pets coming in to the real program: the starter pets of a first run (from the build tree and from
// an installed copy), a zip handed over by a second launch, and a staging folder left by an import
// that was cut short.
#include <set>

#include <gtest/gtest.h>

#include "gui/program.hpp"
#include "support/pet_sheets.hpp"
#include "support/temp_home.hpp"
#include "support/zip_writer.hpp"

namespace tumbleden {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempHome;
using testing::write_file;

std::set<std::string> pet_folders(const TempHome& home) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(home.data_dir() / "pets", ec)) out.insert(e.path().filename());
  return out;
}

const std::set<std::string> kStarters = {"ember", "moss", "pebble"};

// A first run imports the three starters and brings the first one out; the exit writes it down.
void expect_first_run(const TempHome& home, const fs::path& binary) {
  testing::Program p(home, {}, {}, {}, binary);
  ASSERT_TRUE(testing::eventually([&] { return pet_folders(home) == kStarters; })) << p.log();
  // The first starter comes out; the pets out are written down as they change and at the end.
  const fs::path saved = home.data_dir() / "instances.json";
  EXPECT_TRUE(testing::eventually([&] { return read_file(saved).find("\"l_ember\"") != std::string::npos; }))
      << p.log();
  EXPECT_EQ(p.stop(), 0);
  const std::string instances = read_file(home.data_dir() / "instances.json");
  EXPECT_NE(instances.find("\"l_ember\""), std::string::npos) << instances << p.log();
  EXPECT_EQ(instances.find("\"l_moss\""), std::string::npos) << instances;
  EXPECT_FALSE(p.logged("starter")) << p.log();
}

TEST(ImportProgram, AFirstRunInTheBuildTreeBringsTheStartersAndTheFirstOneOut) {
  TempHome home;
  expect_first_run(home, TUMBLEDEN_BINARY);
}

TEST(ImportProgram, AnInstalledCopyFindsItsStartersToo) {
  TempHome home;
  const fs::path prefix = home.root() / "prefix";
  const fs::path build = fs::path(TUMBLEDEN_BINARY).parent_path();
  const std::string install =
      "cmake --install '" + build.string() + "' --prefix '" + prefix.string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(install.c_str()), 0);
  ASSERT_TRUE(fs::exists(prefix / "share" / "tumbleden" / "resources" / "starters" / "ember" / "pet.json"));
  expect_first_run(home, prefix / "bin" / "tumbleden");
}

TEST(ImportProgram, ASecondLaunchHandsItsZipToTheRunningOneAndLeftoversGo) {
  TempHome home;
  write_file(home.config_dir() / "settings.json", "{}");
  fs::create_directories(home.data_dir() / "pets" / ".staging-0b7e3c1a-5d2f-4e8a-9c61-2f4d8e0a7b13" / ".tumbleden");
  write_file(home.data_dir() / "pets" / ".staging-0b7e3c1a-5d2f-4e8a-9c61-2f4d8e0a7b13" / "pet.json", "{");
  const fs::path zip = home.root() / "Fox.zarvo-pet.zip";
  write_file(zip, testing::zip_bytes({{"Fox/pet.json", R"({"id":"fox","displayName":"Fox"})"},
                                      {"Fox/spritesheet.png", testing::png(testing::zarvo_sheet(2)), 8}}));
  testing::Program first(home);
  ASSERT_TRUE(testing::eventually(testing::manager_visible)) << first.log();
  EXPECT_TRUE(pet_folders(home).empty()) << "the leftover staging folder is gone";
  {
    testing::Program second(home, {zip.string()});
    EXPECT_EQ(second.wait(), 0) << second.log();
  }
  ASSERT_TRUE(testing::eventually([&] { return pet_folders(home) == std::set<std::string>{"fox"}; })) << first.log();
  EXPECT_EQ(first.stop(), 0);
}

}  // namespace
}  // namespace tumbleden
