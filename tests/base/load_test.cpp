// Loading state files at launch: every recovery outcome with its log lines, notice and side files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/events.hpp"
#include "app/instances.hpp"
#include "base/kept_record.hpp"
#include "base/persist.hpp"
#include "support/fake_clock.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace tumbleden::persist {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tumbleden::testing::LogCapture;
using tumbleden::testing::read_file;
using tumbleden::testing::TempHome;
using tumbleden::testing::write_file;

// The time goes into the name of a file set aside, so a fixed one makes that name known:
// notes.unreadable-1800000000.json.
constexpr std::int64_t kNow = 1800000000;
// No file in these tests holds this value, so getting it back shows that the load fell back to it.
const Json kFresh = Json::object({{"fresh", true}});

Result<Json> parse_notes(std::string_view bytes) { return parse_kept_object(bytes, "NoteBook"); }

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pending notices live outside the fixture, so those of an earlier test would otherwise be
    // counted in this one.
    dismiss_notices();
    fake.set_unix(kNow);
  }
  Json load() { return load_state_file(notes, parse_notes, kFresh); }
  fs::path aside() const { return set_aside_path_of(notes, kNow); }

  // Members are built in this order, and later ones use earlier ones: scoped takes fake, notes
  // needs the folder of home, and backup is derived from notes. Moving one above what it uses
  // would read a member not yet built.
  FakeClock fake;
  ScopedClock scoped{fake};
  TempHome home;
  fs::path notes = home.data_dir() / "notes.json";
  fs::path backup = backup_path_of(notes);
  LogCapture logs;
};

TEST_F(LoadTest, FirstRunIsFreshAndSilent) {
  EXPECT_EQ(load(), kFresh);
  EXPECT_THAT(logs.lines(), IsEmpty());
  EXPECT_THAT(pending_notices(), IsEmpty());
  EXPECT_FALSE(fs::exists(notes));
}

TEST_F(LoadTest, GoodFileIsCopiedOverABackupOfAnyAge) {
  write_file(notes, "{\"a\": 1}");
  // The backup differs from the file, so the check that follows proves it was overwritten with the
  // bytes just read.
  write_file(backup, "{\"a\": 0}");
  EXPECT_EQ(load(), Json::object({{"a", 1}}));
  EXPECT_EQ(read_file(backup), "{\"a\": 1}");
  EXPECT_THAT(logs.lines(), IsEmpty());
  EXPECT_THAT(pending_notices(), IsEmpty());
}

TEST_F(LoadTest, MissingFileIsPutBackFromItsBackup) {
  write_file(backup, "{\"b\":  2}");
  EXPECT_EQ(load(), Json::object({{"b", 2}}));
  EXPECT_EQ(read_file(notes), "{\"b\":  2}");  // the backup's bytes exactly
  EXPECT_EQ(read_file(backup), "{\"b\":  2}");
  EXPECT_THAT(logs.lines(), ElementsAre("WARN " + notes.string() + " was missing; put back its backup"));
  EXPECT_THAT(pending_notices(), ElementsAre("Tumbleden couldn't find your notes, so it put back its last backup."));
}

// With no file there is nothing to set aside, and the broken backup is left as it was. Nothing is
// written in the file's place either, so this ends like a first run.
TEST_F(LoadTest, MissingFileWithBrokenBackupStartsFreshQuietly) {
  write_file(backup, "{broken");
  EXPECT_EQ(load(), kFresh);
  EXPECT_EQ(read_file(backup), "{broken");
  EXPECT_FALSE(fs::exists(notes));
  EXPECT_THAT(logs.lines(), IsEmpty());
  EXPECT_THAT(pending_notices(), IsEmpty());
}

TEST_F(LoadTest, UnreadableFileIsSetAsideAndTheBackupPutBack) {
  write_file(notes, "not json");
  write_file(backup, "{\"c\": 3}");
  EXPECT_EQ(load(), Json::object({{"c", 3}}));
  EXPECT_EQ(aside().filename(), "notes.unreadable-1800000000.json");
  EXPECT_EQ(read_file(aside()), "not json");
  EXPECT_EQ(read_file(notes), "{\"c\": 3}");
  auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], ::testing::StartsWith("WARN unreadable " + notes.string() + ": "));
  // The "n" could still begin null, so the reader only fails at the "o", in column 2.
  EXPECT_THAT(lines[0], ::testing::HasSubstr("line 1, column 2"));  // the reader's own words, only in the log
  EXPECT_EQ(lines[1], "WARN restored " + notes.string() + " from its backup");
  EXPECT_THAT(pending_notices(),
              ElementsAre("Tumbleden couldn't read your notes, so it put back its last backup. The unreadable file was "
                          "kept as notes.unreadable-1800000000.json."));
}

TEST_F(LoadTest, UnreadableFileWithoutBackupStartsFresh) {
  // Valid JSON of the wrong shape, such as [1, 2], is handled just like broken text.
  for (std::string_view bad : {"[1, 2]", "{\"a\": 1, \"a\": 2}", "{} {}", "\xEF\xBB\xBF{}", "{\"n\": 1e400}"}) {
    SCOPED_TRACE(bad);
    dismiss_notices();
    logs.clear();
    // The clock stands still, so every round sets its file aside under the same name; the last
    // round's copy has to go first.
    fs::remove(aside());
    write_file(notes, bad);
    EXPECT_EQ(load(), kFresh);
    EXPECT_FALSE(fs::exists(notes));
    EXPECT_EQ(read_file(aside()), bad);
    ASSERT_EQ(logs.lines().size(), 1u);
    EXPECT_THAT(pending_notices(),
                ElementsAre("Tumbleden couldn't read your notes, so it started fresh. The unreadable "
                            "file was kept as notes.unreadable-1800000000.json."));
  }
}

TEST_F(LoadTest, AFolderInTheFilesPlaceIsUnreadable) {
  // Reading a folder fails before there is any text to parse. It is still moved aside by renaming,
  // with its content, and so is a folder under the new name too.
  fs::create_directories(notes / "inside");
  EXPECT_EQ(load(), kFresh);
  EXPECT_THAT(logs.lines().at(0), "WARN unreadable " + notes.string() + ": Is a directory");
  EXPECT_TRUE(fs::is_directory(aside()));
}

TEST_F(LoadTest, FileThatCannotBeSetAsideIsNeverSavedOver) {
  struct Case {
    bool backup;
    Json expected;
    std::string said;
  };
  for (const Case& c :
       {Case{true, Json::object({{"d", 4}}), "used its last backup"}, Case{false, kFresh, "started fresh"}}) {
    SCOPED_TRACE(c.said);
    // A home for each round, so that the files of the first, its backup above all, don't reach the
    // round that must start fresh.
    TempHome h;
    fs::path path = h.data_dir() / "notes.json";
    dismiss_notices();
    logs.clear();
    write_file(path, "garbage");
    if (c.backup) write_file(backup_path_of(path), "{\"d\": 4}");
    // A non-empty folder under the set-aside name makes the rename fail, even for root.
    fs::create_directories(set_aside_path_of(path, kNow) / "x");
    EXPECT_EQ(load_state_file(path, parse_notes, kFresh), c.expected);
    // The backup's value is only returned, not put back: the unreadable file couldn't be moved,
    // and writing here would destroy the one copy of it.
    EXPECT_EQ(read_file(path), "garbage");
    auto lines = logs.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[1], "ERROR could not set aside " + path.string() + ": Is a directory");
    EXPECT_THAT(pending_notices(), ElementsAre("Tumbleden couldn't read your notes or move it aside, so it " + c.said +
                                               " and won't save over it until it's restarted."));
    EXPECT_TRUE(is_save_blocked(path));
    // The save is accepted without an error but must not reach the disk. Waiting for the saver
    // comes before the read, or a write still on its way could be missed and the check pass by
    // luck.
    save_state_file(path, Json::object(), [](std::string_view) { return true; });
    ASSERT_TRUE(wait_for_saver());
    EXPECT_EQ(read_file(path), "garbage");
  }
}

TEST_F(LoadTest, InstancesSkipBadElementsButNotABadTopLevel) {
  fs::path path = home.data_dir() / "instances.json";
  // The second element has no "scale". It is dropped with a line in the log and no notice, and the
  // first is kept.
  write_file(path, R"([{"id":"a","petKey":"l_a","scale":1,"stay":false},{"id":"b","petKey":"l_b","stay":false}])");
  auto list = load_state_file(path, parse_instances_file, std::vector<Instance>{});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "a");
  EXPECT_THAT(logs.lines(), ElementsAre("WARN skipping a pet on the desktop: missing field `scale`"));
  EXPECT_THAT(pending_notices(), IsEmpty());

  logs.clear();
  write_file(path, R"({"id":"a"})");
  write_file(backup_path_of(path), "[]");
  // The fresh value given here holds one instance, so an empty list can only have come from the
  // backup's "[]". An object where the list should be makes the whole file unreadable, unlike one
  // bad element.
  EXPECT_TRUE(load_state_file(path, parse_instances_file, std::vector<Instance>{{"z"}}).empty());
  EXPECT_THAT(pending_notices(),
              ElementsAre("Tumbleden couldn't read which pets were on the desktop, so it put back its last backup. The "
                          "unreadable file was kept as instances.unreadable-1800000000.json."));
}

}  // namespace
}  // namespace tumbleden::persist
