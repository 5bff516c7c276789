// pet.json: every message of the reader, ids of every JSON kind, the sheet path's checks, the
// delays brought into range, both layout checks, and the form an import writes.
#include "library/manifest.hpp"

#include <gtest/gtest.h>

#include "base/json.hpp"

namespace tumbleden::library {
namespace {

// Shared start of the messages for text that is not JSON or holds a field of the wrong type. The
// cases append what must follow, so a change to this wording in the parser is matched here once.
constexpr const char* kNotJson = "pet.json is not valid JSON: ";

TEST(Manifest, EveryRefusalHasItsMessage) {
  struct Case {
    std::string text;
    std::string message;  // a prefix for the JSON reader's own words
  };
  // The first cases fail while JSON and field types are read, and the message names the path to
  // the field. From `{}` on the text is readable JSON that breaks a rule of the manifest. An id
  // that is null, true, an array or an object counts as no id rather than as a type error, so a
  // usable displayName could still stand in for it. The version must be written as the integer 1
  // or 2: 2.0, 1e0 and "2" are refused as well.
  const Case cases[] = {
      {"{\"id\": \"a\", \"id\": \"b\"}", std::string(kNotJson) + "duplicate field `id` at line 1 column"},
      {"{\"id\": \"a\",}", kNotJson},
      {"[]", std::string(kNotJson) + "invalid type: sequence, expected an object"},
      {"{\"displayName\": 5}", std::string(kNotJson) + "displayName: invalid type: integer `5`, expected a string"},
      {"{\"id\": \"a\", \"kind\": true}", std::string(kNotJson) + "kind: invalid type"},
      {"{\"id\": \"a\", \"tumbleden\": {\"runFacing\": \"up\"}}",
       std::string(kNotJson) + "tumbleden.runFacing: unknown variant `up`, expected `left` or `right`"},
      {"{\"id\": \"a\", \"tumbleden\": {\"animation\": {\"cellWidth\": 1, \"cellHeight\": 1, \"columns\": 1, "
       "\"frames\": 1}}}",
       std::string(kNotJson) + "tumbleden.animation.missing field `delays`"},
      {"{\"id\": \"a\", \"tumbleden\": {\"animation\": {\"cellWidth\": 4294967296, \"cellHeight\": 1, \"columns\": 1, "
       "\"frames\": 1, \"delays\": []}}}",
       std::string(kNotJson) + "tumbleden.animation.cellWidth: invalid value"},
      {"{\"id\": \"a\", \"tumbleden\": {\"animation\": {\"cellWidth\": 1, \"cellHeight\": 1, \"columns\": 1, "
       "\"frames\": 1, \"delays\": [-1]}}}",
       std::string(kNotJson) + "tumbleden.animation.delays: invalid value"},
      {"{}", "pet.json needs an id or a displayName"},
      {"{\"id\": null}", "pet.json needs an id or a displayName"},
      {"{\"id\": [\"x\"], \"displayName\": \"  \\u200e \"}", "pet.json needs an id or a displayName"},
      {"{\"id\": true}", "pet.json needs an id or a displayName"},
      {"{\"id\": {}}", "pet.json needs an id or a displayName"},
      {"{\"id\": \"a\", \"spriteVersionNumber\": 3}", "spriteVersionNumber must be 1 or 2"},
      {"{\"id\": \"a\", \"spriteVersionNumber\": 0}", "spriteVersionNumber must be 1 or 2"},
      {"{\"id\": \"a\", \"spriteVersionNumber\": 2.0}", "spriteVersionNumber must be 1 or 2"},
      {"{\"id\": \"a\", \"spriteVersionNumber\": 1e0}", "spriteVersionNumber must be 1 or 2"},
      {"{\"id\": \"a\", \"spriteVersionNumber\": -1}", "spriteVersionNumber must be 1 or 2"},
      {"{\"id\": \"a\", \"spriteVersionNumber\": \"2\"}", "spriteVersionNumber must be 1 or 2"},
      {"{\"id\": \"a\", \"spriteVersionNumber\": [2]}", "spriteVersionNumber must be 1 or 2"},
      {"{\"id\": \"a\", \"spriteVersionNumber\": true}", "spriteVersionNumber must be 1 or 2"},
      {"{\"id\": \"a\", \"spritesheetPath\": \"../x.png\"}", "spritesheetPath must be a relative path inside the pet"},
      {"{\"id\": \"a\", \"spritesheetPath\": \"a/../../x.png\"}",
       "spritesheetPath must be a relative path inside the pet"},
      {"{\"id\": \"a\", \"spritesheetPath\": \"/etc/passwd\"}",
       "spritesheetPath must be a relative path inside the pet"},
      {"{\"id\": \"a\", \"spritesheetPath\": \".\"}", "spritesheetPath must be a relative path inside the pet"},
      {"{\"id\": \"a\", \"spritesheetPath\": \"././/\"}", "spritesheetPath must be a relative path inside the pet"},
      {"{\"id\": \"a\", \"spritesheetPath\": \"x.png\\u0000/../../y\"}",
       "spritesheetPath must be a relative path inside the pet"},
  };
  for (const Case& c : cases) {
    LibResult<PetManifest> m = parse_manifest(c.text);
    // Stops the test here, because the lines below read an error that exists only on a failed
    // result.
    ASSERT_FALSE(m.ok()) << c.text;
    EXPECT_EQ(m.error().kind, LibraryError::Kind::Invalid);
    // A prefix match, so cases that end early, such as the trailing comma, leave the reader's own
    // wording and column numbers open.
    EXPECT_TRUE(m.error().text.starts_with(c.message)) << c.text << "\n  gave: " << m.error().text;
  }
}

TEST(Manifest, SizeAndNestingLimits) {
  // Exactly 64 KiB is read; a byte more is refused before it is parsed.
  std::string text = "{\"id\": \"big\", \"description\": \"";
  // The opening text is 30 bytes and the closing quote and brace take 2, so the filler is the
  // limit minus 32 bytes, 65504 for 64 KiB.
  text += std::string(kMaxManifestBytes - text.size() - 2, 'x') + "\"}";
  ASSERT_EQ(text.size(), kMaxManifestBytes);
  EXPECT_TRUE(parse_manifest(text).ok());
  // The space goes between the closing quote and the brace, where JSON allows it. The text stays
  // valid, so only its size can get it refused.
  text.insert(text.size() - 1, " ");
  EXPECT_EQ(parse_manifest(text).error().text, "pet.json is larger than 64 KB");

  // The brackets balance and sit under a key the manifest does not know, so nothing but the depth
  // is wrong. The depth limit thus covers content the manifest would otherwise ignore.
  std::string deep = "{\"id\": \"a\", \"extra\": " + std::string(200, '[') + std::string(200, ']') + "}";
  LibResult<PetManifest> m = parse_manifest(deep);
  ASSERT_FALSE(m.ok());
  // The depth at which reading stops is left out of the comparison, so it can change without
  // touching this test.
  EXPECT_TRUE(m.error().text.starts_with(std::string(kNotJson) + "nesting deeper than")) << m.error().text;
}

TEST(Manifest, IdsAreTakenAsWrittenAndNamesCleaned) {
  struct Case {
    std::string text;
    std::string id, display_name;
  };
  // A number used as an id keeps its digits as text: 1.50 does not shrink to 1.5, and thirty
  // digits survive though no 64-bit integer holds them. A blank or null id falls back to the
  // displayName, made into lower case with dashes and without accents. A missing or null
  // displayName falls back to the id. Names shown to the user keep accents and punctuation, but
  // lose outer spaces and the invisible direction marks.
  const Case cases[] = {
      {R"({"id": 42})", "42", "42"},
      {R"({"id": 1.50})", "1-50", "1-50"},  // the text as written, made into an id
      {R"({"id": -0})", "0", "0"},
      {R"({"id": 1e2, "displayName": "Hundred"})", "1e2", "Hundred"},
      {R"({"id": 123456789012345678901234567890})", "123456789012345678901234567890", "123456789012345678901234567890"},
      {R"({"id": "   ", "displayName": " Ünïcode Cat! "})", "unicode-cat", "Ünïcode Cat!"},
      {R"({"id": null, "displayName": "Bo"})", "bo", "Bo"},
      {R"({"id": "fox", "displayName": null, "description": null, "kind": null})", "fox", "fox"},
      {R"({"id": " My Pet ", "displayName": "\u202eevil\u202c"})", "my-pet", "evil"},
  };
  for (const Case& c : cases) {
    LibResult<PetManifest> m = parse_manifest(c.text);
    ASSERT_TRUE(m.ok()) << c.text << ": " << m.error().text;
    EXPECT_EQ(m->id, c.id) << c.text;
    EXPECT_EQ(m->display_name, c.display_name) << c.text;
  }
  LibResult<PetManifest> m =
      parse_manifest(R"({"id": "a", "kind": "  \u0007 ", "description": " hi ", "unknown": [1, {}]})");
  ASSERT_TRUE(m.ok());
  // Spaces and a control character clean down to nothing, and an empty kind is stored as no kind
  // at all.
  EXPECT_EQ(m->kind, std::nullopt);
  EXPECT_EQ(m->description, "hi");
  // A long kind is cut to its first 32 characters instead of being refused.
  EXPECT_EQ(parse_manifest(R"({"id": "a", "kind": "A very long kind label that goes on and on"})")->kind,
            "A very long kind label that goes");
}

TEST(Manifest, SheetPathAndVersion) {
  LibResult<PetManifest> m = parse_manifest(R"({"id": "a"})");
  EXPECT_EQ(m->spritesheet_path, "spritesheet.webp");
  EXPECT_EQ(m->version, std::nullopt);
  // Two steps are told apart here: the parser only trims the path and keeps `./` and the double
  // slash, and sheet_relative_path then reduces it to art/run.png. Code that compares stored paths
  // must reduce them first.
  m = parse_manifest(R"({"id": "a", "spritesheetPath": "  ./art//run.png ", "spriteVersionNumber": 2})");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->spritesheet_path, "./art//run.png");
  EXPECT_EQ(sheet_relative_path(m->spritesheet_path), std::filesystem::path("art/run.png"));
  EXPECT_EQ(m->version, 2);
  // A blank path counts as missing and gets the default, unlike `.`, which is refused. A null
  // version is likewise the same as none.
  EXPECT_EQ(parse_manifest(R"({"id": "a", "spritesheetPath": "  ", "spriteVersionNumber": null})")->spritesheet_path,
            "spritesheet.webp");
  EXPECT_EQ(parse_manifest(R"({"id": "a", "spriteVersionNumber": 1})")->version, 1);
}

TEST(Manifest, TheExtensionRecord) {
  LibResult<PetManifest> m = parse_manifest(R"({"id": "a", "tumbleden": {"runFacing": "left"}})");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->animation, std::nullopt) << "a zarvo-layout pet with a fixed run";
  EXPECT_EQ(m->run_facing, Facing::Left);
  EXPECT_EQ(parse_manifest(R"({"id": "a", "tumbleden": null})")->run_facing, std::nullopt);

  // Delays of 0 and 19 become 100, not the nearest allowed value; 20 and 10000 pass unchanged, and
  // 12000 comes down to 10000. Null faces and pixelated take their defaults, right and false, and
  // the unknown key is ignored.
  m = parse_manifest(R"({"id": "a", "tumbleden": {"animation": {"cellWidth": 64, "cellHeight": 48, "columns": 4,
      "frames": 5, "delays": [0, 19, 20, 10000, 12000], "faces": null, "pixelated": null, "other": 1}}})");
  ASSERT_TRUE(m.ok()) << m.error().text;
  ASSERT_TRUE(m->animation);
  EXPECT_EQ(m->animation->delays, (std::vector<std::uint32_t>{100, 100, 20, 10000, 10000}));
  EXPECT_EQ(m->animation->faces, Facing::Right);
  EXPECT_FALSE(m->animation->pixelated);
  EXPECT_EQ(m->animation->cell_width, 64u);
  // The two directions differ on purpose, so the test fails if faces and runFacing were ever
  // stored in each other's place.
  m = parse_manifest(R"({"id": "a", "tumbleden": {"animation": {"cellWidth": 1, "cellHeight": 1, "columns": 1,
      "frames": 1, "delays": [50], "faces": "left", "pixelated": true}, "runFacing": "right"}})");
  EXPECT_EQ(m->animation->faces, Facing::Left);
  EXPECT_TRUE(m->animation->pixelated);
  EXPECT_EQ(m->run_facing, Facing::Right);
}

TEST(Manifest, ZarvoLayoutCheck) {
  // With no version given, the height alone decides: 1872 is 9 rows of 208 and gives 1, while 2288
  // is 11 rows and gives 2.
  EXPECT_EQ(*check_zarvo_layout(1536, 1872, std::nullopt), 1);
  EXPECT_EQ(*check_zarvo_layout(1536, 2288, std::nullopt), 2);
  EXPECT_EQ(*check_zarvo_layout(1536, 1872, 1), 1);
  EXPECT_EQ(*check_zarvo_layout(1536, 2288, 2), 2);
  // A declared version must agree with the size. The two mismatches have different messages: a
  // sheet too short for version 2 names the size needed, and one too tall for version 1 names the
  // rows found.
  EXPECT_EQ(check_zarvo_layout(1536, 1872, 2).error().text,
            "pet.json says spriteVersionNumber 2, which needs a 1536×2288 spritesheet");
  EXPECT_EQ(check_zarvo_layout(1536, 2288, 1).error().text,
            "spritesheet has 11 rows but pet.json says spriteVersionNumber 1");
  EXPECT_EQ(check_zarvo_layout(100000, 100000, std::nullopt).error().text,
            "this 100000×100000 image isn't animated and isn't a Zarvo spritesheet (expected 1536×1872 for v1 or "
            "1536×2288 for v2)");
}

TEST(Manifest, AnimationLayoutCheck) {
  // Ten frames in 4 columns need 3 rows, the last one partly filled, so 64 pixel cells make a
  // sheet of 256×192.
  AnimationMeta a{64, 64, 4, 10, std::vector<std::uint32_t>(10, 100)};
  EXPECT_TRUE(check_animation_layout(a, 256, 192).ok());
  struct Case {
    const char* what;
    AnimationMeta meta;
    std::uint32_t w, h;
  };
  // Each change is made on a fresh copy of the valid record, so cases cannot affect one another.
  auto with = [&](auto change) {
    AnimationMeta m = a;
    change(m);
    return m;
  };
  const Case bad[] = {
      {"wider", a, 257, 192},
      {"taller", a, 256, 256},
      {"delays short", with([](AnimationMeta& m) { m.delays.pop_back(); }), 256, 192},
      {"no frames", with([](AnimationMeta& m) {
         // The delays are emptied along with the frames, so their count still agrees and cannot be
         // the cause of the refusal. Zero rows make the sheet height 0.
         m.frames = 0;
         m.delays.clear();
       }),
       256, 0},
      {"241 frames", with([](AnimationMeta& m) {
         // One row of 241 cells, each 1 pixel wide, keeps the sheet small and its size and delay
         // count in agreement, which leaves the number of frames as the thing refused.
         m.frames = 241;
         m.columns = 241;
         m.cell_width = 1;
         m.delays.resize(241);
       }),
       241, 64},
      {"more columns than frames", with([](AnimationMeta& m) { m.columns = 11; }), 704, 64},
      {"no columns", with([](AnimationMeta& m) { m.columns = 0; }), 0, 0},
      {"cell 513", with([](AnimationMeta& m) { m.cell_width = 513; }), 2052, 192},
      {"sheet over 8192", with([](AnimationMeta& m) {
         // Seventeen rows of 512 make 8704, over the limit, while the cell itself stays at a
         // height that is accepted further down.
         m.cell_height = 512;
         m.columns = 1;
         m.frames = 17;
         m.delays.resize(17);
       }),
       64, 8704},
      // Products that wrap in 32 bits must not meet the sheet's size by accident.
      {"wraps", with([](AnimationMeta& m) {
         m.cell_width = 4294967295u;
         m.columns = 2;
       }),
       4294967294u, 192},
  };
  for (const Case& c : bad) {
    LibResult<void> r = check_animation_layout(c.meta, c.w, c.h);
    ASSERT_FALSE(r.ok()) << c.what;
    // The text is the same for every case, so only the label printed on failure tells which one
    // broke.
    EXPECT_EQ(r.error().text, "animation data in pet.json doesn't match its spritesheet") << c.what;
  }
  // The upper edge of the cell size: 512 passes where 513 above does not. A single frame in a
  // single column is enough for an animation.
  AnimationMeta one{512, 512, 1, 1, {100}};
  EXPECT_TRUE(check_animation_layout(one, 512, 512).ok());
}

TEST(Manifest, TheImportFormIsWrittenInOrderAndReadsBack) {
  PetManifest m = parse_manifest(R"({"id": "fox", "displayName": "Fox", "kind": "cat",
      "tumbleden": {"runFacing": "left", "animation": {"cellWidth": 8, "cellHeight": 9, "columns": 2, "frames": 3,
      "delays": [100, 200, 300], "faces": "left", "pixelated": true}}})")
                      .value();
  // The format passed in decides the file name in spritesheetPath, whatever the parsed manifest
  // held.
  LibResult<std::string> text = write_import_manifest(m, SheetFormat::Png, 1);
  ASSERT_TRUE(text.ok());
  // Compared byte for byte, so key order, the two-space indent and the missing final newline all
  // count. The description is written even when empty. This animated pet gets no
  // spriteVersionNumber, although 1 is passed in.
  EXPECT_EQ(*text, R"({
  "id": "fox",
  "displayName": "Fox",
  "description": "",
  "spritesheetPath": "spritesheet.png",
  "kind": "cat",
  "tumbleden": {
    "animation": {
      "cellWidth": 8,
      "cellHeight": 9,
      "columns": 2,
      "frames": 3,
      "delays": [
        100,
        200,
        300
      ],
      "faces": "left",
      "pixelated": true
    },
    "runFacing": "left"
  }
})");
  // The delays are already within range, so reading them back leaves them as they were and the
  // records can be equal.
  EXPECT_EQ(parse_manifest(*text)->animation, m.animation);

  PetManifest plain = parse_manifest(R"({"id": "owl"})").value();
  // Without an animation the version is written, and the absent kind and tumbleden record are left
  // out rather than written as null.
  EXPECT_EQ(*write_import_manifest(plain, SheetFormat::Webp, 2), R"({
  "id": "owl",
  "displayName": "owl",
  "description": "",
  "spritesheetPath": "spritesheet.webp",
  "spriteVersionNumber": 2
})");
  EXPECT_EQ(json::parse_strict(*write_import_manifest(plain, SheetFormat::Gif, 1)).value()["spritesheetPath"],
            "spritesheet.gif");
}

}  // namespace
}  // namespace tumbleden::library
