// The trash book's reader, and pets moved into the trash and back over a temporary home.
#include "trash/moves.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/state.hpp"
#include "base/json.hpp"
#include "base/persist.hpp"
#include "library/sheet.hpp"
#include "support/fake_app.hpp"
#include "support/pet_sheets.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::FakeApp;
using testing::read_file;
using testing::TempHome;

TEST(TrashBookReader, ReadsBothFormsAndRefusesEveryBadEntry) {
  // The five fields an entry can't do without, spliced into the rows below so that each bad row
  // differs from a readable one in a single point.
  const std::string ok = R"("id":"a","key":"l_a","name":"A","source":"library","deletedAt":5)";
  // A book is either an object with "entries" or an array whose first value is the list, with each
  // entry then an array of values by position. Missing entries mean an empty book, but null ones
  // are an error. Repeated keys, a byte order mark, a negative "worn" and a fractional time are
  // refused. 18446744073709551616 is 2^64, one more than an unsigned 64-bit number holds.
  const struct {
    std::string bytes;
    bool readable;
    std::size_t entries;
  } rows[] = {
      {"{}", true, 0},
      {"[]", true, 0},
      {R"({"entries":[]})", true, 0},
      {" \r\n\t{\"entries\":[{" + ok + "}]}", true, 1},
      {R"([[["a","l_a","A","zarvo",5]]])", true, 1},
      {R"({"entries":[{)" + ok + R"(,"worn":[1,2],"lane":"top","rebirths":3,"other":1}]})", true, 1},
      {"\xEF\xBB\xBF{}", false, 0},
      {R"({"entries":null})", false, 0},
      {R"({"entries":[],"entries":[]})", false, 0},
      {R"([[],[]])", false, 0},
      {R"([{"id":"a"}])", false, 0},
      {R"({"entries":[{)" + ok + R"(,"id":"b"}]})", false, 0},
      {R"({"entries":[{)" + ok + R"(,"worn":null}]})", false, 0},
      {R"({"entries":[{)" + ok + R"(,"worn":[-1]}]})", false, 0},
      {R"({"entries":[{)" + ok + R"(,"lane":"left"}]})", false, 0},
      {R"({"entries":[{"id":"a","key":"l_a","name":"A","source":"other","deletedAt":5}]})", false, 0},
      {R"({"entries":[{"id":"a","key":"l_a","name":"A","source":"library","deletedAt":1.5}]})", false, 0},
      {R"({"entries":[{"id":"a","key":"l_a","name":"A","source":"library","deletedAt":18446744073709551616}]})",
       false, 0},
      {R"({"entries":[{"id":"a","key":"l_a","name":"A","source":"library"}]})", false, 0},
      {R"({"entries":[["a","l_a","A","zarvo",5,null,null,null,null,null,[],null,1]]})", false, 0},
  };
  for (const auto& row : rows) {
    Result<TrashBook> book = parse_trash_book(row.bytes);
    ASSERT_EQ(static_cast<bool>(book), row.readable) << row.bytes;
    if (!book) continue;
    ASSERT_EQ(book->fields["entries"].size(), row.entries) << row.bytes;
    for (const Json& e : book->fields["entries"]) {
      // Whatever form was read, an entry is stored with the full set of keys in the order of
      // kTrashEntryKeys, so a row that gave only five values is filled up. The index i follows the
      // iterator to check that order.
      ASSERT_EQ(e.size(), kTrashEntryKeys.size()) << row.bytes;
      std::size_t i = 0;
      for (auto it = e.begin(); it != e.end(); ++it) EXPECT_EQ(it.key(), kTrashEntryKeys[i++]);
      EXPECT_TRUE(e["worn"].is_array());
      // What is written reads back the same.
      Result<TrashBook> again = parse_trash_book(json::to_pretty(book->fields).value());
      ASSERT_TRUE(again) << row.bytes;
      EXPECT_EQ(again->fields, book->fields);
    }
  }
}

class TrashMoves : public ::testing::Test {
 protected:
  void SetUp() override {
    state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
    app.manage(state);
    auto lib = state->library.lock();
    lib->pets_dir = home.data_dir() / "pets";
    lib->trash_dir = state->paths.trash_dir;
  }
  // This runs before the fixture's members are destroyed, so a save still under way finishes while
  // the temporary home exists.
  void TearDown() override { persist::wait_for_saver(); }
  // Writes the pet to disk and also enters it in the library under "l_" and its folder name, as
  // the moves look pets up there. The library stays locked until the method returns, so a caller
  // must not hold that lock.
  void add_pet(const std::string& folder, const std::string& name) {
    testing::write_animation_pet(home.data_dir() / "pets" / folder, folder, name);
    auto lib = state->library.lock();
    auto loaded = library::load_pet(lib->pets_dir / folder, lib->pets_dir / folder / ".tumbleden", "l_" + folder,
                                    library::PetSource::Library);
    ASSERT_TRUE(loaded) << loaded.error().text;
    lib->pets["l_" + folder] = *loaded;
  }
  // The check is an EXPECT because ASSERT can't be used in a function that returns a value.
  std::string only_id() {
    auto trash = state->trash.lock();
    EXPECT_EQ(trash->fields["entries"].size(), 1u);
    return trash->fields["entries"][0]["id"].get<std::string>();
  }
  TempHome home;
  FakeApp app;
  std::shared_ptr<AppState> state;
};

TEST_F(TrashMoves, AMovedPetComesBackUnderAFreeNameWithItsStonesWhileTheStockHoldsThem) {
  add_pet("fox", "Fox");
  {
    auto game = state->game.lock();
    game::Hero hero;
    hero.level = 7;
    // A stone's level is stored one higher than its index in the stock: level 2 in slot 0 goes
    // back to stones[0][1], and level 4 in slot 6 to stones[6][3]. Both counts are checked after
    // the move.
    hero.stones[0] = 2;
    hero.stones[6] = 4;
    game->heroes["l_fox"] = hero;
  }
  state->settings.lock()->pet_scales["l_fox"] = 1.5;
  ASSERT_TRUE(move_pet_to_trash(app, "l_fox"));
  const std::string id = only_id();
  EXPECT_EQ(id.size(), 32u);
  EXPECT_TRUE(fs::is_directory(state->paths.trash_dir / id));
  EXPECT_FALSE(fs::exists(home.data_dir() / "pets" / "fox"));
  {
    auto game = state->game.lock();
    EXPECT_FALSE(game->heroes.contains("l_fox"));
    EXPECT_EQ(game->stones[0][1], 1u);
    EXPECT_EQ(game->stones[6][3], 1u);
    game->stones[6][3] = 0;  // spent meanwhile
  }
  EXPECT_TRUE(state->settings.lock()->pet_scales.empty());
  // Written before the folder moved.
  EXPECT_NE(read_file(state->paths.trash).find(id), std::string::npos);

  // A new pet takes the old folder name, so the restored one has to move to "fox-2". Its key, the
  // id inside its pet.json, its scale and its hero must all follow that name.
  add_pet("fox", "Other fox");
  library::LibResult<std::string> back = restore_from_trash(app, id);
  ASSERT_TRUE(back) << back.error().text;
  EXPECT_EQ(*back, "l_fox-2");
  EXPECT_EQ(Json::parse(read_file(home.data_dir() / "pets" / "fox-2" / "pet.json"))["id"], "fox-2");
  EXPECT_EQ(state->settings.lock()->pet_scales.at("l_fox-2"), 1.5);
  {
    auto game = state->game.lock();
    const game::Hero& hero = game->heroes.at("l_fox-2");
    EXPECT_EQ(hero.level, 7u);
    // The stone of slot 0 was still in stock, so it is taken out again and worn. The one of slot 6
    // had been spent, so that slot comes back empty and no stone is made from nothing.
    EXPECT_EQ(hero.stones[0], 2u);
    EXPECT_EQ(hero.stones[6], 0u);
    EXPECT_EQ(game->stones[0][1], 0u);
  }
  EXPECT_EQ(restore_from_trash(app, id).error().text, "That pet isn't in the Trash any more.");
}

TEST_F(TrashMoves, AFailedRenameUndoesTheEntryAndAFailedDeleteKeepsIt) {
  add_pet("fox", "Fox");
  const TrashFileOps real = trash_file_ops();
  // The entry is written before the folder is moved, so a failed rename has to take it out again
  // and leave the pet in the library. The real operations are put back before the first ASSERT,
  // which could otherwise leave the fake in place for later tests.
  trash_file_ops().rename = [](const fs::path&, const fs::path&) {
    return std::make_error_code(std::errc::no_space_on_device);
  };
  library::LibResult<void> moved = move_pet_to_trash(app, "l_fox");
  trash_file_ops() = real;
  ASSERT_FALSE(moved);
  EXPECT_TRUE(state->trash.lock()->fields["entries"].empty());
  EXPECT_NE(library::find_pet(*state->library.lock(), "l_fox"), nullptr);

  ASSERT_TRUE(move_pet_to_trash(app, "l_fox"));
  EXPECT_EQ(move_pet_to_trash(app, "l_fox").error().text, "pet not found: l_fox");
  const std::string id = only_id();
  trash_file_ops().remove_all = [](const fs::path&) { return std::make_error_code(std::errc::permission_denied); };
  // A value in the result means that something could not be deleted. The entry stays with its old
  // id, so the second call, with the real operations back, can finish the job and returns no
  // value.
  EXPECT_TRUE(empty_trash(app).has_value());
  trash_file_ops() = real;
  EXPECT_EQ(only_id(), id);
  EXPECT_FALSE(empty_trash(app).has_value());
  EXPECT_TRUE(state->trash.lock()->fields["entries"].empty());
  EXPECT_FALSE(fs::exists(state->paths.trash_dir / id));
}

TEST_F(TrashMoves, AZarvoThumbnailNeedsARealZarvoKey) {
  state->library.lock()->zarvo_cache_dir = home.cache_dir() / "zarvo";
  // A usable key is "z_" and twelve lower-case hex digits. The second would lead out of the cache
  // folder if it were used as a path, and the third differs from the first only in its capitals.
  // The test puts no thumbnail in the cache, so the answer depends on the key alone.
  for (const char* key : {"z_0123456789ab", "z_../../x", "z_0123456789AB"}) {
    {
      auto trash = state->trash.lock();
      trash->fields["entries"] = Json::array(
          {Json{{"id", "t1"}, {"key", key}, {"name", "Z"}, {"source", "zarvo"}, {"deletedAt", 1u}}});
    }
    EXPECT_EQ(trash_thumbnail_path(app, "t1").has_value(), std::string(key) == "z_0123456789ab") << key;
  }
}

}  // namespace
}  // namespace tumbleden
