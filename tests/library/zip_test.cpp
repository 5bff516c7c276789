// Zip packages, pet folders and bare images as pet sources: entry names, the end records, every
// limit of a package, the manifest and sheet found inside it, and default names.
#include "library/zip.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/pet_sheets.hpp"
#include "support/temp_home.hpp"
#include "support/zip_writer.hpp"

namespace tumbleden::library {
namespace {

using testing::write_file;
using testing::zip_bytes;
using testing::ZipItem;
using testing::ZipOptions;

// The sheet's name in this manifest matters: packages that lack it are expected to be refused with
// "zip has no spritesheet.png".
constexpr std::string_view kFoxJson = R"({"id":"fox","displayName":"Fox","spritesheetPath":"spritesheet.png"})";

// Encoded on the first call and shared by all tests of the program. Callers that put it in a
// package get a copy, so the original stays unchanged.
const std::string& v2_sheet() {
  static const std::string sheet = testing::png(testing::zarvo_sheet(2));
  return sheet;
}

// Two frames of a GIF animation, small.
std::string small_gif() {
  // The two frames differ in colour index, 1 and 2, and each fills the whole 2 × 2 picture.
  testing::GifFrame a{0, 0, 2, 2, {1, 1, 1, 1}, DISPOSE_BACKGROUND, 10, NO_TRANSPARENT_COLOR};
  testing::GifFrame b{0, 0, 2, 2, {2, 2, 2, 2}, DISPOSE_BACKGROUND, 10, NO_TRANSPARENT_COLOR};
  return testing::gif_bytes(2, 2, {a, b});
}

// Tests hand over a package as bytes. It is written to a Downloads folder in a temporary home and
// read back from there, so the code under test works on a real file.
class ZipPackages : public ::testing::Test {
 protected:
  // The file name matters when the package has no manifest, because the pet is then named after
  // it. Calls with the default name overwrite the same file.
  LibResult<PreparedPet> import_zip(const std::string& bytes, const std::string& name = "pack.zip") {
    const auto path = home.root() / "Downloads" / name;
    write_file(path, bytes);
    return prepare_zip_pet(path);
  }
  // Success gives the text "(imported)", so a package that was wrongly accepted shows up as a
  // readable mismatch.
  std::string error_of(const std::string& bytes) {
    LibResult<PreparedPet> p = import_zip(bytes);
    return p ? "(imported)" : p.error().text;
  }
  testing::TempHome home;
};

// Names are split at both kinds of slash. A drive letter, a server with its share, or a leading
// slash is dropped, "." and empty parts vanish, and ".." cancels the part before it. A name that
// would climb above the start gives nothing.
TEST(EntryNames, AreReadAsRelativeWindowsPaths) {
  struct Case {
    std::string name;
    std::optional<std::string> out;
  };
  // "a/../b" stays inside and becomes "b", while in "a/../../x" the second ".." has nothing left
  // to cancel. The name with NUL needs its length of 13 spelled out, or the string would end after
  // "pet.json". Names ending in a slash are folders and give nothing.
  const std::vector<Case> cases = {
      {"Fox/pet.json", "Fox/pet.json"},
      {"../evil.png", std::nullopt},
      {"a/../../x", std::nullopt},
      {"a/../b", "b"},
      {"/abs/pet.json", "abs/pet.json"},
      {"C:\\pets\\pet.json", "pets/pet.json"},
      {"C:pet.json", "pet.json"},
      {"\\\\server\\share\\fox\\pet.json", "fox/pet.json"},
      {"\\\\?\\C:\\pets\\pet.json", "pets/pet.json"},
      {"a//./b\\c", "a/b/c"},
      {"folder/", std::nullopt},
      {"folder\\", std::nullopt},
      {std::string("pet.json\0.png", 13), std::nullopt},
      {"", std::nullopt},
      {"./", std::nullopt},
      // A verbatim name keeps "/" inside a part, which would climb to a root here.
      {"\\\\?\\UNC\\srv\\\\/\\p.png", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_entry_name(c.name), c.out) << c.name;
}

TEST(EntryNames, ManifestAndSheetChoice) {
  // Each entry is a name, its index in the package and a size. The manifest one folder deep must
  // win over the one two folders deep, although that one is listed first.
  std::vector<ZipEntry> e = {{"a/b/pet.json", 0, 1},
                             {"c/pet.json", 1, 1},
                             {"x/spritesheet.webp", 2, 1},
                             {"spritesheet.png", 3, 1},
                             {"d/Pet.json", 4, 1}};
  EXPECT_EQ(shallowest_pet_json(e)->name, "c/pet.json");
  EXPECT_EQ(fallback_sheet_entry(e)->name, "spritesheet.png");
  e = {{"a/pet.json", 0, 1}, {"c/pet.json", 1, 1}};
  // At equal depth the entry listed first wins.
  EXPECT_EQ(shallowest_pet_json(e)->name, "a/pet.json");
  EXPECT_EQ(find_zip_entry(e, "c/pet.json")->index, 1u);
  // Full names are compared with their case, unlike image extensions below.
  EXPECT_FALSE(find_zip_entry(e, "C/pet.json"));
  EXPECT_TRUE(has_image_extension("a/b.GIF"));
  EXPECT_TRUE(has_image_extension("x.WebP"));
  // A name that is just an extension has no stem and doesn't count as an image.
  EXPECT_FALSE(has_image_extension(".png"));
  EXPECT_FALSE(has_image_extension("png"));
  EXPECT_FALSE(has_image_extension("a.png/readme"));
}

TEST_F(ZipPackages, AFoxPackageWithItsLeftoversImports) {
  // The leftover file unpacks to 80 MiB, more than the 64 MB allowed for a whole package, so the
  // import works only if such entries are left out of the sum.
  std::vector<ZipItem> items = {{"Fox/", ""},
                                {"__MACOSX/", ""},
                                {"Fox/pet.json", std::string(kFoxJson)},
                                {"Fox/spritesheet.png", v2_sheet(), 0},
                                {"__MACOSX/Fox/._pet.json", std::string(80 << 20, 'x'), 8}};
  LibResult<PreparedPet> p = import_zip(zip_bytes(items));
  ASSERT_TRUE(p) << p.error().text;
  EXPECT_EQ(p->manifest.id, "fox");
  EXPECT_EQ(p->version, 2);
  EXPECT_EQ(p->sheet, v2_sheet());
}

TEST_F(ZipPackages, TheSheetIsFoundByNameBackslashesOrFallback) {
  // The doubled backslash is JSON's escape for one, so the path is art\fox.png. It is looked up
  // relative to the manifest's folder, fox/.
  const std::string art = R"({"id":"fox","displayName":"Fox","spritesheetPath":"art\\fox.png"})";
  LibResult<PreparedPet> p = import_zip(zip_bytes({{"fox/pet.json", art}, {"fox/art/fox.png", v2_sheet()}}));
  ASSERT_TRUE(p) << p.error().text;
  // The named file is missing, but a spritesheet.png in another folder stands in for it. The plain
  // sheet.png of the next package doesn't, and the message then quotes the path as the manifest
  // wrote it.
  p = import_zip(zip_bytes({{"pet.json", art}, {"other/spritesheet.png", v2_sheet()}}));
  ASSERT_TRUE(p) << p.error().text;
  EXPECT_EQ(error_of(zip_bytes({{"pet.json", art}, {"other/sheet.png", v2_sheet()}})), "zip has no art\\fox.png");
}

TEST_F(ZipPackages, OneImageAndNoManifestIsNamedAfterThePackage) {
  LibResult<PreparedPet> p =
      import_zip(zip_bytes({{"cat.gif", small_gif()}, {"readme.txt", "hi"}}), "Fox.zarvo-pet.zip");
  ASSERT_TRUE(p) << p.error().text;
  EXPECT_EQ(p->manifest.display_name, "Fox");
  EXPECT_TRUE(p->manifest.animation);
  // With two images there is no telling which is the pet, so the missing manifest is reported.
  EXPECT_EQ(error_of(zip_bytes({{"a.png", v2_sheet()}, {"b.png", v2_sheet()}})), "zip has no pet.json");
  // A name with NUL in it is skipped, so the one image left is the pet.
  EXPECT_EQ(error_of(zip_bytes({{"cat.gif", small_gif()}, {std::string("x\0.png", 6), small_gif()}})), "(imported)");
}

// Starts from one good package and changes a single thing at a time. Sizes and counts in a zip are
// claims that can differ from the data, so the cases lie in each of them.
TEST_F(ZipPackages, BadPackagesGetTheirMessage) {
  const std::string json(kFoxJson);
  std::vector<ZipItem> sixty_four;
  // 63 text files and the manifest make exactly 64 entries, the most that is accepted.
  for (int i = 0; i < 63; ++i) sixty_four.push_back({"f" + std::to_string(i) + ".txt", "x"});
  sixty_four.push_back({"pet.json", json});
  std::vector<ZipItem> good = {{"pet.json", json}, {"spritesheet.png", v2_sheet(), 0}};
  const std::string whole = zip_bytes(good);

  // The package still holds two entries. Only the announced count is 65.
  ZipOptions announce65;
  announce65.total_entries = 65;
  ZipOptions zip64;
  // 0xFFFF in the 16-bit field says that the real count is in the ZIP64 record, which here says
  // 100.
  zip64.total_entries = 0xFFFF;
  zip64.zip64_entries = 100;
  ZipOptions zip64_no_locator = zip64;
  zip64_no_locator.zip64_locator = false;
  ZipOptions lying_comment;
  // Claims a comment of 500 bytes that would run past the end of the file.
  lying_comment.comment_length = 500;

  // The pet doesn't need this file, yet one encrypted entry is enough to refuse the package.
  ZipItem readme{"readme.txt", "secret", 0, true};
  // Declares 100 bytes but unpacks to over 70000, past the 64 KB for a manifest, so the limit must
  // also hold while inflating.
  ZipItem inflates{"pet.json", json + std::string(70000, ' '), 8, false, 100};
  ZipItem method12{"spritesheet.png", v2_sheet(), 12};
  ZipItem bad_crc{"spritesheet.png", v2_sheet(), 0, false, std::nullopt, 1234};
  // 41943041 is 40 × 1024 × 1024 + 1. The data is one byte, so the refusal rests on the declared
  // size.
  ZipItem big{"spritesheet.png", "x", 8, false, 41943041u};

  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  };
  // The truncated package loses 30 bytes, more than the 22 of an end record without a comment, so
  // no end record is left to find.
  const std::vector<Case> cases = {
      {"65 announced", zip_bytes(good, announce65), "zip has too many files to be a pet"},
      {"ZIP64 with 100", zip_bytes(good, zip64), "zip has too many files to be a pet"},
      {"truncated", whole.substr(0, whole.size() - 30), "zip is damaged or only partly downloaded"},
      {"under 22 bytes", "PK\x03\x04", "zip is damaged or only partly downloaded"},
      {"lying comment length", zip_bytes(good, lying_comment), "zip is damaged or only partly downloaded"},
      {"encrypted readme", zip_bytes({good[0], good[1], readme}), "zip is password-protected"},
      {"sheet declared over 40 MiB", zip_bytes({good[0], big}), "spritesheet.png is too large"},
      {"pet.json inflating past its size", zip_bytes({inflates, good[1]}), "pet.json is too large"},
      {"evil names only", zip_bytes({{"../evil.png", v2_sheet()}, {"a/../../x", "x"}}), "zip holds unsafe paths"},
      {"pet.json climbing out", zip_bytes({{"../pet.json", json}, {"a.png", v2_sheet()}, {"b.png", v2_sheet()}}),
       "zip holds unsafe paths"},
      {"only folders and sheets", zip_bytes({{"pets/", ""}, {"a.png", v2_sheet()}, {"b.png", v2_sheet()}}),
       "zip has no pet.json"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.bytes), c.message) << c.what;

  // 64 entries are read (the sheet is what is missing then).
  EXPECT_EQ(error_of(zip_bytes(sixty_four)), "zip has no spritesheet.png");
  // The same ZIP64 end record without its locator is judged by the 16-bit counts.
  EXPECT_EQ(error_of(zip_bytes(good, zip64_no_locator)), "zip has too many files to be a pet");

  // Declared sizes of kept entries add up past 64 MiB.
  std::vector<ZipItem> heavy = good;
  // Each file is declared as 40 MiB, under the package's limit by itself. Together they come to 80
  // MiB.
  heavy.push_back({"a.bin", "x", 8, false, 40u << 20});
  heavy.push_back({"b.bin", "x", 8, false, 40u << 20});
  EXPECT_EQ(error_of(zip_bytes(heavy)), "zip is larger than 64 MB unpacked");

  LibResult<PreparedPet> p = import_zip(zip_bytes({good[0], method12}));
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().kind, LibraryError::Kind::Zip);
  p = import_zip(zip_bytes({good[0], bad_crc}));
  ASSERT_FALSE(p);
  // A wrong checksum appears only while the data is read, so it is an Io error, whereas the
  // unsupported method above is a Zip error.
  EXPECT_EQ(p.error().kind, LibraryError::Kind::Io) << p.error().text;
}

TEST_F(ZipPackages, NothingLeaksWhenTheFileIsNotAZip) {
  // open() returns the lowest free descriptor. If the imports below left one open, the same call
  // afterwards would get a higher number.
  const int before = ::open("/dev/null", O_RDONLY);
  ::close(before);
  // The text begins with the signature of a zip entry, so a look at the first bytes alone wouldn't
  // turn it away.
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(import_zip("PK\x03\x04 not really a zip at all, just text"));
  const int after = ::open("/dev/null", O_RDONLY);
  ::close(after);
  EXPECT_EQ(before, after);  // every descriptor was closed on the way out
}

TEST(DefaultNames, FollowTheFileThenItsFolder) {
  struct Case {
    const char* path;
    const char* name;
    const char* id;
  };
  // A telling file name is used with its separators as spaces and a capital first letter. A
  // generic one such as "preview" gives way to the folder, and if the folder is generic too, or
  // there is none, the name is "New pet". The bytes \xff\xfe are not valid UTF-8, so that file is
  // named after its folder x.
  for (const Case& c :
       {Case{"/home/ann/Downloads/Sprite-3.png", "New pet", "new-pet"},
        Case{"/home/ann/x/image_1234.png", "Image 1234", "image-1234"},
        Case{"/home/ann/x/kitty (2).gif", "Kitty (2)", "kitty-2"},
        Case{"/home/ann/dragons/preview.gif", "Dragons", "dragons"}, Case{"/poster.webp", "New pet", "new-pet"},
        Case{"/home/ann/pets/mossy_frog/spritesheet (1).png", "Mossy frog", "mossy-frog"},
        Case{"/tmp/dancing-cat.gif", "Dancing cat", "dancing-cat"},
        Case{"/home/ann/Downloads/Fox.zarvo-pet.zip", "Fox", "fox"}, Case{"/x/ßig.png", "SSig", "ssig"},
        Case{"/x/\xff\xfe.png", "X", "x"}}) {
    PetManifest m = manifest_for_image(c.path);
    EXPECT_EQ(m.display_name, c.name) << c.path;
    EXPECT_EQ(m.id, c.id) << c.path;
    // No path is made up for a bare image, since there is no folder layout to refer to.
    EXPECT_TRUE(m.spritesheet_path.empty());
  }
}

TEST(ManifestPets, TheSheetMustBeARegularFileInsideTheFolder) {
  testing::TempHome home;
  const auto fox = home.root() / "fox";
  write_file(fox / "real.png", v2_sheet());
  const std::string json = R"({"id":"fox","displayName":"Fox","spritesheetPath":"spritesheet.png"})";
  std::filesystem::create_directories(fox);
  // The link's target is in the same folder, and it is refused all the same: the sheet must be a
  // regular file itself.
  std::filesystem::create_symlink(fox / "real.png", fox / "spritesheet.png");
  EXPECT_EQ(prepare_manifest_pet(fox, json).error().text, "spritesheet must be a regular file");
  std::filesystem::create_directories(home.root() / "outside");
  write_file(home.root() / "outside" / "s.png", v2_sheet());
  std::filesystem::create_directory_symlink(home.root() / "outside", fox / "art");
  EXPECT_EQ(prepare_manifest_pet(fox, R"({"id":"fox","displayName":"Fox","spritesheetPath":"art/s.png"})").error().text,
            "spritesheetPath must stay inside the pet folder");
  EXPECT_EQ(prepare_manifest_pet(fox, R"({"id":"fox","displayName":"Fox","spritesheetPath":"gone.png"})").error().text,
            "missing spritesheet gone.png");
  // The same picture under its own name is accepted, so the refusals above were due to the paths
  // and not to the picture.
  EXPECT_TRUE(prepare_manifest_pet(fox, R"({"id":"fox","displayName":"Fox","spritesheetPath":"real.png"})"));
}

}  // namespace
}  // namespace tumbleden::library
