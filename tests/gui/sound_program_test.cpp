// The real program's completion sound, in UTC with no pet out, against a PulseAudio server of the
// test's own (one null sink, on a private runtime folder): a timer that runs out opens one playback
// stream; none with timer sounds off, in Do-Not-Disturb, or for a timer that ran out long before.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "gui/fake_bus.hpp"
#include "gui/gui_support.hpp"
#include "gui/program.hpp"
#include "support/temp_home.hpp"

extern char** environ;

namespace tumbleden {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempHome;

// The given variables go in ahead of the inherited ones, so a lookup that takes the first match,
// as glibc's getenv does, sees these. Both lists are copied because argv and envp want writable
// strings, and all pushes to e come before the first data() call: a later one could move the
// strings and leave dangling pointers.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& out) {
  std::vector<std::string> a = args, e = env;
  for (char** v = environ; *v; ++v) e.push_back(*v);
  std::vector<char*> argv, envp;
  for (auto& s : a) argv.push_back(s.data());
  for (auto& s : e) envp.push_back(s.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Order counts: descriptor 1 is opened first and 2 is then made a copy of it, so errors land in
  // the same file as the output.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0) << args[0];
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The server and a `pactl subscribe` beside it that notes every stream opened on it.
class SoundServer {
 public:
  explicit SoundServer(const fs::path& dir) : dir_(dir), socket_(dir / "native") {
    fs::create_directories(dir_);
    ::chmod(dir_.c_str(), 0700);
    const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + dir_.string(), "HOME=" + dir_.string()};
    // Kept in the foreground, so the pid from spawn stays the server's own for the destructor to
    // stop. With -n no default script is read, which leaves just the two modules named here, and
    // the negative idle time keeps the server up while no client is connected.
    server_ = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                     "--disable-shm=yes", "--load=module-null-sink sink_name=quiet",
                     "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_.string()},
                    env, dir_ / "server.log");
    EXPECT_TRUE(testing::spin_until([&] { return fs::exists(socket_); })) << log();
    watcher_ = spawn({"pactl", "-s", address(), "subscribe"}, env, dir_ / "events");
    // The watcher notes nothing until something happens on the server, so an empty file does not
    // tell whether it listens yet. Each probe() makes an event happen, and the wait ends once one
    // has been written down.
    EXPECT_TRUE(testing::spin_until([&] { return fs::file_size(dir_ / "events") > 0 || probe(); }));
  }
  ~SoundServer() {
    for (pid_t p : {watcher_, server_}) {
      // A pid of -1 passed to kill would signal every process this user may signal.
      if (p <= 0) continue;
      kill(p, SIGTERM);
      waitpid(p, nullptr, 0);
    }
  }
  std::string address() const { return "unix:" + socket_.string(); }
  // Counts over the whole events file, so the number is a total since the watcher started, not the
  // streams open now. The clients that probe() brings are noted as client events, not sink-input
  // ones, and do not add to it.
  int streams(std::string_view what = "'new' on sink-input") const {
    const std::string events = testing::read_file(dir_ / "events");
    int n = 0;
    for (std::size_t at = 0; (at = events.find(what, at)) != std::string::npos; ++at) ++n;
    return n;
  }
  std::string log() const { return testing::read_file(dir_ / "server.log") + testing::read_file(dir_ / "events"); }

 private:
  // A client that comes and goes shows the watcher is listening.
  bool probe() const {
    const pid_t p = spawn({"pactl", "-s", address(), "info"}, {}, dir_ / "probe.log");
    waitpid(p, nullptr, 0);
    return fs::file_size(dir_ / "events") > 0;
  }
  fs::path dir_, socket_;
  pid_t server_ = -1, watcher_ = -1;
};

void plant(const TempHome& home, std::uint64_t ends_at, std::uint64_t dnd_until, bool sound) {
  testing::write_file(home.config_dir() / "settings.json",
                      fmt::format(R"({{"timers": {{"sound": {}}}}})", sound ? "true" : "false"));
  testing::write_file(home.data_dir() / "run.json",
                      fmt::format(R"({{"dnd_until": {}, "told_compositor": true}})", dnd_until));
  testing::write_file(home.data_dir() / "buddy.json",
                      fmt::format(R"({{"timers": [{{"id": 1, "label": "Tea", "secs": 3, "endsAt": {}, "left": 3, )"
                                  R"("done": false}}], "nextTimer": 1}})",
                                  ends_at));
}

// plant() writes "done": false for its one timer, so a match means the program has saved the file
// since. It is a plain text search: the space after the colon has to be there.
bool timer_done_on_disk(const TempHome& home) {
  return testing::read_file(home.data_dir() / "buddy.json").find(R"("done": true)") != std::string::npos;
}

TEST(SoundProgram, ATimerThatRunsOutOpensOneStreamOnTheSoundServer) {
  TempHome home;
  SoundServer server(home.root() / "pulse");
  // Taken after the sound server is up, so its start-up time does not eat into the 3 seconds.
  const std::uint64_t ends = now_unix_seconds() + 3;
  plant(home, ends, 0, true);
  testing::FakeNotificationServer notifications;
  testing::Program p(home, {"--autostart"}, {}, {{"TZ", "UTC"}, {"PULSE_SERVER", server.address()}});
  ASSERT_TRUE(testing::spin_until([&] { return server.streams() > 0; }, 20s)) << p.log() << server.log();
  EXPECT_LE(now_unix_seconds(), ends + 2) << "within 2 s of its end";
  EXPECT_TRUE(testing::spin_until([&] { return !notifications.received.empty(); }, 20s)) << "the nudge comes too";
  // The condition never holds, so this simply keeps looping for 2 seconds, in which a second
  // stream would show up.
  testing::spin_until([] { return false; }, 2s);
  EXPECT_EQ(server.streams(), 1) << "once\n" << server.log() << p.log();
  EXPECT_TRUE(testing::spin_until([&] { return server.streams("'remove' on sink-input") == 1; }))
      << "no stream stays open after the sound";
  EXPECT_EQ(p.stop(), 0);
}

TEST(SoundProgram, NoSoundWhenOffInDoNotDisturbOrLongAfterTheEnd) {
  const struct {
    const char* name;
    // Signed, for a timer that ended before now. Adding -120 to the unsigned clock wraps round to
    // the right value: 1000 + -120 gives 880.
    std::int64_t ends_in, dnd_for;
    bool sound;
  } cases[] = {
      {"sounds off", 3, 0, false},
      {"do not disturb", 3, 3600, true},
      {"ran out 2 minutes before the start", -120, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    SoundServer server(home.root() / "pulse");
    const std::uint64_t now = now_unix_seconds();
    plant(home, now + c.ends_in, c.dnd_for ? now + c.dnd_for : 0, c.sound);
    testing::FakeNotificationServer notifications;
    testing::Program p(home, {"--autostart"}, {}, {{"TZ", "UTC"}, {"PULSE_SERVER", server.address()}});
    // Waits for the timer to be finished first; counting streams earlier would find none whatever
    // the settings.
    ASSERT_TRUE(testing::spin_until([&] { return timer_done_on_disk(home); }, 20s)) << p.log();
    testing::spin_until([] { return false; }, 3s);
    EXPECT_EQ(server.streams(), 0);
    EXPECT_EQ(p.stop(), 0);
  }
}

TEST(SoundProgram, WithNoSoundServerTheTimerStillFinishesAndItsNudgeComes) {
  TempHome home;
  plant(home, now_unix_seconds() + 3, 0, true);
  testing::FakeNotificationServer notifications;
  testing::Program p(home, {"--autostart"}, {}, {{"TZ", "UTC"}, {"PULSE_SERVER", "unix:" + (home.root() / "none").string()}});
  ASSERT_TRUE(testing::spin_until([&] { return !notifications.received.empty(); }, 30s)) << p.log();
  EXPECT_EQ(notifications.received[0].body, "Tea is done.");
  // Read once without waiting, so the timer must already be saved as done when its nudge arrives.
  EXPECT_TRUE(timer_done_on_disk(home));
  EXPECT_EQ(p.stop(), 0);
}

}  // namespace
}  // namespace tumbleden
