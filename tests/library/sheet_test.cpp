// Loading pet folders: the refusals, the analysis cache and when it is reused, the sheet analysis's
// rows, running direction and thumbnail, and a cache in the pet's folder that is checked, not trusted.
#include "library/sheet.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/encoding.hpp"
#include "base/json.hpp"
#include "library/manifest.hpp"
#include "library/masks.hpp"
#include "support/pet_sheets.hpp"

namespace tumbleden::library {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::draw_figure;
using testing::paint;
using testing::read_file;
using testing::write_file;
using testing::write_pet;

// Encoded once: the same pictures serve many folders.
const std::string& zarvo_png(int version) {
  // The first call encodes both sheets, whichever version it asks for, and later calls return
  // references that stay valid until the program ends.
  static const std::string v1 = testing::png(testing::zarvo_sheet(1)), v2 = testing::png(testing::zarvo_sheet(2));
  // Any version other than 1 gets the version 2 sheet.
  return version == 1 ? v1 : v2;
}

// Tells whether a file was left alone between two points of a test. A new file put at the same
// name shows up in the inode, and a write into the old file in the modification time, so both are
// compared.
struct Stamp {
  ino_t inode;
  std::int64_t ns;
  bool operator==(const Stamp&) const = default;
};
// Follows links, since it uses stat. A missing file fails the expectation but doesn't stop the
// test, and the zeroed struct then gives a stamp of {0, 0}.
Stamp stamp_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // Seconds and nanoseconds are folded into one 64-bit count, so two writes within the same second
  // still differ.
  return {st.st_ino, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
}

// Moves the modification time to a fixed second far ahead and leaves the bytes alone. That
// separates "the file looks changed" from "the picture changed". UTIME_OMIT keeps the access time
// as it is.
void touch_later(const fs::path& p) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {2'000'000'000, 123}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// Gives each test its own temporary home with pets under "pets". The path helper creates nothing,
// add() writes a manifest and a sheet, and load() goes through load_pet as for a library pet, with
// the cache in ".tumbleden" inside the pet's folder and no spare cache folder.
class PetFolder : public ::testing::Test {
 protected:
  fs::path pet(const std::string& name) { return home.root() / "pets" / name; }
  LibResult<LibraryEntry> load(const std::string& name) {
    // The key is "l_" plus the folder name, which is why the URLs expected below contain "l_fox".
    // Without a fifth argument there is nowhere else to keep a cache.
    return load_pet(pet(name), pet(name) / ".tumbleden", "l_" + name, PetSource::Library);
  }
  void add(const std::string& name, std::string_view manifest, std::string_view sheet_name, std::string_view sheet) {
    write_pet(pet(name), manifest, sheet_name, sheet);
  }
  testing::TempHome home;
};

TEST_F(PetFolder, AZarvoPetBecomesAFullEntryAndItsCacheFolderHoldsThreeFiles) {
  // The manifest has no spritesheetPath, so this also shows that a file called spritesheet.webp is
  // found without being named.
  add("fox", R"({"id": "fox", "displayName": "Fox", "description": "Quick.", "kind": "cat"})", "spritesheet.webp",
      zarvo_png(2));  // a PNG under a WebP name: the bytes decide
  LibResult<LibraryEntry> e = load("fox");
  ASSERT_TRUE(e.ok()) << e.error().text;
  const std::string hash = sha256_hex(zarvo_png(2));
  EXPECT_EQ(e->sheet_format, SheetFormat::Png);
  EXPECT_EQ(e->version, 2);
  // A version 2 sheet is 2288 pixels high, and 2288 / 208 gives 11 rows of cells.
  EXPECT_EQ(e->rows.size(), 11u);
  // The order is frames, bottom, top, left, right. Right and bottom are exclusive, so this box is
  // 111 - 81 = 30 wide and 180 - 50 = 130 high, the size the thumbnail must have further down.
  EXPECT_EQ(e->rows[0], (RowInfo{8, 180, 50, 81, 111}));
  EXPECT_EQ(e->run_facing, std::nullopt) << "straight figures lean nowhere";
  // The query carries the first eight hex digits of the sheet's SHA-256, so a URL changes with the
  // picture's bytes and not with its name or time.
  EXPECT_EQ(e->sheet_url, "tumbleden://localhost/sheet/l_fox?v=" + hash.substr(0, 8));
  EXPECT_EQ(e->thumb_url, "tumbleden://localhost/thumb/l_fox?v=" + hash.substr(0, 8));
  // The masks URL has a further ".1" after the hash, which the sheet and thumbnail URLs don't
  // have.
  EXPECT_EQ(e->masks_url, "tumbleden://localhost/masks/l_fox?v=" + hash.substr(0, 8) + ".1");
  EXPECT_EQ(e->dir, pet("fox").string());
  // The value is in Unix seconds. The bound is a plain lower limit that rules out zero and a time
  // counted from some other start.
  EXPECT_GT(e->added, 1'600'000'000u);
  EXPECT_EQ(e->sheet_path, pet("fox") / "spritesheet.webp");
  EXPECT_EQ(encode_hex(e->sheet_hash), hash);

  const fs::path cache = pet("fox") / ".tumbleden";
  // Comparing whole sets makes the directory order irrelevant and also catches a temporary file
  // left behind by writing the cache.
  std::set<std::string> files;
  for (const auto& f : fs::directory_iterator(cache)) files.insert(f.path().filename());
  EXPECT_EQ(files, (std::set<std::string>{"analysis.json", "masks.bin", "thumb.png"}));
  const std::string analysis = read_file(cache / "analysis.json");
  // The text is compared, not the parsed JSON, so the order of the keys is fixed too. The stamp's
  // value is left out because it depends on when the sheet was written.
  EXPECT_TRUE(analysis.starts_with(R"({"analysis":2,"stamp":")")) << analysis;
  EXPECT_NE(analysis.find(R"(,"version":2,"hash":")" + hash +
                          R"(","rows":[{"frames":8,"bottom":180,"top":50,"left":81,"right":111},)"),
            std::string::npos);
  // No lean was found in the straight figures, and that is written as an explicit null instead of
  // leaving the key out.
  EXPECT_TRUE(analysis.ends_with(R"(],"run":null})"));
  // The thumbnail is the first frame cut to the first row's box, at the sheet's own size.
  Result<RgbaImage> thumb = decode_sheet_rgba(read_file(cache / "thumb.png"), SheetFormat::Png);
  ASSERT_TRUE(thumb.ok());
  EXPECT_EQ(thumb->width, 30u);
  EXPECT_EQ(thumb->height, 130u);
  // masks.bin is the masks of this sheet, frame for frame.
  std::optional<HitMasks> masks = parse_hit_masks(read_file(cache / "masks.bin"));
  ASSERT_TRUE(masks);
  // The masks must agree with the cells listed from the analysed rows, with the 192 × 208 cell
  // size and with the sheet's hash, so masks built from another sheet would not pass.
  EXPECT_TRUE(masks_match_sheet(*masks, list_zarvo_cells(e->rows), 192, 208, e->sheet_hash));
}

// Each case builds one pet folder that differs from a loadable one in a single respect, loads it,
// and compares the kind of error and its exact text. The folder is named after the case, so no
// case sees another's files or cache.
TEST_F(PetFolder, RefusalsHaveTheirMessages) {
  const std::string ok = R"({"id": "p", "spritesheetPath": "sheet.png"})";
  const fs::path outside = home.root() / "outside";
  // A real, loadable sheet outside the pets. Cases that reach it through a link are therefore
  // refused for the link and not for the picture.
  write_file(outside / "sheet.png", zarvo_png(1));
  // The file claims 100000 × 100000 pixels but is cut or padded to 60 bytes. The refusal has to
  // come from the header, since decoding at four bytes a pixel would need 40 GB.
  std::string huge = testing::png_header_only(100000, 100000);
  huge.resize(60, '\0');

  struct Case {
    std::string name;
    // Receives the path of the pet's folder, which doesn't exist yet, so each maker creates what
    // it needs.
    std::function<void(const fs::path&)> make;
    std::string message;  // "" for the system's own text (Io)
    LibraryError::Kind kind = LibraryError::Kind::Invalid;
  };
  // Some numbers behind these cases: 65537 spaces are 64 × 1024 + 1 bytes, one past the manifest's
  // limit. The path " art/run.png " is reported without its blanks, so it is trimmed before use.
  // The cut sheet keeps a valid header and fails later, in decoding, which is why its kind is
  // Image.
  std::vector<Case> cases = {
      {"no-manifest", [](const fs::path& d) { fs::create_directories(d); }, "No such file or directory",
       LibraryError::Kind::Io},
      {"manifest-link",
       [&](const fs::path& d) {
         // The target is a valid manifest, and it stays there for the rest of the test, which is
         // why the last check expects a pet.json in the outside folder.
         write_file(outside / "pet.json", ok);
         fs::create_directories(d);
         fs::create_symlink(outside / "pet.json", d / "pet.json");
       },
       "pet.json must be a regular file"},
      {"manifest-fifo",
       [](const fs::path& d) {
         fs::create_directories(d);
         // Opening a FIFO for reading normally waits for a writer. If the loader did that before
         // checking the file type, the test would hang instead of failing.
         ASSERT_EQ(::mkfifo((d / "pet.json").c_str(), 0600), 0);
       },
       "pet.json must be a regular file"},
      {"manifest-folder", [](const fs::path& d) { fs::create_directories(d / "pet.json"); },
       "pet.json must be a regular file"},
      {"manifest-too-big", [&](const fs::path& d) { write_pet(d, std::string(65537, ' '), "sheet.png", zarvo_png(1)); },
       "pet.json is larger than 64 KB"},
      {"manifest-dotdot",
       [&](const fs::path& d) { write_pet(d, R"({"id": "p", "spritesheetPath": "../outside/sheet.png"})", "x", ""); },
       "spritesheetPath must be a relative path inside the pet"},
      {"sheet-missing",
       [&](const fs::path& d) { write_file(d / "pet.json", R"({"id": "p", "spritesheetPath": " art/run.png "})"); },
       "missing spritesheet art/run.png"},
      {"sheet-link",
       [&](const fs::path& d) {
         write_file(d / "pet.json", ok);
         fs::create_symlink(outside / "sheet.png", d / "sheet.png");
       },
       "spritesheet must be a regular file"},
      {"sheet-fifo",
       [&](const fs::path& d) {
         write_file(d / "pet.json", ok);
         ASSERT_EQ(::mkfifo((d / "sheet.png").c_str(), 0600), 0);
       },
       "spritesheet must be a regular file"},
      {"sheet-folder-outside",
       [&](const fs::path& d) {
         write_file(d / "pet.json", R"({"id": "p", "spritesheetPath": "art/sheet.png"})");
         // The sheet itself is a regular file here and "art/sheet.png" has no ".." in it. Only
         // resolving the folders on the way shows that the path leaves the pet.
         fs::create_directory_symlink(outside, d / "art");
       },
       "spritesheetPath must stay inside the pet folder"},
      {"sheet-five-bytes", [&](const fs::path& d) { write_pet(d, ok, "sheet.png", "GIF89"); },
       "expected a WebP, PNG or GIF image"},
      {"sheet-huge-header", [&](const fs::path& d) { write_pet(d, ok, "sheet.png", huge); },
       "this 100000×100000 image isn't animated and isn't a Zarvo spritesheet (expected 1536×1872 for v1 or 1536×2288 "
       "for v2)"},
      {"sheet-version",
       [&](const fs::path& d) {
         // The picture is a valid version 1 sheet, 1536×1872, so the refusal comes from comparing
         // it with the manifest's claim.
         write_pet(d, R"({"id": "p", "spritesheetPath": "sheet.png", "spriteVersionNumber": 2})", "sheet.png",
                   zarvo_png(1));
       },
       "pet.json says spriteVersionNumber 2, which needs a 1536×2288 spritesheet"},
      {"sheet-cut", [&](const fs::path& d) { write_pet(d, ok, "sheet.png", zarvo_png(1).substr(0, 5000)); }, "",
       LibraryError::Kind::Image},
      {"animation-mismatch",
       [&](const fs::path& d) {
         // Three cells in two columns need two rows, so a 4 × 4 cell calls for an 8 × 8 picture,
         // while this GIF is 8 × 4 and has one frame.
         write_pet(d, R"({"id": "p", "spritesheetPath": "sheet.gif", "tumbleden": {"animation": {"cellWidth": 4,
             "cellHeight": 4, "columns": 2, "frames": 3, "delays": [1, 2, 3]}}})",
                   "sheet.gif", testing::gif_bytes(8, 4, {{0, 0, 1, 1, {1}}}));
       },
       "animation data in pet.json doesn't match its spritesheet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An ASSERT that fails inside a maker returns from that lambda alone. The checks below still
    // run, and the trace names the case.
    c.make(pet(c.name));
    LibResult<LibraryEntry> e = load(c.name);
    ASSERT_FALSE(e.ok());
    // The kind is compared even where the text is left open, so a system message of the wrong
    // category still fails.
    EXPECT_EQ(e.error().kind, c.kind) << e.error().text;
    if (!c.message.empty()) {
      EXPECT_EQ(e.error().text, c.message);
    }
  }
  // Nothing was written outside the pets' cache folders.
  std::set<std::string> outside_files;
  // The walk is recursive and lists folders as well, so a cache folder made next to the linked
  // sheet would show up here.
  for (const auto& f : fs::recursive_directory_iterator(outside)) outside_files.insert(f.path().filename());
  EXPECT_EQ(outside_files, (std::set<std::string>{"pet.json", "sheet.png"}));
}

TEST_F(PetFolder, ASheetOfFortyMebibytesIsReadAndOneByteMoreIsNot) {
  std::string sheet = zarvo_png(1);
  // Padding brings the file to exactly the limit, which shows that the limit itself is allowed.
  sheet.resize(kMaxSheetBytes, '\0');  // bytes after the picture's end are not read by the decoder
  add("exact", R"({"id": "p", "spritesheetPath": "sheet.png"})", "sheet.png", sheet);
  EXPECT_TRUE(load("exact").ok());
  sheet.push_back('\0');
  add("over", R"({"id": "p", "spritesheetPath": "sheet.png"})", "sheet.png", sheet);
  EXPECT_EQ(load("over").error().text, "spritesheet is larger than 40 MB");
  // A sheet refused for its size leaves no trace: the cache folder is not created before the size
  // is checked.
  EXPECT_FALSE(fs::exists(pet("over") / ".tumbleden"));
}

// Puts the entry into a library of one pet, so the masks are found by key as for any library pet
// and then read or built. The lookup's result is dereferenced unchecked, so it has to succeed for
// the key just inserted.
LibResult<std::string> masks_of(const LibraryEntry& e) {
  PetLibrary library;
  library.pets.emplace(e.key, e);
  return load_or_build_hit_masks(*locate_pet_masks(library, e.key));
}

// What a copied or unpacked pet folder may carry at a cache name.
enum class Planted { Fifo, Link, HardLink };
// Puts a FIFO, a symbolic link or a hard link at the given name. The two links point at the
// outside file, which must exist already for a hard link and be on the same file system, as it is
// here under one temporary home.
void plant(Planted kind, const fs::path& at, const fs::path& outside) {
  std::error_code ignored;
  // Whatever is at the name has to go first, since creating a FIFO or a link fails on a name in
  // use. A missing file is fine.
  fs::remove(at, ignored);
  if (kind == Planted::Fifo) {
    ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
  }
  if (kind == Planted::Link) fs::create_symlink(outside, at);
  if (kind == Planted::HardLink) fs::create_hard_link(outside, at);
}

// Runs 3 names × 3 kinds × 2 starting states, 18 rounds. Each one loads the pet and then asks for
// its masks, and checks after both steps that the outside file kept its text.
TEST_F(PetFolder, AnythingPlantedAtACacheNameIsReplacedNeverOpenedOrWrittenThrough) {
  const fs::path outside = home.root() / "outside.txt";
  for (const char* name : {"thumb.png", "analysis.json", "masks.bin"}) {
    for (Planted kind : {Planted::Fifo, Planted::Link, Planted::HardLink}) {
      for (bool cached_before : {false, true}) {
        const std::string what = fmt::format("{} as {} {}", name, static_cast<int>(kind),
                                             cached_before ? "over a current cache" : "before any analysis");
        // Each round starts from an empty folder, so no cache or planted link of the round before
        // can affect it.
        fs::remove_all(pet("p"));
        add("p", R"({"id": "p", "spritesheetPath": "sheet.png"})", "sheet.png", zarvo_png(1));
        // Without an earlier load there is no cache folder yet, and planting needs its parent
        // folder to exist.
        fs::create_directories(pet("p") / ".tumbleden");
        if (cached_before) {
          ASSERT_TRUE(load("p").ok()) << what;
        }
        // Written before planting, because a hard link needs an existing target. Any change to
        // this text later means a write went through one of the links.
        write_file(outside, "the user's own file");
        const fs::path at = pet("p") / ".tumbleden" / name;
        plant(kind, at, outside);
        // A FIFO opened for writing would block here for good.
        LibResult<LibraryEntry> e = load("p");
        ASSERT_TRUE(e.ok()) << what << ": " << e.error().text;
        EXPECT_EQ(read_file(outside), "the user's own file") << what;
        struct stat st {};
        // lstat looks at the name itself. With stat, a symbolic link left in place would pass as
        // the regular file it points to.
        ASSERT_EQ(::lstat(at.c_str(), &st), 0) << what;
        // Over a current cache the masks are left to be built on request, and a hard-linked
        // thumbnail is a regular file that is read, never written.
        if (!cached_before) {
          // A link count of 1 shows that the name now holds a new file. A hard link still in place
          // would count 2.
          EXPECT_EQ(st.st_nlink, 1u) << what;
        }
        if (std::string_view(name) != "masks.bin" || !cached_before) {
          EXPECT_TRUE(S_ISREG(st.st_mode)) << what;
        }
        // The masks must be available even if their cache name was still taken by the planted
        // thing when they were asked for.
        EXPECT_TRUE(masks_of(*e).ok()) << what;
        EXPECT_EQ(read_file(outside), "the user's own file") << what;
      }
    }
  }
}

// Three things block the cache folder's name. Each round loads the pet first without a spare
// folder, then with one, then with one again to see the spare cache reused.
TEST_F(PetFolder, APetWhoseCacheCannotBeKeptLoadsAndUsesTheSpareFolder) {
  const fs::path elsewhere = home.root() / "elsewhere";
  const fs::path spare = home.root() / "cache" / "pets" / "p";
  fs::create_directories(elsewhere);
  const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> cases = {
      {"a link to a folder", [&](const fs::path& at) { fs::create_directory_symlink(elsewhere, at); }},
      {"a file", [](const fs::path& at) { write_file(at, "a file in the way"); }},
      {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }},
  };
  for (const auto& [what, make] : cases) {
    fs::remove_all(pet("p"));
    // Clearing the spare folder as well makes the first load with it a real analysis and not a
    // leftover of the previous round.
    fs::remove_all(spare);
    add("p", R"({"id": "p", "spritesheetPath": "sheet.png"})", "sheet.png", zarvo_png(1));
    make(pet("p") / ".tumbleden");
    // With no place for a cache the load still succeeds, and the analysis's results are used
    // without being kept.
    LibResult<LibraryEntry> bare = load("p");
    ASSERT_TRUE(bare.ok()) << what << ": " << bare.error().text;
    EXPECT_EQ(bare->rows.size(), 9u) << what;
    // The link leads to a writable folder, so an empty one shows that the link was not followed.
    EXPECT_TRUE(fs::is_empty(elsewhere)) << what;

    // The last argument is the spare folder. The pet's own cache folder is still passed as before,
    // and the choice between them is left to load_pet.
    LibResult<LibraryEntry> e = load_pet(pet("p"), pet("p") / ".tumbleden", "l_p", PetSource::Library, spare);
    ASSERT_TRUE(e.ok()) << what << ": " << e.error().text;
    EXPECT_EQ(e->thumb_path, spare / "thumb.png") << what;
    EXPECT_EQ(e->masks_path, spare / "masks.bin") << what;
    EXPECT_TRUE(same_public_fields(*e, *bare)) << what;
    // Found there at the next start, not analysed again.
    const Stamp written = stamp_of(spare / "analysis.json");
    ASSERT_TRUE(load_pet(pet("p"), pet("p") / ".tumbleden", "l_p", PetSource::Library, spare).ok()) << what;
    // An equal stamp means that analysis.json in the spare folder was read and not written again.
    EXPECT_EQ(stamp_of(spare / "analysis.json"), written) << what;
    EXPECT_TRUE(fs::is_empty(elsewhere)) << what;
  }
}

// The steps build on one another: each changes one file of the same pet and compares the stamp of
// analysis.json with the last known one, so their order matters.
TEST_F(PetFolder, TheCacheIsReusedUntilTheSheetOrTheThumbnailChanges) {
  add("p", R"({"id": "p", "spritesheetPath": "sheet.png"})", "sheet.png", zarvo_png(1));
  const fs::path cache = pet("p") / ".tumbleden";
  LibResult<LibraryEntry> first = load("p");
  ASSERT_TRUE(first.ok());
  // From here on, an equal stamp means the analysis was reused and a different one that it was
  // made again.
  const Stamp written = stamp_of(cache / "analysis.json");

  // Unchanged: analysis.json is read, not rewritten; the entry is the same.
  LibResult<LibraryEntry> again = load("p");
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(same_public_fields(*first, *again));
  EXPECT_EQ(stamp_of(cache / "analysis.json"), written);

  // Without masks.bin the analysis still holds; the masks are built when asked for.
  fs::remove(cache / "masks.bin");
  ASSERT_TRUE(load("p").ok());
  EXPECT_EQ(stamp_of(cache / "analysis.json"), written);
  // Reusing the analysis doesn't bring the masks back as a side effect. The missing thumbnail
  // below does, because a new analysis writes all three files.
  EXPECT_FALSE(fs::exists(cache / "masks.bin"));

  // Without thumb.png, analysed again.
  fs::remove(cache / "thumb.png");
  ASSERT_TRUE(load("p").ok());
  EXPECT_TRUE(fs::exists(cache / "thumb.png"));
  EXPECT_TRUE(fs::exists(cache / "masks.bin"));
  const Stamp rewritten = stamp_of(cache / "analysis.json");
  EXPECT_NE(rewritten, written);

  // A touched sheet is analysed again, and keeps its URLs: its bytes are the same.
  touch_later(pet("p") / "sheet.png");
  LibResult<LibraryEntry> touched = load("p");
  ASSERT_TRUE(touched.ok());
  // Size and bytes are unchanged, so the new modification time alone is enough to make the
  // analysis stale.
  EXPECT_NE(stamp_of(cache / "analysis.json"), rewritten);
  EXPECT_EQ(touched->sheet_url, first->sheet_url);

  // Other bytes: other URLs.
  write_file(pet("p") / "sheet.png", testing::png([] {
               // One opaque pixel in the corner is enough to change the encoded bytes and so the
               // hash.
               RgbaImage img = testing::zarvo_sheet(1);
               paint(img, 0, 0, 1, 1, 255);
               return img;
             }()));
  LibResult<LibraryEntry> replaced = load("p");
  ASSERT_TRUE(replaced.ok());
  EXPECT_NE(replaced->sheet_url, first->sheet_url);
  EXPECT_NE(replaced->masks_url, first->masks_url);
  // The hash part of the masks URL changed but its ending didn't, so the ending doesn't depend on
  // the picture.
  EXPECT_TRUE(replaced->masks_url.ends_with(".1"));
}

// Reusing an analysis must not skip the checks between manifest and sheet, since pet.json can
// change while the sheet stays the same.
TEST_F(PetFolder, AnEditedManifestIsCheckedEvenWhenTheAnalysisIsReused) {
  // One 8 × 8 frame with all 64 pixels set to colour 1. Cut into 4 × 4 cells in two columns, it
  // holds exactly the four frames the manifest declares.
  const std::string gif = testing::gif_bytes(8, 8, {{0, 0, 8, 8, std::vector<std::uint8_t>(64, 1)}});
  add("anim", R"({"id": "a", "spritesheetPath": "s.png", "tumbleden": {"animation": {"cellWidth": 4, "cellHeight": 4,
      "columns": 2, "frames": 4, "delays": [1, 2, 3, 4]}}})",
      "s.png", gif);
  LibResult<LibraryEntry> e = load("anim");
  ASSERT_TRUE(e.ok()) << e.error().text;
  EXPECT_EQ(e->sheet_format, SheetFormat::Gif) << "GIF89a under a .png name is a GIF";
  // The manifest's delays of 1 to 4 come out as 100 each, so very short delays are raised on
  // loading.
  EXPECT_EQ(e->animation->delays, (std::vector<std::uint32_t>{100, 100, 100, 100}));
  // An animation is one row: four frames whose common box is the whole 4 × 4 cell.
  EXPECT_EQ(e->rows, (std::vector<RowInfo>{{4, 4, 0, 0, 4}}));
  const Stamp written = stamp_of(pet("anim") / ".tumbleden" / "analysis.json");
  // Five cells in two columns need three rows, 12 pixels, and the picture is 8 high. The sheet
  // isn't touched, so the cached analysis is still current.
  write_file(pet("anim") / "pet.json",
             R"({"id": "a", "spritesheetPath": "s.png", "tumbleden": {"animation": {"cellWidth": 4,
      "cellHeight": 4, "columns": 2, "frames": 5, "delays": [1, 2, 3, 4, 5]}}})");
  EXPECT_EQ(load("anim").error().text, "animation data in pet.json doesn't match its spritesheet");
  // The refusal came without a new analysis, so the manifest is checked against the sheet on this
  // path too.
  EXPECT_EQ(stamp_of(pet("anim") / ".tumbleden" / "analysis.json"), written);

  // A zarvo pet whose pet.json now names another version is analysed again and refused.
  add("v", R"({"id": "v", "spritesheetPath": "s.png"})", "s.png", zarvo_png(1));
  ASSERT_TRUE(load("v").ok());
  write_file(pet("v") / "pet.json", R"({"id": "v", "spritesheetPath": "s.png", "spriteVersionNumber": 2})");
  EXPECT_EQ(load("v").error().text, "pet.json says spriteVersionNumber 2, which needs a 1536×2288 spritesheet");
}

// Each forgery keeps the real stamp, so the file looks current and its contents alone have to give
// it away. Such a file is treated like a missing one: the pet loads, and the cache is written
// afresh.
TEST_F(PetFolder, AForgedAnalysisIsStaleAndRebuilt) {
  add("p", R"({"id": "p", "spritesheetPath": "sheet.png"})", "sheet.png", zarvo_png(1));
  const fs::path cache = pet("p") / ".tumbleden";
  LibResult<LibraryEntry> honest = load("p");
  ASSERT_TRUE(honest.ok());
  const Json real = json::parse_strict(read_file(cache / "analysis.json")).value();

  // The limits around these edits: a row has 1536 / 192 = 8 cells, so nine frames can't exist; a
  // version 1 sheet has 9 rows and a version 2 sheet 11, so ten fit neither; the right edge is
  // exclusive and may be 192 but not 193; a box needs left below right.
  const std::vector<std::pair<std::string, std::function<void(Json&)>>> forgeries = {
      {"frames 4e9", [](Json& a) { a["rows"][0]["frames"] = 4000000000u; }},
      {"nine frames", [](Json& a) { a["rows"][0]["frames"] = 9; }},
      {"short hash", [](Json& a) { a["hash"] = "abc"; }},
      {"upper-case hash", [](Json& a) { a["hash"] = std::string(64, 'A'); }},
      {"ten rows", [](Json& a) { a["rows"].push_back(a["rows"][0]); }},
      {"eleven rows for v1",
       [](Json& a) {
         a["rows"].push_back(a["rows"][0]);
         // Nine rows and two more make eleven, a valid count for version 2. The version still says
         // 1, so the row count has to be checked against it.
         a["rows"].push_back(a["rows"][0]);
       }},
      {"box past the cell", [](Json& a) { a["rows"][2]["right"] = 193; }},
      {"empty box", [](Json& a) { a["rows"][2]["left"] = a["rows"][2]["right"]; }},
      {"base 3",
       [](Json& a) {
         // The base names one of the two running rows, so 3 is out of range although both
         // directions are valid words.
         a["run"] = Json{{"row1", "left"}, {"row2", "right"}, {"base", 3}};
       }},
      {"version 3", [](Json& a) { a["version"] = 3; }},
      {"analysis 1", [](Json& a) { a["analysis"] = 1; }},
      {"no analysis key", [](Json& a) { a.erase("analysis"); }},
      {"frames as text", [](Json& a) { a["rows"][0]["frames"] = "8"; }},
      {"repeated key", [](Json&) {}},
  };
  for (const auto& [what, forge] : forgeries) {
    SCOPED_TRACE(what);
    Json forged = real;
    forge(forged);
    std::string text = forged.dump();
    // A JSON object in memory can't hold a key twice, so the second "version" is inserted into the
    // text right after the opening brace. A parser that kept just one of the two would let this
    // file through.
    if (what == "repeated key") text.insert(1, R"("version":1,)");
    write_file(cache / "analysis.json", text);
    LibResult<LibraryEntry> e = load("p");
    ASSERT_TRUE(e.ok());
    EXPECT_TRUE(same_public_fields(*e, *honest));
    // Equal to the first analysis in every key, the stamp included, because the sheet was not
    // touched in between.
    EXPECT_EQ(json::parse_strict(read_file(cache / "analysis.json")).value(), real) << "rebuilt";
  }
  // What the program writes, unknown keys and a missing run read back.
  Json extra = real;
  // The reader is strict about the keys it knows but lenient here: an added key is ignored, and a
  // missing "run" means the same as null.
  extra["note"] = "kept";
  extra.erase("run");
  write_file(cache / "analysis.json", extra.dump());
  std::optional<Analysis> a = read_analysis_file(extra.dump());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->run, std::nullopt);
  const Stamp kept = stamp_of(cache / "analysis.json");
  ASSERT_TRUE(load("p").ok());
  // The edited file was accepted as it stands, with no new analysis to tidy it up.
  EXPECT_EQ(stamp_of(cache / "analysis.json"), kept);
  // No text at all, as when there is no file to read, gives no analysis, just as broken JSON does.
  EXPECT_FALSE(read_analysis_file(std::nullopt));
  EXPECT_FALSE(read_analysis_file("{"));
}

// ---- the analysis itself --------------------------------------------------------------------------

class Analyse : public PetFolder {
 protected:
  // Encodes the image, writes it as the pet's sheet and calls analyse_pet directly, so no manifest
  // is involved. The cache goes into the pet's folder, where the tests read the thumbnail, masks
  // and JSON back.
  LibResult<Analysis> run(const RgbaImage& img, std::optional<AnimationMeta> animation = {},
                          std::optional<Facing> override = {}) {
    const std::string bytes = testing::png(img);
    write_file(pet("a") / "sheet.png", bytes);
    // An animation counts as version 1. Otherwise the height decides: 1872 is version 1, and every
    // other height is taken as version 2.
    const std::uint8_t version = animation ? 1 : img.height == 1872 ? 1 : 2;
    return analyse_pet(pet("a") / "sheet.png", bytes, SheetFormat::Png, version, animation, override,
                       pet("a") / ".tumbleden");
  }
  // A version 1 sheet with eight figures in each of the rows 1 and 2 and nothing elsewhere. A
  // positive lean tips the figures to the right and a negative one to the left, as the expected
  // directions below show.
  static RgbaImage runners(int lean1, int lean2, std::uint8_t alpha = 255) {
    RgbaImage img(1536, 1872);
    for (std::uint32_t k = 0; k < 8; ++k) {
      draw_figure(img, k, 1, lean1, alpha);
      draw_figure(img, k, 2, lean2, alpha);
    }
    return img;
  }
};

// Builds one version 2 sheet whose rows cover different cases. The frame count is the index of the
// last cell that counts as a frame, plus one, so an empty cell in between is included.
TEST_F(Analyse, RowsCountTheirFramesAndBoxes) {
  RgbaImage img(1536, 2288);
  // Row 0: cells 0..4 and 6 hold figures, cell 5 is empty: 7 frames.
  for (std::uint32_t k : {0u, 1u, 2u, 3u, 4u, 6u}) draw_figure(img, k, 0);
  // Row 1: figures in cells 0 and 2; three pixels in cell 1 (not a frame by themselves, but among
  // the measured cells they widen the box); three more in cell 5, beyond the last frame.
  draw_figure(img, 0, 1);
  draw_figure(img, 2, 1);
  // Cell 1 of row 1 starts at (192, 208), so these pixels lie at x 2 to 4 and y 3 in their cell.
  // That gives the row's box its left edge 2 and top edge 3, while the figures set right 111 and
  // bottom 180.
  paint(img, 192 + 2, 208 + 3, 3, 1, 200);
  // These would move the box to left 1 and top 1 if cell 5 were measured.
  paint(img, 5 * 192 + 1, 208 + 1, 3, 1, 200);
  // Row 4: alpha 8 counts for nothing, alpha 9 does.
  paint(img, 10, 4 * 208 + 10, 4, 4, 8);
  // Four pixels are enough to make a frame where three were not. They make cell 1 the last frame,
  // and the box runs from 20 to 22 and from 30 to 32. If the alpha 8 pixels in cell 0 counted,
  // left and top would be 10.
  paint(img, 192 + 20, 4 * 208 + 30, 2, 2, 9);
  LibResult<Analysis> a = run(img);
  ASSERT_TRUE(a.ok()) << a.error().text;
  ASSERT_EQ(a->rows.size(), 11u);
  EXPECT_EQ(a->rows[0].frames, 7u);
  EXPECT_EQ(a->rows[1], (RowInfo{3, 180, 3, 2, 111})) << "cell 1's 3 pixels widen the box";
  EXPECT_EQ(a->rows[3], (RowInfo{4, 208, 0, 0, 192})) << "an empty row takes the table's frames and the whole cell";
  EXPECT_EQ(a->rows[4], (RowInfo{2, 32, 30, 20, 22})) << "alpha 9 counts, alpha 8 does not";
  // Frame counts by row number for rows with nothing drawn in them. The loop starts at row 5, and
  // row 3's entry is the 4 expected above.
  const std::uint32_t table[] = {6, 8, 8, 4, 5, 8, 6, 6, 6, 8, 8};
  for (std::size_t r = 5; r < 11; ++r) EXPECT_EQ(a->rows[r].frames, table[r]) << r;
  EXPECT_EQ(a->version, 2);
  EXPECT_EQ(a->analysis, 2u);
}

// The result gives the direction of row 1, that of row 2 and the base row. When the rows face
// opposite ways the base is 1. When both face the same way it is the row that leans more, with row
// 1 winning a tie.
TEST_F(Analyse, RunFacing) {
  struct Case {
    const char* what;
    RgbaImage img;
    std::optional<RunFacing> want;
  };
  // Row 1 is empty and row 2 leans left, so row 1 is taken to face the other way, and the base is
  // still row 1.
  RgbaImage only_row2(1536, 1872);
  for (std::uint32_t k = 0; k < 8; ++k) draw_figure(only_row2, k, 2, -10);
  const Case cases[] = {
      {"mirrored, row 1 right", runners(10, -10), RunFacing{Facing::Right, Facing::Left, 1}},
      {"mirrored, row 1 left", runners(-10, 10), RunFacing{Facing::Left, Facing::Right, 1}},
      {"both left, row 2 stronger", runners(-4, -12), RunFacing{Facing::Left, Facing::Left, 2}},
      {"both right, row 1 stronger", runners(12, 4), RunFacing{Facing::Right, Facing::Right, 1}},
      {"both left, equal", runners(-10, -10), RunFacing{Facing::Left, Facing::Left, 1}},
      {"symmetric", runners(0, 0), std::nullopt},
      {"both rows empty", RgbaImage(1536, 1872), std::nullopt},
      {"only row 1 empty: row 2's lean alone", only_row2, RunFacing{Facing::Right, Facing::Left, 1}},
      {"alpha 32 is not seen", runners(10, -10, 32), std::nullopt},
      {"alpha 33 is", runners(10, -10, 33), RunFacing{Facing::Right, Facing::Left, 1}},
  };
  for (const Case& c : cases) {
    LibResult<Analysis> a = run(c.img);
    ASSERT_TRUE(a.ok()) << c.what;
    EXPECT_EQ(a->run, c.want) << c.what;
  }
  // An override is taken without looking.
  LibResult<Analysis> fixed = run(runners(10, -10), std::nullopt, Facing::Left);
  EXPECT_EQ(fixed->run, (RunFacing{Facing::Left, Facing::Right, 1}));
  // The override's result is stored, so a later load that reuses the cache reads the same
  // directions without being given them again.
  EXPECT_NE(
      read_file(pet("a") / ".tumbleden" / "analysis.json").find(R"("run":{"row1":"left","row2":"right","base":1})"),
      std::string::npos);
}

TEST_F(Analyse, AnimationsHaveOneRowNoRunFacingAndAThumbnailOfTheirUnionBox) {
  // Three 20 × 10 frames in two columns; frame 0 holds a dot at (2, 3), frame 2 one at (15, 8).
  RgbaImage img(40, 20);
  // Frame 0 starts at the sheet's corner, so this dot sets the left edge 2 and top edge 3 of the
  // common box.
  paint(img, 2, 3, 1, 1, 255, {1, 2, 3});
  // Frame 2 wraps to the second row of cells, which starts at y 10. Its dot is at (15, 8) in the
  // cell, and the exclusive edges become right 16 and bottom 9.
  paint(img, 15, 10 + 8, 1, 1, 255);
  AnimationMeta meta{20, 10, 2, 3, {100, 100, 100}};
  LibResult<Analysis> a = run(img, meta, Facing::Left);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->rows, (std::vector<RowInfo>{{3, 9, 3, 2, 16}}));
  EXPECT_EQ(a->run, std::nullopt) << "an override is for the entry, not the analysis";
  Result<RgbaImage> thumb = decode_sheet_rgba(read_file(pet("a") / ".tumbleden" / "thumb.png"), SheetFormat::Png);
  ASSERT_TRUE(thumb.ok());
  // 16 - 2 = 14 wide, and 9 - 3 = 6 high. The box is the union over all frames, although the
  // thumbnail shows frame 0.
  EXPECT_EQ(thumb->width, 14u);
  EXPECT_EQ(thumb->height, 6u);
  // With four bytes a pixel, index 3 is the alpha of the top left pixel.
  EXPECT_EQ(thumb->pixels[3], 255) << "frame 0's dot at the box's corner";
  // One mask for each declared frame. The fourth cell of the 2 × 2 grid is unused and gets none.
  EXPECT_EQ(parse_hit_masks(read_file(pet("a") / ".tumbleden" / "masks.bin"))->frames.size(), 3u);

  // A fully transparent row: the whole first cell.
  ASSERT_TRUE(run(RgbaImage(40, 20), meta).ok());
  thumb = decode_sheet_rgba(read_file(pet("a") / ".tumbleden" / "thumb.png"), SheetFormat::Png);
  EXPECT_EQ(thumb->width, 20u);
  EXPECT_EQ(thumb->height, 10u);

  // A first row one pixel wide gives a thumbnail one pixel wide.
  RgbaImage thin(40, 20);
  // A box from 7 to 8 is the narrowest that isn't empty, so this checks that the cut keeps a width
  // of 1.
  paint(thin, 7, 0, 1, 10, 255);
  ASSERT_TRUE(run(thin, meta).ok());
  EXPECT_EQ(decode_sheet_rgba(read_file(pet("a") / ".tumbleden" / "thumb.png"), SheetFormat::Png)->width, 1u);
}

// Here the analysis itself reports the Io error. It is load_pet, one level up, that can still
// produce an entry when no cache can be kept.
TEST_F(Analyse, ACacheFolderThatCannotBeMadeWritesNothing) {
  write_file(pet("a") / ".tumbleden", "a file in the way");
  RgbaImage img(40, 20);
  LibResult<Analysis> a = run(img, AnimationMeta{20, 10, 2, 3, {100, 100, 100}});
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().kind, LibraryError::Kind::Io);
  EXPECT_EQ(read_file(pet("a") / ".tumbleden"), "a file in the way");
}

// The sheet's stamp is its size, a dash and its modification time in nanoseconds, all in decimal.
// It is what the cached analysis is compared with, so odd times must still give a definite text.
TEST(SheetHelpers, StampsHashesAndAddedTimes) {
  struct stat st {};
  st.st_size = 1234;
  st.st_mtim = {1700000000, 5};
  EXPECT_EQ(sheet_stamp(st), "1234-1700000000000000005");
  // A time before 1970 becomes 0 instead of a negative number.
  st.st_mtim = {-5, 0};
  EXPECT_EQ(sheet_stamp(st), "1234-0");
  // A nanosecond part of a full second or more is out of range. The whole time becomes 0, with no
  // carry into the seconds.
  st.st_mtim = {10, 1'000'000'000};
  EXPECT_EQ(sheet_stamp(st), "1234-0");
  // Seconds near 2^63 times 10^9 don't fit 64 bits, so the digits come out right only if the sum
  // is made in a wider type or as text.
  st.st_mtim = {std::numeric_limits<time_t>::max(), 999'999'999};
  EXPECT_EQ(sheet_stamp(st), "1234-9223372036854775807999999999") << "no overflow past 64 bits";

  // 6 + 2 + 56 characters make the 64 digits of 32 bytes. Both letter cases are read here, and a
  // pair that isn't hex gives a zero byte without disturbing the pairs after it.
  const std::array<std::uint8_t, 32> h = hash_from_hex("00ffAB" + std::string("zz") + std::string(56, '1'));
  EXPECT_EQ(h[0], 0x00);
  EXPECT_EQ(h[1], 0xff);
  EXPECT_EQ(h[2], 0xab);
  EXPECT_EQ(h[3], 0x00) << "not hex";
  EXPECT_EQ(h[4], 0x11);
  EXPECT_EQ(hash_from_hex("abc")[1], 0x00) << "a cut pair";
  EXPECT_EQ(hash_from_hex("abc")[0], 0xab);

  testing::TempHome home;
  // A folder that doesn't exist gives 0 and not an error.
  EXPECT_EQ(folder_added_time(home.root() / "nothing"), 0u);
  // The file system's clock may run up to a tick ahead of time()'s.
  const auto now = static_cast<std::uint64_t>(std::time(nullptr)) + 1;
  EXPECT_LE(folder_added_time(home.root()), now);
  // The folder was made moments ago. Ten minutes of slack keep a slow machine from failing the
  // test.
  EXPECT_GT(folder_added_time(home.root()), now - 600);
}

}  // namespace
}  // namespace tumbleden::library
