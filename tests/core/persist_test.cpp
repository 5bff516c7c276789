// The state-file writer: format, backups, failures and the saver.
#include "core/persist.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <condition_variable>
#include <latch>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/events.hpp"
#include "core/instances.hpp"
#include "core/setup.hpp"
#include "core/state.hpp"
#include "quest/care.hpp"
#include "quest/game.hpp"
#include "support/fake_app.hpp"
#include "support/fake_clock.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace tumbleden::persist {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using tumbleden::testing::LogCapture;
using tumbleden::testing::read_file;
using tumbleden::testing::TempHome;
using tumbleden::testing::write_file;

// Saves small JSON records into a temporary home and checks the bytes on disk, the backup, the log
// and the notices meant for the user. Saves are handed to a saver that works on its own thread, so
// a test waits for it before looking at the disk. A save's check sees the bytes before they
// replace the file; this one accepts any well-formed JSON, for tests where the check isn't the
// subject. Tests that end the process, end the saver or set a process-wide flag run in a child
// process and report by exit code.
bool any_json(std::string_view bytes) { return json::is_well_formed(bytes); }

// Ignores what save_state_file returns, so it serves failing saves too: the wait succeeds once the
// saver is idle, whether or not the file was written.
void save_and_wait(const fs::path& path, const Json& record, Check check = any_json) {
  save_state_file(path, record, std::move(check));
  ASSERT_TRUE(wait_for_saver());
}

// Sets the access and modification times together. The age of a backup is read from its file time,
// so tests can age one without waiting.
void set_mtime(const fs::path& path, std::int64_t unix_seconds) {
  struct timespec times[2] = {{unix_seconds, 0}, {unix_seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class PersistTest : public ::testing::Test {
 protected:
  // Pending notices belong to the process and not to the fixture, so one left by an earlier test
  // would spoil the checks.
  void SetUp() override { dismiss_notices(); }
  TempHome home;
  // Built from `home`, so it has to be declared after it.
  fs::path notes = home.data_dir() / "notes.json";
};

TEST_F(PersistTest, WritesThePrettyFormatByteForByte) {
  Json record = Json::object();
  record["version"] = 6;
  record["name"] = "Pip \"the\" cat";
  record["empty"] = Json::array();
  record["none"] = Json::object();
  record["list"] = Json::array({1.5, nullptr, Json::object({{"a", true}})});
  save_and_wait(notes, record);
  // Keys stay in the order they were added, empty containers stay on one line, and no line break
  // follows the last brace.
  EXPECT_EQ(read_file(notes),
            "{\n"
            "  \"version\": 6,\n"
            "  \"name\": \"Pip \\\"the\\\" cat\",\n"
            "  \"empty\": [],\n"
            "  \"none\": {},\n"
            "  \"list\": [\n"
            "    1.5,\n"
            "    null,\n"
            "    {\n"
            "      \"a\": true\n"
            "    }\n"
            "  ]\n"
            "}");
  save_and_wait(notes, Json::array());
  EXPECT_EQ(read_file(notes), "[]");
}

TEST_F(PersistTest, FirstSaveMakesFolderButNoBackupSecondMakesBackup) {
  save_and_wait(notes, Json::array({1}));
  EXPECT_TRUE(fs::exists(notes));
  EXPECT_FALSE(fs::exists(backup_path_of(notes)));
  EXPECT_FALSE(fs::exists(temp_path_of(notes)));
  save_and_wait(notes, Json::array({2}));
  // The backup holds what the file had before this save, [1], and not the new content.
  EXPECT_EQ(read_file(backup_path_of(notes)), "[\n  1\n]");
  EXPECT_EQ(read_file(notes), "[\n  2\n]");
}

TEST_F(PersistTest, BackupIsRefreshedAtMostHourly) {
  FakeClock fake;
  ScopedClock scoped(fake);
  const std::int64_t now = 1800000000;
  fake.set_unix(now);
  struct Case {
    std::int64_t backup_age;  // seconds before now; negative lies in the future
    bool refreshed;
  };
  // The backup is replaced from exactly 3600 s on: 3599 keeps it. One dated two hours ahead counts
  // as fresh and is kept.
  for (Case c : {Case{60, false}, Case{3599, false}, Case{3600, true}, Case{86400, true}, Case{-7200, false}}) {
    SCOPED_TRACE(c.backup_age);
    write_file(notes, "[\"current\"]");
    write_file(backup_path_of(notes), "[\"old backup\"]");
    // Must come after the write, which would stamp the file with the real time again.
    set_mtime(backup_path_of(notes), now - c.backup_age);
    save_and_wait(notes, Json::array({"new"}));
    // A refreshed backup has the current file's bytes as they were, on one line, and isn't
    // formatted anew.
    EXPECT_EQ(read_file(backup_path_of(notes)), c.refreshed ? "[\"current\"]" : "[\"old backup\"]");
    EXPECT_EQ(read_file(notes), "[\n  \"new\"\n]");
  }
}

TEST_F(PersistTest, MalformedCurrentFileNeverReplacesTheBackup) {
  // Cut-off text, two values in a row, and 200 nested arrays, which balance but go too deep to be
  // accepted.
  for (const std::string& bad :
       std::vector<std::string>{"{not json", "[1] [2]", std::string(200, '[') + std::string(200, ']')}) {
    write_file(notes, bad);
    fs::remove(backup_path_of(notes));
    write_file(backup_path_of(notes), "[\"good\"]");
    // Dated 1970, the backup is long overdue, so only the malformed file can be the reason it
    // isn't replaced.
    set_mtime(backup_path_of(notes), 0);
    save_and_wait(notes, Json::array());
    EXPECT_EQ(read_file(backup_path_of(notes)), "[\"good\"]");
    EXPECT_EQ(read_file(notes), "[]");
  }
}

TEST_F(PersistTest, BytesThatFailTheirCheckAreNotWritten) {
  LogCapture logs;
  write_file(notes, "[\"last good\"]");
  // JSON has no way to write NaN, so what is saved for it can't read back as a number, and the
  // check below refuses it.
  Json record = Json::object({{"scale", std::nan("")}});
  save_and_wait(notes, record, [](std::string_view b) {
    auto j = json::parse_strict(b);
    return j && (*j)["scale"].is_number();
  });
  EXPECT_EQ(read_file(notes), "[\"last good\"]");
  EXPECT_THAT(logs.lines(),
              ElementsAre("ERROR not saving " + notes.string() + ": it wouldn't read back (a number out of range?)"));
  EXPECT_THAT(
      pending_notices(),
      ElementsAre("Tumbleden couldn't save your notes: part of it went wrong, so it kept the last copy it saved."));
}

TEST_F(PersistTest, ThirdFailureInARowRaisesOneNoticePerFile) {
  LogCapture logs;
  fs::path care = home.data_dir() / "care.json";
  // A folder where the temporary file goes makes every write fail, even for root.
  fs::create_directories(temp_path_of(notes));
  fs::create_directories(temp_path_of(care));
  const std::string notes_notice =
      "Tumbleden can't save your notes (Is a directory). What's changed since will be lost when it quits, unless "
      "saving works again: check that its data folder can be written to.";
  // Two failures for the notes and one for care make three in all, but neither file has three of
  // its own, so no notice is due.
  for (int i = 0; i < 2; ++i) save_and_wait(notes, Json::array());
  save_and_wait(care, Json::array());
  EXPECT_TRUE(pending_notices().empty());
  save_and_wait(notes, Json::array());
  EXPECT_THAT(pending_notices(), ElementsAre(notes_notice));
  dismiss_notices();
  save_and_wait(notes, Json::array());  // the fourth says nothing more
  EXPECT_TRUE(pending_notices().empty());
  EXPECT_THAT(logs.lines().back(), "ERROR could not save " + notes.string() + ": Is a directory");

  // One success starts the count again.
  fs::remove(temp_path_of(notes));
  save_and_wait(notes, Json::array());
  fs::create_directories(temp_path_of(notes));
  // Two failures after the success stay silent; without a fresh count the notice wouldn't come
  // back at the third.
  for (int i = 0; i < 2; ++i) save_and_wait(notes, Json::array());
  EXPECT_TRUE(pending_notices().empty());
  save_and_wait(notes, Json::array());
  EXPECT_THAT(pending_notices(), ElementsAre(notes_notice));
}

TEST_F(PersistTest, BlockedPathIsNeverWritten) {
  LogCapture logs;
  // Blocked under a path with an extra "." in it, to show that two spellings of one file are
  // treated as the same.
  block_saves_to(home.data_dir() / "." / "notes.json");
  EXPECT_TRUE(is_save_blocked(notes));
  // The refusal comes at once, as false, and is logged each time, but it raises no notice.
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(save_state_file(notes, Json::array(), any_json));
    ASSERT_TRUE(wait_for_saver());
  }
  EXPECT_FALSE(fs::exists(notes));
  const std::string refusal = "ERROR not saving " + notes.string() + ": it couldn't be read or set aside at launch";
  EXPECT_THAT(logs.lines(), ElementsAre(refusal, refusal));
  EXPECT_TRUE(pending_notices().empty());
}

TEST_F(PersistTest, UnserialisableRecordIsLoggedNotCounted) {
  LogCapture logs;
  // These bytes aren't valid UTF-8, so the record can't be turned into JSON text at all.
  Json record = Json::array({std::string("\xff\xfe")});
  // Three times, because a third counted failure in a row would raise a notice.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(save_state_file(notes, record, any_json));
  ASSERT_TRUE(wait_for_saver());
  EXPECT_FALSE(fs::exists(notes));
  ASSERT_EQ(logs.lines().size(), 3u);
  EXPECT_THAT(logs.lines()[0], HasSubstr("ERROR could not save " + notes.string() + ": "));
  EXPECT_TRUE(pending_notices().empty());
}

TEST_F(PersistTest, WaitForSaverGivesUpOnAStuckWrite) {
  LogCapture logs;
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  // The check holds the saver up until `release` is set. It refers to this test's locals, so the
  // saver must be done with it before the test returns.
  save_state_file(notes, Json::array(), [&](std::string_view) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return release; });
    return true;
  });
  fs::path care = home.data_dir() / "care.json";
  // Queued behind the stuck save, so the message lists both files, in the order they were saved.
  save_state_file(care, Json::array(), any_json);
  EXPECT_FALSE(wait_for_saver(std::chrono::milliseconds(50)));
  EXPECT_THAT(logs.lines(), ElementsAre("ERROR gave up waiting for the saver after 50 ms; not written yet: " +
                                        notes.string() + ", " + care.string()));
  {
    // Changed under the mutex, so the saver can't miss it between testing `release` and going to
    // sleep.
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  EXPECT_TRUE(wait_for_saver());
  EXPECT_TRUE(fs::exists(care));
}

// After a wait for the saver gave up at exit, the saver goes on while the process ends: nothing it
// touches may be destroyed under it (AddressSanitizer tells).
TEST_F(PersistTest, TheSaverMayRunOnWhileTheProcessEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Ordinary saves run first so that the writer's statics exist before exit. Then one save is held
  // at the gate with another behind it. Code 2 means the first saves never finished, and 3 that
  // the held one wasn't held.
  EXPECT_EXIT(
      {
        static auto* gate = new std::latch(1);
        // Registered before the writer's own statics exist, so it runs after their destructors.
        std::atexit([] {
          // Lets the saver go only after those destructors have run, then gives it 300 ms to touch
          // whatever it still uses. The latch is allocated and never deleted, so it outlives them
          // too.
          gate->count_down();
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
        });
        fs::path care = home.data_dir() / "care.json";
        auto refuse = [](std::string_view) { return false; };
        save_state_file(care, Json::array(), any_json);
        save_state_file(notes, Json::array(), refuse);
        if (!wait_for_saver()) std::exit(2);
        save_state_file(notes, Json::array(), [](std::string_view) {
          gate->wait();
          return false;
        });
        save_state_file(care, Json::array({1}), any_json);
        if (wait_for_saver(std::chrono::milliseconds(50))) std::exit(3);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(PersistTest, WithTheSaverGoneSavesRunOnTheCaller) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // No wait stands between the save and the read: with the saver ended, the file must be written
  // by the time save_state_file returns. Code 3 means the wait failed with no saver, 4 that the
  // content was wrong.
  EXPECT_EXIT(
      {
        testing::end_saver();
        if (!wait_for_saver()) std::exit(3);
        save_state_file(notes, Json::array({7}), any_json);
        std::exit(read_file(notes) == "[\n  7\n]" ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

// The exit code tells which step failed: 2, something was written before the live start; 3, the
// first flush after it missed the instances or wrote care or game unasked; 4, a marked file wasn't
// written; 5, care still counted as unsaved afterwards.
TEST_F(PersistTest, FlushWritesNothingBeforeTheLiveStartThenWhatIsDue) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The live-start flag is process-wide, so this runs in a child process.
  EXPECT_EXIT(
      {
        tumbleden::testing::FakeApp app;
        auto state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
        app.manage(state);
        register_exit_flushes();
        flush_all_state(app);
        if (fs::exists(state->paths.instances)) std::exit(2);

        mark_live_started();
        state->pet_windows.lock()->emplace("pet-00000001", PetWindow{Instance{"00000001", "l_cat"}, "l_cat"});
        flush_all_state(app);  // instances always; care and game only when changed
        if (!fs::exists(state->paths.instances) || fs::exists(state->paths.care) || fs::exists(state->paths.game))
          std::exit(3);
        mark_care_changed();
        game::mark_game_save_pending();
        flush_all_state(app);
        if (!fs::exists(state->paths.care) || !fs::exists(state->paths.game)) std::exit(4);
        if (care_has_unsaved_changes()) std::exit(5);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tumbleden::persist
