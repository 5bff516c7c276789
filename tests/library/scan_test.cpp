// The scan of the pets folder and the zarvo pets folder, the guard around reading a pet, and the
// rescan's comparison.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <future>
#include <map>
#include <thread>
#include <set>

#include "library/first_pets.hpp"
#include "library/library.hpp"
#include "library/sheet.hpp"
#include "support/lock_probe.hpp"
#include "support/pet_sheets.hpp"

namespace tumbleden::library {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// Every file and folder below `root` with its size and modification time.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  // Directory links are not followed by default, so the link that points at itself cannot trap the
  // walk.
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
       it != fs::recursive_directory_iterator(); ++it) {
    // lstat describes a link itself, so a dangling or looping link is recorded too and a change of
    // its target is not mistaken for one in this tree.
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    out[it->path().string()] = fmt::format("{} {} {}", st.st_mode, st.st_size, st.st_mtim.tv_nsec);
  }
  return out;
}

class Scan : public ::testing::Test {
 protected:
  // Only the zarvo folder is created. The pets folder stays missing until a test writes a pet, and
  // NoFoldersGiveAnEmptyLibrary relies on that.
  Scan() {
    lib.pets_dir = home.root() / "data" / "pets";
    lib.zarvo_dir = home.root() / "zarvo" / "pets";
    lib.zarvo_cache_dir = home.root() / "cache" / "zarvo";
    fs::create_directories(*lib.zarvo_dir);
  }
  fs::path pets(std::string_view name) const { return lib.pets_dir / name; }
  fs::path zarvo(std::string_view name) const { return *lib.zarvo_dir / name; }
  // An empty result means the scan reported nothing for this folder.
  std::string error_of(const fs::path& folder) const {
    for (const ScanError& e : lib.errors)
      if (e.path == folder) return e.message;
    return "";
  }
  testing::TempHome home;
  PetLibrary lib;
};

TEST_F(Scan, BothFoldersWithLeftoversLinksHiddenPetsAndClashes) {
  testing::write_animation_pet(pets("fox"), "fox", "Fox");
  testing::write_animation_pet(pets("shared"), "shared", "Shared");
  // Only names starting with `.staging-` or `.trash-` are leftovers that a scan deletes. The other
  // three resemble them or are merely hidden, and must stay on disk unread.
  for (const char* name : {".staging-1234", ".trash-old", ".stagingx", ".trash", ".git"})
    write_file(pets(name) / "pet.json", "{}");
  testing::write_animation_pet(home.root() / "elsewhere" / "cat", "cat", "Cat");
  fs::create_directory_symlink(home.root() / "elsewhere" / "cat", pets("linked"));
  fs::create_directories(pets("no-manifest"));

  testing::write_animation_pet(zarvo("owl"), "owl", "Owl");
  testing::write_animation_pet(zarvo("hidden"), "hid", "Hid");
  testing::write_animation_pet(zarvo("clash"), "shared", "Clash");
  fs::create_directories(zarvo("no-manifest"));
  write_file(zarvo("broken") / "pet.json", "{");
  fs::create_directory_symlink(home.root() / "elsewhere" / "cat", zarvo("linked"));
  fs::create_directory_symlink(zarvo("loop"), zarvo("loop"));
  // Taken after the last write of the test and before the scan, so a difference later can only
  // come from scanning.
  const auto zarvo_before = tree_of(*lib.zarvo_dir);

  // The hidden key is made from the folder's path, not from the id "hid" inside its manifest.
  scan_library(lib, {zarvo_pet_key(zarvo("hidden"))});

  // An empty key with an empty error means the folder is passed over in silence. A folder without
  // a manifest is an error among the library's own pets, but not in the zarvo folder, where only
  // the unreadable manifest is reported.
  const struct {
    fs::path folder;
    bool on_disk;
    std::string key;    // empty: not in the library
    std::string error;  // "*": any text
  } cases[] = {
      {pets("fox"), true, "l_fox", ""},
      {pets("shared"), true, "l_shared", ""},
      {pets(".staging-1234"), false, "", ""},
      {pets(".trash-old"), false, "", ""},
      {pets(".stagingx"), true, "", ""},
      {pets(".trash"), true, "", ""},
      {pets(".git"), true, "", ""},
      {pets("linked"), true, "", ""},
      {pets("no-manifest"), true, "", "No such file or directory"},
      {zarvo("owl"), true, zarvo_pet_key(zarvo("owl")), ""},
      {zarvo("hidden"), true, "", ""},
      {zarvo("clash"), true, "", ""},  // the library's pet with that id wins, silently
      {zarvo("no-manifest"), true, "", ""},
      {zarvo("broken"), true, "", "*"},
      {zarvo("linked"), true, "", ""},
  };
  std::set<std::string> keys;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.string());
    // symlink_status looks at the link itself, so a linked pet counts as present because its link
    // was left alone.
    EXPECT_EQ(fs::exists(fs::symlink_status(c.folder)), c.on_disk);
    if (!c.key.empty()) {
      ASSERT_TRUE(lib.pets.contains(c.key));
      EXPECT_EQ(lib.pets.at(c.key).dir, c.folder.string());
      keys.insert(c.key);
    }
    if (c.error == "*")
      EXPECT_FALSE(error_of(c.folder).empty());
    else
      EXPECT_EQ(error_of(c.folder), c.error);
  }
  // The expected keys were checked one by one above, so equal sizes prove that no unexpected pet
  // got in.
  EXPECT_EQ(lib.pets.size(), keys.size());
  EXPECT_EQ(lib.errors.size(), 2u);
  const LibraryEntry& owl = lib.pets.at(zarvo_pet_key(zarvo("owl")));
  EXPECT_EQ(owl.source, PetSource::Zarvo);
  // A zarvo pet's thumbnail goes to the cache folder under its key, which is how its own folder
  // stays unchanged.
  EXPECT_EQ(owl.thumb_path, lib.zarvo_cache_dir / owl.key / "thumb.png");
  EXPECT_TRUE(fs::exists(owl.thumb_path));
  EXPECT_EQ(tree_of(*lib.zarvo_dir), zarvo_before) << "nothing is written in the zarvo folder";

  // Hidden no more: the next scan brings it in.
  scan_library(lib, {});
  EXPECT_TRUE(lib.pets.contains(zarvo_pet_key(zarvo("hidden"))));
}

TEST_F(Scan, NoFoldersGiveAnEmptyLibrary) {
  lib.zarvo_dir = home.root() / "no-such-folder";
  scan_library(lib, {});
  EXPECT_TRUE(lib.pets.empty());
  EXPECT_TRUE(lib.errors.empty());
  // No folder set at all is a separate case from a path that does not exist, and gives the same
  // empty result.
  lib.zarvo_dir.reset();
  scan_library(lib, {});
  EXPECT_TRUE(lib.pets.empty());
}

TEST(GuardedRead, AnExceptionBecomesAnErrorAndTheFlagIsRestored) {
  EXPECT_FALSE(in_guarded_read());
  bool inside = false;
  LibResult<LibraryEntry> r = read_guarded([&]() -> LibResult<LibraryEntry> {
    inside = in_guarded_read();
    // Nested reads leave the outer flag set.
    (void)read_guarded([]() -> LibResult<LibraryEntry> { throw 42; });
    // A lost flag returns another text, which the message check below would catch. The nested read
    // throws an int, so the guard has to catch more than std::exception.
    if (!in_guarded_read()) return LibraryError::invalid("flag lost");
    throw std::runtime_error("boom");
  });
  EXPECT_TRUE(inside);
  ASSERT_FALSE(r.ok());
  // The exception's own text, "boom", is not passed on.
  EXPECT_EQ(r.error().text, "reading this pet crashed");
  EXPECT_FALSE(in_guarded_read());
}

TEST_F(Scan, ARescanChangesOnlyWhenWhatPagesSeeChanged) {
  testing::write_animation_pet(pets("fox"), "fox", "Fox");
  testing::write_animation_pet(zarvo("owl"), "owl", "Owl");
  scan_library(lib, {});
  EXPECT_FALSE(rescan_library_changed(lib, {}));
  fs::create_directories(pets("broken"));  // a new error is not a change
  EXPECT_FALSE(rescan_library_changed(lib, {}));

  const std::string before = lib.pets.at("l_fox").sheet_url;
  // New bytes under the same file name must give a new sheet URL. The scan after that sees no
  // further difference.
  write_file(pets("fox") / "s.gif", testing::tiny_gif(2));
  EXPECT_TRUE(rescan_library_changed(lib, {}));
  EXPECT_NE(lib.pets.at("l_fox").sheet_url, before);
  EXPECT_FALSE(rescan_library_changed(lib, {}));

  // Hiding a pet removes its entry, so it counts as a change even though nothing on disk moved.
  EXPECT_TRUE(rescan_library_changed(lib, {zarvo_pet_key(zarvo("owl"))}));
  EXPECT_EQ(lib.pets.size(), 1u);
}

// The pets that were out, read before the rest: only those keys, never a leftover or a folder
// outside, and never in place of what the library already holds.
TEST_F(Scan, NamedPetsLoadAloneAndAddToWhatIsThere) {
  // The staging folder holds a complete pet, so only its name can keep it out.
  for (const char* name : {"fox", "cat", ".staging-1"}) testing::write_animation_pet(pets(name), name, name);
  testing::write_animation_pet(zarvo("owl"), "owl", "Owl");
  testing::write_animation_pet(zarvo("bat"), "bat", "Bat");
  testing::write_animation_pet(home.root() / "outside", "out", "Out");
  fs::create_symlink(home.root() / "outside", pets("link"));
  Guarded<PetLibrary> guarded(lib);
  // Creates a bare entry. Its presence under the key is enough for the loader to leave it alone,
  // though a readable pet lies on disk.
  guarded.lock()->pets["l_cat"].display_name = "Kept";
  // The bat is both asked for and hidden, and hiding wins.
  load_named_pets(guarded,
                  {"l_fox", "l_cat", "l_.staging-1", "l_link", "l_../outside", "l_gone", zarvo_pet_key(zarvo("owl")),
                   zarvo_pet_key(zarvo("bat"))},
                  {zarvo_pet_key(zarvo("bat"))});
  auto library = guarded.lock();
  std::set<std::string> keys;
  for (const auto& [key, entry] : library->pets) keys.insert(key);
  EXPECT_EQ(keys, (std::set<std::string>{"l_cat", "l_fox", zarvo_pet_key(zarvo("owl"))}));
  EXPECT_EQ(library->pets.at("l_fox").rows.size(), 1u);
  EXPECT_EQ(library->pets.at("l_cat").display_name, "Kept");
  EXPECT_FALSE(fs::exists(pets("cat") / ".tumbleden")) << "a pet not named is not read";
  // Loading pets does not count as an edit, the counter that the import in the next test raises.
  EXPECT_EQ(library->edits, 0u);
}

TEST_F(Scan, ARescanAnalysesWithoutHoldingTheLibrary) {
  testing::write_animation_pet(pets("fox"), "fox", "Fox");
  testing::write_animation_pet(zarvo("owl"), "owl", "Owl");
  Guarded<PetLibrary> guarded(lib);
  {
    testing::LockWhileAnalysing probe(guarded);
    RescanOutcome scan = rescan_library(guarded, {});
    EXPECT_TRUE(scan.changed);
    EXPECT_EQ(scan.count, 2u);
    // The probe could take the library's lock while a pet was being analysed.
    EXPECT_EQ(probe.took, std::vector<bool>{true});
  }
  // A pet imported while a scan ran (after it listed the folder) is not dropped: the scan runs again.
  testing::write_animation_pet(pets("cat"), "cat", "Cat");
  {
    bool imported = false;
    analysis_hook = [&] {
      // The hook can run more than once, and the flag lets only the first call act as the import.
      if (std::exchange(imported, true)) return;
      testing::write_animation_pet(pets("dog"), "dog", "Dog");
      // This lock can be taken only because the scan does not hold the library during analysis.
      auto library = guarded.lock();
      library->pets["l_dog"].display_name = "Dog";
      // The raised counter tells the running scan that the library changed under it, so its result
      // is out of date.
      ++library->edits;
    };
    rescan_library(guarded, {});
    // The hook holds a reference to a local of this block, so it must be cleared before the block
    // ends.
    analysis_hook = nullptr;
    EXPECT_TRUE(imported);
    auto library = guarded.lock();
    EXPECT_TRUE(library->pets.contains("l_cat"));
    ASSERT_TRUE(library->pets.contains("l_dog"));
    // The entry made by the hook had only a name, so a row shows that the repeated scan replaced
    // it.
    EXPECT_EQ(library->pets.at("l_dog").rows.size(), 1u) << "read from its folder";
  }
  // A staging folder of an import under way is not a leftover.
  write_file(pets(".staging-busy") / "pet.json", "{}");
  write_file(pets(".staging-old") / "pet.json", "{}");
  // Both folders have the same content, and this set of folder names alone decides which survives.
  // The lock is released at the end of the statement, before the rescan needs it.
  guarded.lock()->staging_busy.insert(".staging-busy");
  rescan_library(guarded, {});
  EXPECT_TRUE(fs::exists(pets(".staging-busy")));
  EXPECT_FALSE(fs::exists(pets(".staging-old")));
}

}  // namespace
}  // namespace tumbleden::library
