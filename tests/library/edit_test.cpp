// Edits of pet.json: the tree keeps every key and every number's text, the rewrite lists keys
// sorted, and what the file became since the pet was loaded is refused without touching it.
#include "library/edit.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "library/manifest.hpp"
#include "library/sheet.hpp"
#include "support/pet_sheets.hpp"

namespace tumbleden::library {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Covers two levels: JSON text going through parse and write, then rename and facing edits on pet
// folders in a temporary home. The PetEdit fixture owns that home and a PetLibrary; add() writes a
// folder, loads it and stores the entry under a key, and the edit calls look the pet up by that
// key, so add() comes first. The edit tests compare the returned result, the entry in lib.pets and
// the bytes on disk. A refusal must leave the entry and the file alone, while a failed reload
// leaves the new file beside the old entry.
TEST(PetJsonTree, KeepsUnknownKeysAndNumbersAsWrittenAndSortsKeys) {
  // Each number breaks if it is converted on the way: 9007199254740993 is 2^53 + 1, which a double
  // turns into ...992, and 1.50, -0 and 1E+5 would lose their spelling.
  const std::string in = R"({"zeta": 1.50, "id": 1.50, "big": 123456789012345678901234567890, "huge": 9007199254740993,
    "neg": -0, "exp": 1E+5, "tumbleden": {"b": [1.0, {"y": 2, "x": 3e-2}], "a": null, "": {}},
    "displayName": "Fox \u00e9\n", "\u00fcber": true, "Zed": [], "list": [[], {}]})";
  LibResult<json::Json> tree = parse_pet_json_tree(in);
  ASSERT_TRUE(tree.ok()) << tree.error().text;
  LibResult<std::string> out = write_pet_json_tree(*tree);
  ASSERT_TRUE(out.ok()) << out.error().text;
  // Keys sort by their bytes, not by alphabet: "Zed" precedes "big" because capitals come first in
  // ASCII, and "über" comes last because its first UTF-8 byte is above any ASCII letter. Nested
  // objects are sorted too, but arrays keep their order.
  EXPECT_EQ(*out, R"({
  "Zed": [],
  "big": 123456789012345678901234567890,
  "displayName": "Fox é\n",
  "exp": 1E+5,
  "huge": 9007199254740993,
  "id": 1.50,
  "list": [
    [],
    {}
  ],
  "neg": -0,
  "tumbleden": {
    "": {},
    "a": null,
    "b": [
      1.0,
      {
        "x": 3e-2,
        "y": 2
      }
    ]
  },
  "zeta": 1.50,
  "über": true
})");
  // Written text reads back to the same text.
  EXPECT_EQ(write_pet_json_tree(*parse_pet_json_tree(*out)).value(), *out);

  // A repeated key is an error, since picking one of the two values would silently drop the other
  // on a rewrite.
  EXPECT_EQ(parse_pet_json_tree(R"({"a": 1, "a": 2})").error().kind, LibraryError::Kind::Json);
  // An array parses without error; it is the writer that insists on an object at the top level.
  EXPECT_EQ(write_pet_json_tree(*parse_pet_json_tree("[1]")).error().text,
            "pet.json no longer holds a JSON object, so it was left as it is");
}

// The keys are deliberately unsorted and the id is a number with a trailing zero, so a rewrite
// shows both the sorting and the kept number text. There is one delay for each of the 4 frames.
constexpr const char* kAnimation = R"({"id": 1.50, "displayName": "Fox", "spritesheetPath": "s.gif", "note": 12.50,
  "tumbleden": {"animation": {"cellWidth": 4, "cellHeight": 4, "columns": 2, "frames": 4, "delays": [100, 100, 100, 100], "faces": "right"}}})";

class PetEdit : public ::testing::Test {
 protected:
  // The members are built before this body runs, so home.root() is ready here.
  PetEdit() { lib.pets_dir = home.root() / "pets"; }
  fs::path folder(std::string_view name) const { return lib.pets_dir / name; }
  void add(std::string_view name, std::string_view manifest, PetSource source = PetSource::Library) {
    testing::write_pet(folder(name), manifest, "s.gif", testing::tiny_gif());
    // "fox" becomes "l_fox", and "owl" with PetSource::Zarvo becomes "z_owl". Both folders lie
    // under lib.pets_dir, so a read-only refusal can't come from the path.
    const std::string key = std::string(source == PetSource::Library ? "l_" : "z_") + std::string(name);
    LibResult<LibraryEntry> e = load_pet(folder(name), folder(name) / ".tumbleden", key, source);
    // A failed ASSERT leaves only this helper, not the test that called it; that test would then
    // fail at its look-up of the key.
    ASSERT_TRUE(e.ok()) << e.error().text;
    lib.pets.insert_or_assign(key, *e);
  }
  testing::TempHome home;
  PetLibrary lib;
};

TEST_F(PetEdit, RenameRewritesSortedKeepsTheRestAndReloads) {
  add("fox", kAnimation);
  const std::string id_before = lib.pets.at("l_fox").id;
  // The same name is written again all the same.
  for (const char* name : {"Fox", "  \u202eRed \u0007fox\n "}) {
    SCOPED_TRACE(name);
    LibResult<LibraryEntry> fresh = rename_pet_in_library(lib, "l_fox", name);
    ASSERT_TRUE(fresh.ok()) << fresh.error().text;
    // The second name loses U+202E and the bell character as well as the outer spaces and newline,
    // which leaves "Red fox". Wrapping "Fox" in std::string makes this compare text and not
    // pointers.
    const std::string want = name == std::string("Fox") ? "Fox" : "Red fox";
    EXPECT_EQ(fresh->display_name, want);
    EXPECT_EQ(lib.pets.at("l_fox").display_name, want);
    EXPECT_EQ(fresh->id, id_before) << "the id's text is kept";
    // The whole file is compared, so a stray newline at the end or a reformatted number fails too.
    // Doubled braces are fmt's escape for single ones.
    EXPECT_EQ(read_file(folder("fox") / "pet.json"), fmt::format(R"({{
  "displayName": "{}",
  "id": 1.50,
  "note": 12.50,
  "spritesheetPath": "s.gif",
  "tumbleden": {{
    "animation": {{
      "cellHeight": 4,
      "cellWidth": 4,
      "columns": 2,
      "delays": [
        100,
        100,
        100,
        100
      ],
      "faces": "right",
      "frames": 4
    }}
  }}
}})",
                                                                 want));
  }
  EXPECT_FALSE(fs::exists(folder("fox") / "pet.json.tmp"));
  // A long name is cut to 64 characters and accepted, not refused.
  EXPECT_EQ(rename_pet_in_library(lib, "l_fox", std::string(10000, 'n'))->display_name, std::string(64, 'n'));
}

TEST_F(PetEdit, FacingIsSetOnAnimationPetsOnly) {
  add("fox", kAnimation);
  LibResult<LibraryEntry> left = set_pet_facing_in_library(lib, "l_fox", Facing::Left);
  ASSERT_TRUE(left.ok()) << left.error().text;
  EXPECT_EQ(left->animation->faces, Facing::Left);
  EXPECT_NE(read_file(folder("fox") / "pet.json").find(R"("faces": "left")"), std::string::npos);
  EXPECT_TRUE(set_pet_facing_in_library(lib, "l_fox", Facing::Left).ok()) << "the same facing is written again";

  // A pet in the zarvo layout has no facing to set.
  testing::write_pet(folder("grid"), R"({"id": "grid", "spritesheetPath": "s.png"})", "s.png",
                     testing::png(testing::zarvo_sheet(1)));
  // add() always writes a GIF, so this PNG pet is written and registered by hand.
  lib.pets["l_grid"] = load_pet(folder("grid"), folder("grid") / ".tumbleden", "l_grid", PetSource::Library).value();
  const std::string grid_before = read_file(folder("grid") / "pet.json");
  EXPECT_EQ(set_pet_facing_in_library(lib, "l_grid", Facing::Left).error().text, "only GIF/WebP pets have a facing");
  EXPECT_EQ(read_file(folder("grid") / "pet.json"), grid_before);
}

TEST_F(PetEdit, WhatCannotBeEditedIsRefusedAndLeftAsItIs) {
  add("fox", kAnimation);
  add("owl", kAnimation, PetSource::Zarvo);
  // A pet.json 10 bytes short of the limit in the form a rewrite gives it.
  const auto big = [](std::size_t note) {
    // Going through the tree gives the text its rewritten form, with sorted keys and one delay per
    // line. The size of the compact source would be smaller than what a rename writes.
    return write_pet_json_tree(*parse_pet_json_tree(fmt::format(
                                   R"({{"displayName": "Big", "id": "big", "note": "{}", "spritesheetPath": "s.gif",
    "tumbleden": {{"animation": {{"cellHeight": 4, "cellWidth": 4, "columns": 2, "frames": 4, "delays": [100, 100, 100, 100]}}}}}})",
                                   std::string(note, 'n'))))
        .value();
  };
  // Each 'n' adds one byte, so the note's length fills the gap exactly. Renaming "Big" to 64
  // letters adds 61 bytes, which lands 51 over the limit.
  add("big", big(kMaxManifestBytes - 10 - big(0).size()));
  ASSERT_EQ(read_file(folder("big") / "pet.json").size(), kMaxManifestBytes - 10);
  write_file(home.root() / "outside.json", "outside");

  const struct {
    const char* what;
    std::function<void()> change;  // what happened to the pet since it was loaded
    // Held as a function so that it runs after change() and not while the table is being built.
    std::function<LibResult<LibraryEntry>()> edit;
    // "*" means that only the error kind is checked, because the wording is the parser's.
    std::string error;
  } cases[] = {
      {"an empty name, before the look-up", [] {},
       [&] { return rename_pet_in_library(lib, "l_nope", " \u0001\u200e "); }, "the name can't be empty"},
      {"an unknown key", [] {}, [&] { return rename_pet_in_library(lib, "l_nope", "X"); }, "pet not found: l_nope"},
      {"a zarvo pet, before its file is read", [&] { fs::remove(folder("owl") / "pet.json"); },
       [&] { return rename_pet_in_library(lib, "z_owl", "X"); }, "pets in ~/.zarvo/pets are read-only here"},
      {"a zarvo pet's facing", [] {}, [&] { return set_pet_facing_in_library(lib, "z_owl", Facing::Left); },
       "pets in ~/.zarvo/pets are read-only here"},
      {"a name that would grow pet.json past 64 KB", [] {},
       [&] { return rename_pet_in_library(lib, "l_big", std::string(64, 'w')); },
       "pet.json would grow past 64 KB, so it was left as it is"},
      {"a top level that is no longer an object", [&] { write_file(folder("fox") / "pet.json", "[1]"); },
       [&] { return rename_pet_in_library(lib, "l_fox", "X"); },
       "pet.json no longer holds a JSON object, so it was left as it is"},
      {"a pet.json that became a link",
       [&] {
         // create_symlink fails on an existing path, so the file goes first. The target isn't JSON
         // either, so the expected text shows that the file type is checked before the content.
         fs::remove(folder("fox") / "pet.json");
         fs::create_symlink(home.root() / "outside.json", folder("fox") / "pet.json");
       },
       [&] { return rename_pet_in_library(lib, "l_fox", "X"); }, "pet.json must be a regular file"},
      {"a pet.json that became a folder",
       [&] {
         fs::remove(folder("fox") / "pet.json");
         fs::create_directory(folder("fox") / "pet.json");
       },
       [&] { return rename_pet_in_library(lib, "l_fox", "X"); }, "pet.json must be a regular file"},
      {"a pet.json that grew past 64 KB",
       [&] { write_file(folder("fox") / "pet.json", "{\"a\": \"" + std::string(70000, 'a') + "\"}"); },
       [&] { return rename_pet_in_library(lib, "l_fox", "X"); }, "pet.json is larger than 64 KB"},
      {"a pet.json that is no longer JSON", [&] { write_file(folder("fox") / "pet.json", "{\"a\": 1,"); },
       [&] { return set_pet_facing_in_library(lib, "l_fox", Facing::Left); }, "*"},
  };
  // Only the fox is restored between cases: once the first owl case has removed its pet.json, the
  // owl's facing case runs without the file as well.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a loadable fox.
    fs::remove_all(folder("fox") / "pet.json");
    // The path had to be cleared first: after the link case, a plain write would go through the
    // link into outside.json, and after the folder case it would fail.
    write_file(folder("fox") / "pet.json", kAnimation);
    c.change();
    std::error_code ec;
    // symlink_status doesn't follow links. Without it, a link to outside.json would count as a
    // regular file.
    const bool regular = fs::is_regular_file(fs::symlink_status(folder("fox") / "pet.json"));
    // Taken after change(), because the edit must preserve the changed file and not the original
    // one.
    const std::string fox_before = regular ? read_file(folder("fox") / "pet.json") : "";
    const std::string big_before = read_file(folder("big") / "pet.json");
    const std::string old_name = lib.pets.at("l_fox").display_name;

    LibResult<LibraryEntry> r = c.edit();
    ASSERT_FALSE(r.ok());
    if (c.error == "*")
      EXPECT_EQ(r.error().kind, LibraryError::Kind::Json) << r.error().text;
    else
      EXPECT_EQ(r.error().text, c.error);
    if (regular) { EXPECT_EQ(read_file(folder("fox") / "pet.json"), fox_before); }
    EXPECT_EQ(read_file(folder("big") / "pet.json"), big_before);
    EXPECT_EQ(read_file(home.root() / "outside.json"), "outside");
    EXPECT_EQ(lib.pets.at("l_fox").display_name, old_name);
    EXPECT_FALSE(fs::exists(folder("fox") / "pet.json.tmp"));
  }
}

TEST_F(PetEdit, ATemporaryFileInTheWayIsReplacedNotWrittenThrough) {
  add("fox", kAnimation);
  write_file(home.root() / "outside.json", "outside");
  // Opening this fixed name for writing would follow the link and overwrite outside.json.
  fs::create_symlink(home.root() / "outside.json", folder("fox") / "pet.json.tmp");
  ASSERT_TRUE(rename_pet_in_library(lib, "l_fox", "Tod").ok());
  EXPECT_EQ(read_file(home.root() / "outside.json"), "outside");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder("fox") / "pet.json")));
  // Never ours to write: the file goes through a temporary of a fresh name.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder("fox") / "pet.json.tmp")));

  // A hard link at the temporary name: the other file keeps its bytes.
  fs::remove(folder("fox") / "pet.json.tmp");
  // A hard link looks like a regular file, so a check for symlinks alone would miss it, and
  // truncating it would empty outside.json.
  fs::create_hard_link(home.root() / "outside.json", folder("fox") / "pet.json.tmp");
  ASSERT_TRUE(rename_pet_in_library(lib, "l_fox", "Todd").ok());
  EXPECT_EQ(read_file(home.root() / "outside.json"), "outside");
}

TEST_F(PetEdit, AFailedReloadKeepsTheOldEntryAndTheRewrittenFile) {
  add("fox", kAnimation);
  // The edit itself needs only pet.json, so the write succeeds and the failure comes from the
  // reload that follows.
  fs::remove(folder("fox") / "s.gif");
  LibResult<LibraryEntry> r = rename_pet_in_library(lib, "l_fox", "Gone");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, "missing spritesheet s.gif");
  EXPECT_EQ(lib.pets.at("l_fox").display_name, "Fox");
  // The rewrite isn't rolled back: the disk says "Gone" while the library still says "Fox".
  EXPECT_NE(read_file(folder("fox") / "pet.json").find("\"Gone\""), std::string::npos);
}

}  // namespace
}  // namespace tumbleden::library
