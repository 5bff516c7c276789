// The state-file writer: format, backups, failures and the saver.
#include "base/persist.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>

#include <cmath>
#include <condition_variable>
#include <latch>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/events.hpp"
#include "app/instances.hpp"
#include "app/setup.hpp"
#include "app/state.hpp"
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
using ::testing::IsEmpty;
using tumbleden::testing::LogCapture;
using tumbleden::testing::read_file;
using tumbleden::testing::TempHome;
using tumbleden::testing::write_file;

bool any_json(std::string_view bytes) { return json::is_well_formed(bytes); }

void save_and_wait(const fs::path& path, const Json& record, Check check = any_json) {
  save_state_file(path, record, std::move(check));
  ASSERT_TRUE(wait_for_saver());
}

// What writes left beside a file: its temporary files.
std::vector<std::string> temporaries(const fs::path& path) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(path.parent_path()))
    if (e.path().filename().string().find(".tmp") != std::string::npos) out.push_back(e.path().filename().string());
  return out;
}

void set_mtime(const fs::path& path, std::int64_t unix_seconds) {
  struct timespec times[2] = {{unix_seconds, 0}, {unix_seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class PersistTest : public ::testing::Test {
 protected:
  void SetUp() override { dismiss_notices(); }
  TempHome home;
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
  EXPECT_THAT(temporaries(notes), IsEmpty());
  save_and_wait(notes, Json::array({2}));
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
  for (Case c : {Case{60, false}, Case{3599, false}, Case{3600, true}, Case{86400, true}, Case{-7200, false}}) {
    SCOPED_TRACE(c.backup_age);
    write_file(notes, "[\"current\"]");
    write_file(backup_path_of(notes), "[\"old backup\"]");
    set_mtime(backup_path_of(notes), now - c.backup_age);
    save_and_wait(notes, Json::array({"new"}));
    EXPECT_EQ(read_file(backup_path_of(notes)), c.refreshed ? "[\"current\"]" : "[\"old backup\"]");
    EXPECT_EQ(read_file(notes), "[\n  \"new\"\n]");
  }
}

TEST_F(PersistTest, MalformedCurrentFileNeverReplacesTheBackup) {
  for (const std::string& bad :
       std::vector<std::string>{"{not json", "[1] [2]", std::string(200, '[') + std::string(200, ']')}) {
    write_file(notes, bad);
    fs::remove(backup_path_of(notes));
    write_file(backup_path_of(notes), "[\"good\"]");
    set_mtime(backup_path_of(notes), 0);
    save_and_wait(notes, Json::array());
    EXPECT_EQ(read_file(backup_path_of(notes)), "[\"good\"]");
    EXPECT_EQ(read_file(notes), "[]");
  }
}

TEST_F(PersistTest, BytesThatFailTheirCheckAreNotWritten) {
  LogCapture logs;
  write_file(notes, "[\"last good\"]");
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
  // A folder where the file goes makes every write fail, even for root.
  fs::create_directories(notes);
  fs::create_directories(care);
  const std::string notes_notice =
      "Tumbleden can't save your notes (Is a directory). What's changed since will be lost when it quits, unless "
      "saving works again: check that its data folder can be written to.";
  for (int i = 0; i < 2; ++i) save_and_wait(notes, Json::array());
  save_and_wait(care, Json::array());
  EXPECT_TRUE(pending_notices().empty());
  save_and_wait(notes, Json::array());
  EXPECT_THAT(pending_notices(), ElementsAre(notes_notice));
  dismiss_notices();
  save_and_wait(notes, Json::array());  // the fourth says nothing more
  EXPECT_TRUE(pending_notices().empty());
  EXPECT_THAT(logs.lines().back(), "ERROR could not save " + notes.string() + ": Is a directory");

  EXPECT_THAT(temporaries(notes), IsEmpty()) << "a failed write leaves nothing behind";

  // One success starts the count again.
  fs::remove(notes);
  save_and_wait(notes, Json::array());
  fs::remove(notes);
  fs::create_directories(notes);
  for (int i = 0; i < 2; ++i) save_and_wait(notes, Json::array());
  EXPECT_TRUE(pending_notices().empty());
  save_and_wait(notes, Json::array());
  EXPECT_THAT(pending_notices(), ElementsAre(notes_notice));
}

TEST_F(PersistTest, BlockedPathIsNeverWritten) {
  LogCapture logs;
  block_saves_to(home.data_dir() / "." / "notes.json");
  EXPECT_TRUE(is_save_blocked(notes));
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(save_state_file(notes, Json::array(), any_json));
    ASSERT_TRUE(wait_for_saver());
  }
  EXPECT_FALSE(fs::exists(notes));
  const std::string refusal = "ERROR not saving " + notes.string() + ": it couldn't be read or set aside at launch";
  EXPECT_THAT(logs.lines(), ElementsAre(refusal, refusal));
  EXPECT_TRUE(pending_notices().empty());
}

// Two programs write one file while a third reads it; ends with 0 when every read found one whole
// file or the other, and nothing was left behind.
[[noreturn]] void write_from_two_programs(const fs::path& path) {
  // Big enough that a write takes a while, so the two programs' writes overlap.
  auto record = [](int from) {
    Json many = Json::array();
    for (int i = 0; i < 40000; ++i) many.push_back(from + i);
    return json::to_pretty(many).value();
  };
  const std::string mine = record(0), theirs = record(1);
  write_file_atomically(path, mine);
  std::vector<pid_t> writers;
  for (const std::string* bytes : {&mine, &theirs}) {
    pid_t pid = fork();
    if (pid == 0) {
      for (int i = 0; i < 150; ++i) write_file_atomically(path, *bytes);
      _exit(0);
    }
    writers.push_back(pid);
  }
  int reads = 0, unreadable = 0;
  for (int running = 2; running > 0;) {
    std::string got = read_file(path);
    ++reads;
    unreadable += got != mine && got != theirs;
    running = 0;
    for (pid_t pid : writers) running += waitpid(pid, nullptr, WNOHANG) == 0;
  }
  std::fprintf(stderr, "%d of %d reads unreadable, %zu temporary files left\n", unreadable, reads,
               temporaries(path).size());
  std::exit(unreadable == 0 && temporaries(path).empty() ? 0 : 1);
}

// Another program on the same files (a second session, a second computer with the same home): each
// write has a temporary file of its own, so a reader only ever finds one whole file or the other.
TEST_F(PersistTest, TwoProgramsWritingOneFileNeverInstallAPartialOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(write_from_two_programs(notes), ::testing::ExitedWithCode(0), "");
}

TEST_F(PersistTest, OneDataFolderHasOneProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path folder = home.data_dir() / "held";
  Result<bool> first = lock_data_folder(folder);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(*first);
  EXPECT_TRUE(fs::exists(folder / "instance.lock"));
  // Another program (here a new process image) finds it held.
  EXPECT_EXIT(
      {
        Result<bool> second = lock_data_folder(folder);
        std::exit(second.ok() && !*second ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(lock_data_folder(folder).value());

  write_file(home.data_dir() / "a file", "");
  EXPECT_FALSE(lock_data_folder(home.data_dir() / "a file").ok());
}

// A link or a pipe left at a name the writer once used (or any name) cannot redirect or stop a save.
TEST_F(PersistTest, ALinkOrAPipeAtTheTemporaryNameChangesNothing) {
  const fs::path victim = home.root() / "victim.txt";
  write_file(victim, "keep me");
  fs::path old_temp = notes;
  old_temp += ".tmp";
  fs::create_directories(notes.parent_path());
  fs::create_symlink(victim, old_temp);
  save_and_wait(notes, Json::array({1}));
  EXPECT_EQ(read_file(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(notes));
  EXPECT_EQ(read_file(notes), "[\n  1\n]");

  fs::remove(old_temp);
  ASSERT_EQ(mkfifo(old_temp.c_str(), 0600), 0);
  save_state_file(notes, Json::array({2}), any_json);
  ASSERT_TRUE(wait_for_saver(std::chrono::seconds(5))) << "the saver is stuck on the pipe";
  EXPECT_EQ(read_file(notes), "[\n  2\n]");
}

// A disk that fills up mid-write (here a file-size limit) leaves the file as it was and nothing else.
TEST_F(PersistTest, AWriteThatFailsMidwayLeavesNoTemporaryFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  write_file(notes, "[]");
  EXPECT_EXIT(
      {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = 4096;
        setrlimit(RLIMIT_FSIZE, &limit);
        bool written = write_file_atomically(notes, std::string(10000, ' ') + "[1]");
        std::exit(!written && read_file(notes) == "[]" && temporaries(notes).empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Saves of one file that wait behind a slow write: only the newest is written, in the place of the
// first, so a wait that began in between still finds it written; the replaced ones are told so.
TEST_F(PersistTest, QueuedSavesOfOneFileKeepOnlyTheNewest) {
  std::latch release(1);
  save_state_file(home.data_dir() / "care.json", Json::array(), [&](std::string_view) {
    release.wait();
    return true;
  });
  int checks = 0, written = 0, replaced = 0;
  auto counted = [&](std::string_view) { return ++checks, true; };
  auto told = [&](bool w) { ++(w ? written : replaced); };
  save_state_file(notes, Json::array({0}), counted, told);
  std::thread waiter([] { EXPECT_TRUE(wait_for_saver()); });
  for (int i = 1; i < 50; ++i) save_state_file(notes, Json::array({i}), counted, told);
  release.count_down();
  waiter.join();
  EXPECT_EQ(read_file(notes), "[\n  49\n]");
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(written, 1);
  EXPECT_EQ(replaced, 49);
}

// A state file the user keeps as a link (dotfiles, a synced folder) stays a link, and its target gets
// every change; the backup stays beside the link, under its usual name.
TEST_F(PersistTest, AFileKeptAsALinkStaysALink) {
  const fs::path target = home.root() / "dotfiles" / "tumbleden" / "notes.json";
  const fs::path hop = home.root() / "hop.json";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string backup;  // the file as the first save found it
  };
  const Case cases[] = {
      {"relative", [&] { fs::create_symlink("../../dotfiles/tumbleden/notes.json", notes); }, "[\"before\"]"},
      {"absolute", [&] { fs::create_symlink(target, notes); }, "[\"before\"]"},
      {"through another link",
       [&] {
         fs::create_symlink(target, hop);
         fs::create_symlink(hop, notes);
       },
       "[\"before\"]"},
      {"to a file not there yet",
       [&] {
         fs::remove(target);
         fs::create_symlink(target, notes);
       },
       "[\n  1\n]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(notes.parent_path());
    fs::remove(notes);
    fs::remove(hop);
    fs::remove(backup_path_of(notes));
    write_file(target, "[\"before\"]");
    c.make();
    save_and_wait(notes, Json::array({1}));
    save_and_wait(notes, Json::array({2}));
    EXPECT_TRUE(fs::is_symlink(notes));
    EXPECT_EQ(read_file(target), "[\n  2\n]");
    EXPECT_EQ(read_file(backup_path_of(notes)), c.backup);
    EXPECT_THAT(temporaries(target), IsEmpty());
  }
}

// The system may refuse the saver its thread; saves are then written on the caller's thread.
TEST_F(PersistTest, WithoutAThreadForTheSaverSavesRunOnTheCaller) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, std::size_t(1) << 46);  // no thread gets such a stack
        pthread_setattr_default_np(&attr);
        save_state_file(notes, Json::array({7}), any_json);
        if (read_file(notes) != "[\n  7\n]") std::exit(2);
        if (!wait_for_saver()) std::exit(3);
        // Once threads can be made again, the saver starts.
        pthread_attr_setstacksize(&attr, std::size_t(8) << 20);
        pthread_setattr_default_np(&attr);
        save_state_file(notes, Json::array({8}), any_json);
        if (!wait_for_saver()) std::exit(4);
        std::exit(read_file(notes) == "[\n  8\n]" ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(PersistTest, UnserialisableRecordIsLoggedNotCounted) {
  LogCapture logs;
  Json record = Json::array({std::string("\xff\xfe")});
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
  save_state_file(notes, Json::array(), [&](std::string_view) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return release; });
    return true;
  });
  fs::path care = home.data_dir() / "care.json";
  save_state_file(care, Json::array(), any_json);
  EXPECT_FALSE(wait_for_saver(std::chrono::milliseconds(50)));
  EXPECT_THAT(logs.lines(), ElementsAre("ERROR gave up waiting for the saver after 50 ms; not written yet: " +
                                        notes.string() + ", " + care.string()));
  {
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
  EXPECT_EXIT(
      {
        static auto* gate = new std::latch(1);
        // Registered before the writer's own statics exist, so it runs after their destructors.
        std::atexit([] {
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
  EXPECT_EXIT(
      {
        testing::end_saver();
        if (!wait_for_saver()) std::exit(3);
        save_state_file(notes, Json::array({7}), any_json);
        std::exit(read_file(notes) == "[\n  7\n]" ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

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
        state->pet_windows.lock()->emplace("pet-00000001", PetWindow{Instance{"00000001", "l_cat"}});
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
