// The note commands through the program's command table, as the pages call them, and notes.json
// from launch to what the commands leave on disk.
#include "habits/notes.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/dispatch.hpp"
#include "app/state.hpp"
#include "base/notices.hpp"
#include "base/persist.hpp"
#include "support/call_command.hpp"
#include "support/fake_app.hpp"
#include "support/fake_clock.hpp"
#include "support/temp_home.hpp"
#include "support/time_zone.hpp"

namespace tumbleden::habits {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::call_command;

// A test writes notes.json first if it needs one, then calls launch(), then sends commands through
// call() and looks at the answer, the state, the events or the file. SetUp has already fixed the
// zone and the clock, so times in answers can be compared exactly.
class NoteCommands : public testing::TimeZoneTest {
 protected:
  void SetUp() override {
    TimeZoneTest::SetUp();
    ASSERT_TRUE(use_zone("UTC"));
    // New notes carry 1000 as both their times until a test moves the clock.
    clock.set_unix(1000);
  }
  // A launch: notes.json read as setup reads it.
  void launch() {
    // The state comes first because the path of notes.json is taken from it. The book is then
    // loaded into it before the app is given the state.
    state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
    *state->notes.lock() = load_notes_file(state->paths.notes);
    app.manage(state);
  }
  // The window is part of what is tested: the manager may edit a note by id, while other windows
  // are refused, and a save made elsewhere is announced to the manager.
  std::string call(std::string_view name, std::string_view args, std::string window = "manager") {
    return call_command(app, state, name, args, std::move(window));
  }
  std::string file() {
    // Saves reach the disk after the command has answered. Without this wait the read could still
    // find the old file, or none.
    EXPECT_TRUE(persist::wait_for_saver());
    return testing::read_file(state->paths.notes);
  }
  std::vector<std::uint32_t> ids_in_file() {
    std::vector<std::uint32_t> ids;
    const Result<NoteBook> book = parse_notes_file(file());
    for (const Note& n : book->notes) ids.push_back(n.id);
    return ids;
  }

  testing::TempHome home;
  testing::FakeApp app;
  FakeClock clock;
  // Declared after the clock it is built from, so it is destroyed first and the clock outlives it.
  ScopedClock scoped{clock};
  std::shared_ptr<AppState> state;
};

TEST_F(NoteCommands, FromLaunchToDisk) {
  const std::string original = R"({"notes": [
      {"id": 2, "text": " \n\t ", "created": 1, "updated": 1},
      {"id": 3, "text": "three", "created": 1, "updated": 5},
      [7, "seven", 2, 6]], "nextId": 8})";
  testing::write_file(home.data_dir() / "notes.json", original);
  launch();
  EXPECT_EQ(call("notes_list", "{}"), R"(ok [{"id":3,"text":"three","created":1,"updated":5},)"
                                      R"({"id":7,"text":"seven","created":2,"updated":6}])");
  // The blank note, id 2, is gone from the list but still on disk, because loading drops it in
  // memory only.
  EXPECT_EQ(file(), original) << "dropping blank notes writes nothing";

  EXPECT_EQ(call("notes_save", R"({"id": null, "text": "eight"})", "capture"),
            R"(ok {"id":8,"text":"eight","created":1000,"updated":1000})");
  EXPECT_EQ(call("notes_delete", R"({"id": 3})"), "ok null");
  // The first real change writes the whole book, so the blank note has now left the file too. The
  // note in array form is kept, and nextId has gone from 8 to 9.
  Result<NoteBook> on_disk = parse_notes_file(file());
  ASSERT_TRUE(on_disk.ok());
  EXPECT_EQ(*on_disk, (NoteBook{{{7, "seven", 2, 6}, {8, "eight", 1000, 1000}}, 9}));

  // The capture box only adds notes.
  EXPECT_EQ(call("notes_save", R"({"id": 7, "text": "gone"})", "capture"),
            "err \"invalid args `id` for command `notes_save`: only the manager window edits a note\"");
  // Note 7 exists, so the refusal above came from the window and not from an unknown id. Its text
  // must be untouched.
  EXPECT_EQ(state->notes.lock()->notes[0].text, "seven");
}

TEST_F(NoteCommands, UnreadableFileIsSetAsideWithItsBytes) {
  // The note has no "updated", so the whole file is refused and not just that note.
  const std::string bytes = R"({"notes": [{"id": 1, "text": "a", "created": 1}]})";
  testing::write_file(home.data_dir() / "notes.json", bytes);
  // Notices left from before would upset the count below, which is for this launch alone.
  dismiss_notices();
  launch();
  EXPECT_EQ(*state->notes.lock(), NoteBook{});
  // The name of the set-aside copy is built from the time, here the 1000 that SetUp put on the
  // clock. The bytes are kept as they were, so the user's notes can still be recovered by hand.
  EXPECT_EQ(testing::read_file(persist::set_aside_path_of(state->paths.notes, 1000)), bytes);
  ASSERT_EQ(pending_notices().size(), 1u);
  EXPECT_NE(pending_notices()[0].find("your notes"), std::string::npos);
}

TEST_F(NoteCommands, ArgumentsAndLimits) {
  launch();
  const std::string huge = std::string(kMaxNoteBytes + 1, 'a');
  std::string euros;
  // These are 262146 bytes in 87382 characters, so the limit is tested with text that is longer in
  // bytes than in characters.
  for (int i = 0; i < 87382; ++i) euros += "€";
  const std::string too_long = "err \"That note is too long to save. Split it into smaller notes.\"";
  struct Case {
    std::string args, window, answer;
  } cases[] = {
      {Json{{"text", huge}}.dump(), "manager", too_long},
      {Json{{"text", euros}}.dump(), "capture", too_long},
      {R"({"id": "3", "text": "a"})", "manager",
       R"(err "invalid args `id` for command `notes_save`: invalid type: string \"3\", expected u32")"},
      {R"({"id": -1, "text": "a"})", "manager",
       "err \"invalid args `id` for command `notes_save`: invalid value: integer `-1`, expected u32\""},
      {R"({"id": 0, "text": "a"})", "notch",
       "err \"invalid args `id` for command `notes_save`: only the manager window edits a note\""},
      {R"({"text": 5})", "flyout",
       "err \"invalid args `text` for command `notes_save`: invalid type: integer `5`, expected a string\""},
      {R"({"id": 4294967296})", "manager",
       "err \"invalid args `id` for command `notes_delete`: invalid value: integer `4294967296`, expected u32\""},
  };
  for (const Case& c : cases) {
    // The expected answer names its command, except for the too-long message, which belongs to
    // notes_save.
    const std::string_view command = c.answer.find("notes_delete") != std::string::npos ? "notes_delete" : "notes_save";
    // Some arguments run to hundreds of thousands of bytes, so a failure prints their first 60
    // characters.
    EXPECT_EQ(call(command, c.args, c.window), c.answer) << c.args.substr(0, 60);
  }
  EXPECT_EQ(*state->notes.lock(), NoteBook{});
  // A refused command leaves nothing behind: the book is empty, no file was made and no window was
  // told.
  EXPECT_FALSE(fs::exists(state->paths.notes));
  EXPECT_TRUE(app.events_named("notes-changed").empty());
}

TEST_F(NoteCommands, TheManagerHearsOfOtherWindowsAndUnchangedSavesCostNothing) {
  launch();
  EXPECT_EQ(call("notes_save", R"({"text": "milk"})", "capture"),
            R"(ok {"id":0,"text":"milk","created":1000,"updated":1000})");
  // The event carries the same JSON as the answer, so the manager can show the new note without
  // asking for the list.
  auto events = app.events_named("notes-changed");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].to, "manager");
  EXPECT_EQ(events[0].payload, R"({"id":0,"text":"milk","created":1000,"updated":1000})");

  clock.set_unix(2000);
  EXPECT_EQ(call("notes_save", R"({"id": 0, "text": "milk and eggs"})"),
            R"(ok {"id":0,"text":"milk and eggs","created":1000,"updated":2000})");
  EXPECT_EQ(app.events_named("notes-changed").size(), 1u) << "the manager has its answer";
  // file() waits for the saver, so the stat that follows sees the finished save.
  const std::string before = file();
  struct stat st_before {};
  ASSERT_EQ(::stat(state->paths.notes.c_str(), &st_before), 0);

  clock.set_unix(3000);
  // The text is the same, so "updated" stays 2000 although the clock says 3000.
  EXPECT_EQ(call("notes_save", R"({"id": 0, "text": "milk and eggs"})"),
            R"(ok {"id":0,"text":"milk and eggs","created":1000,"updated":2000})");
  // Deleting an id that no note holds is not an error, and it must not cause a save either.
  EXPECT_EQ(call("notes_delete", R"({"id": 41})"), "ok null");
  EXPECT_EQ(file(), before);
  struct stat st_after {};
  ASSERT_EQ(::stat(state->paths.notes.c_str(), &st_after), 0);
  // Equal bytes do not prove that nothing was written. Writing the file again would move its
  // modification time, and putting a new file in its place would normally change the inode.
  EXPECT_EQ(st_after.st_mtim.tv_sec, st_before.st_mtim.tv_sec);
  EXPECT_EQ(st_after.st_mtim.tv_nsec, st_before.st_mtim.tv_nsec);
  EXPECT_EQ(st_after.st_ino, st_before.st_ino) << "not replaced";

  // The saved file is what the writer writes for the book.
  EXPECT_EQ(before, write_notes_file(*state->notes.lock()));
}

TEST_F(NoteCommands, DeleteRemovesEveryNoteWithTheId) {
  testing::write_file(home.data_dir() / "notes.json", R"({"notes": [[4, "a", 1, 1], [5, "b", 1, 1], [4, "c", 1, 1]],
      "nextId": 6})");
  launch();
  EXPECT_EQ(call("notes_delete", R"({"id": 4})"), "ok null");
  // Both notes with id 4 are gone from the file, the one before note 5 and the one after it.
  EXPECT_EQ(ids_in_file(), std::vector<std::uint32_t>{5});
  EXPECT_EQ(call("notes_list", "{}"), R"(ok [{"id":5,"text":"b","created":1,"updated":1}])");
}

}  // namespace
}  // namespace tumbleden::habits
