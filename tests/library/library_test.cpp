// The library record: keys, the entry's page form, lookups, the library order, and the scan of the
// pets folder.
#include "library/library.hpp"

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "library/sheet.hpp"
#include "support/pet_sheets.hpp"

namespace tumbleden::library {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::write_file;

// Fills in only what ordering and lookups need. The id stays empty unless given, so tests that
// search by id have to pass one.
LibraryEntry entry(std::string key, std::string name, PetSource source = PetSource::Library, std::string id = "") {
  LibraryEntry e;
  e.key = std::move(key);
  e.display_name = std::move(name);
  e.source = source;
  e.id = std::move(id);
  return e;
}

std::vector<std::string> sorted_names(const PetLibrary& lib) {
  std::vector<std::string> out;
  for (const LibraryEntry& e : list_library_sorted(lib)) out.push_back(e.display_name);
  return out;
}

TEST(Library, ZarvoKeysHashTheResolvedFolder) {
  testing::TempHome home;
  fs::create_directories(home.root() / "a" / "fox");
  fs::create_directories(home.root() / "b" / "fox");
  // The link replaces the parent folder, not the pet's own, so the whole path has to be resolved
  // for the two keys to agree.
  fs::create_directory_symlink(home.root() / "a", home.root() / "link");
  const std::string key = zarvo_pet_key(home.root() / "a" / "fox");
  // The length is the two characters of "z_" and twelve hex digits; the search below starts at 2
  // to leave the prefix out.
  ASSERT_EQ(key.size(), 14u);
  EXPECT_TRUE(key.starts_with("z_"));
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef", 2), std::string::npos);
  EXPECT_EQ(zarvo_pet_key(home.root() / "link" / "fox"), key);
  EXPECT_EQ(zarvo_pet_key(home.root() / "a" / "." / "fox"), key);
  // Both folders are called `fox`, so the key has to come from the whole path and not from the
  // last name in it.
  EXPECT_NE(zarvo_pet_key(home.root() / "b" / "fox"), key);
  // A folder that cannot be resolved is hashed as given.
  EXPECT_EQ(zarvo_pet_key("/no/such/folder"), "z_1237cdc01b21");
}

TEST(Library, TheOrderIsSourceThenTheFullyLowerCasedName) {
  PetLibrary lib;
  // Aaron would come first by name but is a Zarvo pet, so it follows the library pets. Alice
  // before bob shows that case is ignored, since plain byte order also puts capitals first only by
  // chance here.
  lib.pets = {
      {"l_b", entry("l_b", "bob")}, {"l_a", entry("l_a", "Alice")}, {"z_1", entry("z_1", "Aaron", PetSource::Zarvo)}};
  EXPECT_EQ(sorted_names(lib), (std::vector<std::string>{"Alice", "bob", "Aaron"}));

  // Not ASCII: Ä lower-cases to ä; İ to i and a combining dot (the full mapping), after "ic".
  lib.pets = {{"l_1", entry("l_1", "Äb")},  {"l_2", entry("l_2", "äa")}, {"l_3", entry("l_3", "B")},
              {"l_4", entry("l_4", "İb")},  {"l_5", entry("l_5", "ia")}, {"l_6", entry("l_6", "ic")},
              {"l_7", entry("l_7", "Bob")}, {"l_8", entry("l_8", "bo")}};
  // "bo" precedes "Bob" because it is a prefix of "bob". "İb" becomes i, a combining dot and b;
  // the dot's bytes lie above ASCII, so it sorts after "ic". The names that start with ä come last
  // for the same reason.
  EXPECT_EQ(sorted_names(lib), (std::vector<std::string>{"B", "bo", "Bob", "ia", "ic", "İb", "äa", "Äb"}));

  // Ties keep key order.
  lib.pets = {{"l_z", entry("l_z", "Same")}, {"l_a", entry("l_a", "same")}, {"l_m", entry("l_m", "SAME")}};
  // The three names are equal once lower-cased, so the keys are compared in their place.
  std::vector<std::string> keys;
  for (const LibraryEntry& e : list_library_sorted(lib)) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"l_a", "l_m", "l_z"}));
}

TEST(Library, TheEntryIsWrittenWithEveryFieldInOrder) {
  LibraryEntry e = entry("l_odd name?", "Odd", PetSource::Library, "odd");
  e.description = "";
  e.version = 1;
  // The values are frames, bottom, top, left and right, in that order, as the JSON below shows;
  // bottom comes before top.
  e.rows = {{8, 180, 50, 81, 111}};
  // The URLs are built from the key and the first eight characters of the hash. The key's space
  // and question mark are escaped there as %20 and %3F, while `key` and `dir` keep them as they
  // are.
  set_resource_urls(e, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
  e.dir = "/pets/odd name?";
  e.added = 1700000000;
  EXPECT_EQ(
      json::to_compact(write_library_entry(e)).value(),
      R"({"key":"l_odd name?","id":"odd","displayName":"Odd","description":"","kind":null,"version":1,)"
      R"("source":"library","layout":{"kind":"zarvo"},"rows":[{"frames":8,"bottom":180,"top":50,"left":81,"right":111}],)"
      R"("runFacing":null,"sheetUrl":"tumbleden://localhost/sheet/l_odd%20name%3F?v=01234567",)"
      R"("thumbUrl":"tumbleden://localhost/thumb/l_odd%20name%3F?v=01234567",)"
      R"("masksUrl":"tumbleden://localhost/masks/l_odd%20name%3F?v=01234567.1","dir":"/pets/odd name?","added":1700000000})");

  // Now the fields that were written as null, or with their plain form, are given values.
  e.kind = "cat";
  e.source = PetSource::Zarvo;
  e.animation = AnimationMeta{64, 48, 4, 3, {100, 200, 300}, Facing::Left, true};
  // A fixed facing of right means row 1 runs right, row 2 runs left, and row 1 is the base.
  e.run_facing = fixed_run_facing(Facing::Right);
  const Json j = write_library_entry(e);
  EXPECT_EQ(j["kind"], "cat");
  EXPECT_EQ(j["source"], "zarvo");
  EXPECT_EQ(
      j["layout"].dump(),
      R"({"kind":"animation","cellW":64,"cellH":48,"cols":4,"delays":[100,200,300],"faces":"left","pixelated":true})");
  EXPECT_EQ(j["runFacing"].dump(), R"({"row1":"right","row2":"left","base":1})");
  // All fifteen fields are present whether or not they have a value, as in the first text, where
  // an unset one is written as null.
  EXPECT_EQ(j.size(), 15u);
}

TEST(Library, LookupsAndTakenNames) {
  testing::TempHome home;
  PetLibrary lib;
  lib.pets_dir = home.root() / "pets";
  // `z_2` is written before `z_1` and both have the id `owl`, so the lookup below shows that key
  // order decides.
  lib.pets = {{"l_fox", entry("l_fox", "Fox", PetSource::Library, "fox")},
              {"z_2", entry("z_2", "Owl", PetSource::Zarvo, "owl")},
              {"z_1", entry("z_1", "Owl too", PetSource::Zarvo, "owl")}};
  EXPECT_EQ(find_pet(lib, "l_fox")->display_name, "Fox");
  EXPECT_EQ(find_pet(lib, "l_Fox"), nullptr);
  EXPECT_EQ(find_zarvo_pet_by_id(lib, "owl")->key, "z_1") << "the first in key order";
  EXPECT_EQ(find_zarvo_pet_by_id(lib, "fox"), nullptr) << "library pets are not zarvo pets";

  write_file(lib.pets_dir / "notes.txt", "a plain file");
  // The link's target does not exist. The check for a taken name follows links, so this one counts
  // as free while the link to a real folder counts as taken.
  fs::create_directory_symlink(home.root() / "nowhere", lib.pets_dir / "dangling");
  fs::create_directory_symlink(home.root(), lib.pets_dir / "home");
  EXPECT_TRUE(folder_name_taken(lib, "notes.txt"));
  EXPECT_TRUE(folder_name_taken(lib, "home"));
  EXPECT_FALSE(folder_name_taken(lib, "dangling"));
  EXPECT_FALSE(folder_name_taken(lib, "cat"));
  // No folder called `owl` exists; the name is taken by the id of a Zarvo pet.
  EXPECT_TRUE(folder_name_taken(lib, "owl"));

  // The `library::` is needed: the argument is a `std::filesystem::path`, so an unqualified call
  // would also find the standard function of the same name. Unlike that one, this does not follow
  // links, as the next check shows.
  EXPECT_TRUE(library::is_regular_file(lib.pets_dir / "notes.txt"));
  fs::create_symlink(lib.pets_dir / "notes.txt", home.root() / "note-link");
  EXPECT_FALSE(library::is_regular_file(home.root() / "note-link"));
  EXPECT_FALSE(library::is_regular_file(lib.pets_dir));
  write_file(home.root() / "real" / "pet.json", "{}");
  fs::create_directories(home.root() / "empty");
  fs::create_directory_symlink(home.root() / "real", home.root() / "linked");
  EXPECT_TRUE(holds_pet_manifest(home.root() / "real"));
  // Here a link to a folder is followed, in contrast to the file check above.
  EXPECT_TRUE(holds_pet_manifest(home.root() / "linked"));
  EXPECT_FALSE(holds_pet_manifest(home.root() / "empty"));
  EXPECT_FALSE(holds_pet_manifest(home.root() / "real" / "pet.json"));
}

TEST(Library, TheScanLoadsEveryPetFolderAndListsThoseThatFail) {
  testing::TempHome home;
  PetLibrary lib;
  lib.pets_dir = home.root() / "data" / "pets";
  // The first scan starts with neither `pets` nor its parent `data` on disk, so it has to make
  // both.
  scan_library(lib, {});
  EXPECT_TRUE(fs::is_directory(lib.pets_dir)) << "made when missing";
  EXPECT_TRUE(lib.pets.empty());
  EXPECT_TRUE(lib.errors.empty());

  const std::string sheet = testing::png(testing::zarvo_sheet(1));
  // The manifest has no id, so the folder name becomes the id. The sheet holds PNG data under a
  // .webp name and still loads, so its format is not taken from the extension.
  testing::write_pet(lib.pets_dir / "fox", R"({"displayName": "Fox"})", "spritesheet.webp", sheet);
  // This folder and the next three entries other than `empty` are passed over without an error: a
  // hidden name, a name that is not UTF-8, a link and a loose file.
  testing::write_pet(lib.pets_dir / ".hidden", R"({"id": "h"})", "spritesheet.webp", sheet);
  testing::write_pet(lib.pets_dir / "bad\xff", R"({"id": "b"})", "spritesheet.webp", sheet);
  fs::create_directories(lib.pets_dir / "empty");
  fs::create_directory_symlink(lib.pets_dir / "fox", lib.pets_dir / "fox-link");
  write_file(lib.pets_dir / "loose.json", "{}");
  // An error from an earlier scan must be gone afterwards, or a folder that has since been mended
  // would stay listed.
  lib.errors.push_back({"/old", "from before"});
  scan_library(lib, {});
  ASSERT_EQ(lib.pets.size(), 1u);
  const LibraryEntry& fox = lib.pets.at("l_fox");
  EXPECT_EQ(fox.id, "fox");
  EXPECT_EQ(fox.thumb_path, lib.pets_dir / "fox" / ".tumbleden" / "thumb.png");
  EXPECT_TRUE(fs::exists(fox.thumb_path));
  ASSERT_EQ(lib.errors.size(), 1u);
  EXPECT_EQ(lib.errors[0].path, lib.pets_dir / "empty");
  // The text is the system's own message for the missing pet.json.
  EXPECT_EQ(lib.errors[0].message, "No such file or directory");
  // The hidden folder has no analysis folder, so it was skipped before loading and not dropped
  // afterwards.
  EXPECT_FALSE(fs::exists(lib.pets_dir / ".hidden" / ".tumbleden"));
}

}  // namespace
}  // namespace tumbleden::library
