// The real program, started with its own home: first run, a damaged and an old home, a second
// launch, and an orderly end that writes what was due.
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/persist.hpp"
#include "gui/dbusmenu.hpp"
#include "gui/fake_bus.hpp"
#include "gui/gui_support.hpp"
#include "gui/program.hpp"
#include "support/temp_home.hpp"

// Last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace tumbleden {
namespace {

using testing::eventually;
using testing::manager_visible;
using testing::Program;
using testing::read_file;
using testing::TempHome;
using testing::write_file;
namespace fs = std::filesystem;

// The first visible window that an xdotool search finds.
std::optional<unsigned long> find_window(const std::string& search_args) {
  FILE* search = popen(("xdotool search --onlyvisible " + search_args + " 2>/dev/null").c_str(), "r");
  if (!search) return std::nullopt;
  unsigned long id = 0;
  bool found = std::fscanf(search, "%lu", &id) == 1;
  pclose(search);
  return found ? std::optional<unsigned long>(id) : std::nullopt;
}

// Asks a window to close as a window manager does (WM_DELETE_WINDOW).
bool close_window(unsigned long id) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = id;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, id, False, NoEventMask, &e);
  XFlush(d);
  XCloseDisplay(d);
  return true;
}

bool close_manager() {
  std::optional<unsigned long> id = find_window("--name '^Tumbleden$'");
  return id && close_window(*id);
}

// Every file under a folder but the logs, with its bytes.
std::map<fs::path, std::string> files_under(const fs::path& folder) {
  std::map<fs::path, std::string> out;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == "logs") it.disable_recursion_pending();
    if (it->is_regular_file()) out[fs::relative(it->path(), folder)] = read_file(it->path());
  }
  return out;
}

// A launch that cannot go on shows why in a message box of its own; closing it ends the launch.
int close_the_box_of(Program& p) {
  std::optional<unsigned long> box;
  EXPECT_TRUE(eventually([&] { return (box = find_window("--pid " + std::to_string(p.pid()))).has_value(); }))
      << p.log();
  if (box) close_window(*box);
  return p.wait();
}

TEST(Program, FirstRunThenAnOrdinaryRun) {
  TempHome home;
  fs::path settings = home.config_dir() / "settings.json";
  {
    Program p(home);
    ASSERT_TRUE(eventually(manager_visible)) << p.log();
    ASSERT_TRUE(eventually([&] { return fs::exists(settings); })) << "a first run saves its settings";
    std::multiset<std::string> threads = p.threads();
    for (const char* name : {"cursor-watcher", "care", "buddy", "sysmon", "notch", "saver"})
      EXPECT_EQ(threads.count(name), 1u) << name;
    // A first run brings the first starter pet out.
    ASSERT_TRUE(eventually([&] {
      return read_file(home.data_dir() / "instances.json").find("\"l_ember\"") != std::string::npos;
    })) << p.log();
    EXPECT_EQ(p.stop(), 0);
  }
  // The exit flush wrote which pets were out.
  EXPECT_NE(read_file(home.data_dir() / "instances.json").find("\"petKey\": \"l_ember\""), std::string::npos);
  EXPECT_TRUE(fs::exists(home.data_dir() / "logs" / "Tumbleden.log"));

  // Not a first run now: settings.json stays as it was (its backup is refreshed by the load).
  fs::last_write_time(settings, fs::file_time_type::clock::now() - std::chrono::hours(2));
  auto before = fs::last_write_time(settings);
  {
    Program p(home);
    ASSERT_TRUE(eventually(manager_visible)) << p.log();  // no panel shows a tray icon here
    EXPECT_EQ(p.stop(), 0);
  }
  EXPECT_EQ(fs::last_write_time(settings), before);
  EXPECT_TRUE(fs::exists(persist::backup_path_of(settings)));
}

TEST(Program, DamagedAndOldFilesAreRecoveredAndUpgraded) {
  TempHome home;
  const fs::path data = home.data_dir();
  write_file(home.config_dir() / "settings.json", "{}");  // not a first run
  write_file(data / "notes.json", "not json");
  write_file(data / "notes.json.bak", "{\"kept\": true}");
  write_file(data / "game.json", R"({"version": 3, "record": 23, "rebirths": 0, "extra": "kept"})");
  {
    Program p(home);
    ASSERT_TRUE(eventually(manager_visible)) << p.log();
    ASSERT_TRUE(eventually([&] {
      return json::parse_strict(read_file(data / "game.json")).ok() &&
             json::parse_strict(read_file(data / "game.json")).value()["version"] == 6;
    }));
    EXPECT_EQ(p.stop(), 0);
    EXPECT_TRUE(p.logged("[tumbleden_lib::persist][WARN] unreadable " + (data / "notes.json").string())) << p.log();
  }
  EXPECT_EQ(read_file(data / "notes.json"), "{\"kept\": true}");
  bool set_aside = false;
  for (const auto& e : fs::directory_iterator(data))
    if (e.path().filename().string().starts_with("notes.unreadable-")) set_aside = read_file(e.path()) == "not json";
  EXPECT_TRUE(set_aside);
  EXPECT_EQ(read_file(data / "game.v3.json"), R"({"version": 3, "record": 23, "rebirths": 0, "extra": "kept"})");
  json::Json game = json::parse_strict(read_file(data / "game.json")).value();
  EXPECT_EQ(game["hats"], json::Json::parse(R"(["flower","leaf","miner","sunhat"])"));
  // Keys the game does not know are not carried on; the kept copy holds them.
  EXPECT_FALSE(game.contains("extra"));
}

TEST(Program, SettingsTheReaderRefusesAreSetAsideAndTheBackupUsed) {
  TempHome home;
  const fs::path config = home.config_dir();
  const std::string damaged = R"({"theme": "Dark", "questVolume": 70.0})";
  const std::string backup = R"({"theme": "dark", "questVolume": 40})";
  write_file(config / "settings.json", damaged);
  write_file(config / "settings.json.bak", backup);
  {
    Program p(home);
    ASSERT_TRUE(eventually(manager_visible)) << p.log();
    EXPECT_EQ(p.stop(), 0);
    EXPECT_TRUE(p.logged("[tumbleden_lib::persist][WARN] unreadable " + (config / "settings.json").string()))
        << p.log();
    EXPECT_TRUE(p.logged("restored " + (config / "settings.json").string() + " from its backup")) << p.log();
  }
  EXPECT_EQ(read_file(config / "settings.json"), backup);
  std::vector<std::string> aside;
  for (const auto& e : fs::directory_iterator(config))
    if (e.path().filename().string().starts_with("settings.unreadable-")) aside.push_back(read_file(e.path()));
  EXPECT_THAT(aside, ::testing::ElementsAre(damaged));
}

TEST(Program, HelpVersionAndAnUnknownOptionAnswerAndEndWithoutStarting) {
  struct Case {
    const char* arg;
    int status;
    const char* starts;
  };
  const Case cases[] = {
      {"--help", 0, "Usage: tumbleden [OPTION...] [FILE...]\n"},
      {"--version", 0, "Tumbleden "},
      {"--frobnicate", 2, "tumbleden: unknown option --frobnicate\nUsage: "},
  };
  TempHome home;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    Program p(home, {c.arg});
    EXPECT_EQ(p.wait(), c.status);
    EXPECT_TRUE(p.log().starts_with(c.starts)) << p.log();
  }
  // Answered before the single-instance check and the data folder: nothing started here.
  EXPECT_FALSE(fs::exists(home.config_dir() / "settings.json"));
  EXPECT_FALSE(fs::exists(home.data_dir()));
}

TEST(Program, ClosingTheManagerWithoutATrayEndsTheProgramAndWritesWhatWasDue) {
  TempHome home;
  write_file(home.config_dir() / "settings.json", "{}");
  Program p(home);
  ASSERT_TRUE(eventually(manager_visible)) << p.log();
  ASSERT_TRUE(close_manager());
  EXPECT_EQ(p.wait(), 0) << p.log();
  EXPECT_EQ(read_file(home.data_dir() / "instances.json"), "[]");
}

// The keys go to the focused manager; xdotool's own answer is not looked at, because a key that
// closes the window leaves its key release without a window to go to. Callers check the effect.
void press_in_manager(const char* keys) {
  (void)std::system(
      fmt::format("xdotool search --onlyvisible --name '^Tumbleden$' windowfocus --sync key {} 2>/dev/null", keys)
          .c_str());
}

TEST(Program, TheTrayKeepsItRunningAndItsMenuActs) {
  TempHome home;
  write_file(home.config_dir() / "settings.json", "{}");
  testing::WatcherThread watcher(true);
  Program p(home);
  ASSERT_TRUE(eventually(manager_visible)) << p.log();
  ASSERT_TRUE(eventually([&] { return !watcher.item().first.empty(); })) << "the item never registered";
  GDBusConnection* bus = testing::new_bus_connection();
  testing::PanelClient panel(bus, watcher.item());

  ASSERT_TRUE(panel.click("Pause wandering")) << panel.layout().dump();
  ASSERT_TRUE(eventually([&] {
    auto run = json::parse_strict(read_file(home.data_dir() / "run.json"));
    return run.ok() && (*run)["paused"] == true;
  })) << p.log();
  ASSERT_TRUE(eventually([&] {
    json::Json menu = panel.layout();
    for (const json::Json& entry : menu.value("children", json::Json::array()))
      if (entry["props"].value("label", "") == "Pause wandering") return entry["props"].value("toggle-state", 0) == 1;
    return false;
  })) << "the entry comes back checked";

  // Closing the manager leaves the program in the tray; the tray brings it back.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  press_in_manager("ctrl+w");
  ASSERT_TRUE(eventually([] { return !manager_visible(); }));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_TRUE(p.running()) << p.log();
  ASSERT_TRUE(panel.click("Open Tumbleden\u2026"));
  EXPECT_TRUE(eventually(manager_visible)) << p.log();

  ASSERT_TRUE(panel.click("Quit Tumbleden"));
  EXPECT_EQ(p.wait(), 0) << p.log();
  g_object_unref(bus);
}

TEST(Program, WithoutAHostShowingTheIconClosingTheManagerQuits) {
  // With no pet out the manager is the last window; a first run has a pet out, whose window stays.
  for (bool first_run : {false, true}) {
    SCOPED_TRACE(first_run);
    TempHome home;
    if (!first_run) write_file(home.config_dir() / "settings.json", "{}");
    testing::WatcherThread watcher(false);  // the icon registers, but no panel shows it
    Program p(home);
    ASSERT_TRUE(eventually(manager_visible)) << p.log();
    ASSERT_TRUE(eventually([&] { return !watcher.item().first.empty(); })) << "the item never registered";
    if (first_run) {
      ASSERT_TRUE(eventually([&] {
        return read_file(home.data_dir() / "instances.json").find("\"l_ember\"") != std::string::npos;
      })) << p.log();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    press_in_manager("ctrl+w");
    EXPECT_EQ(p.wait(), 0) << p.log();
  }
}

TEST(Program, AnAutostartWithoutPetsOpensTheManagerOnlyWhenNoHostShowsTheIcon) {
  TempHome home;
  write_file(home.config_dir() / "settings.json", "{}");
  {
    testing::WatcherThread watcher(true);
    Program p(home, {"--autostart"});
    ASSERT_TRUE(eventually([&] { return !watcher.item().first.empty(); })) << p.log();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_FALSE(manager_visible()) << "the tray is the way in";
    EXPECT_EQ(p.stop(), 0);
  }
  testing::WatcherThread watcher(false);
  Program p(home, {"--autostart"});
  EXPECT_TRUE(eventually(manager_visible)) << p.log();
  EXPECT_EQ(p.stop(), 0);
}

TEST(Program, StartsWhenItsFoldersCannotBeUsed) {
  TempHome home;
  // A file where the data folder should be, and settings that are not JSON with no backup.
  write_file(home.data_dir(), "not a folder");
  write_file(home.config_dir() / "settings.json", "{\"theme\": ");
  {
    Program p(home);
    ASSERT_TRUE(eventually(manager_visible)) << p.log();
    EXPECT_EQ(p.stop(), 0) << p.log();
    EXPECT_TRUE(p.logged("[tumbleden_lib::persist][WARN] unreadable " + (home.config_dir() / "settings.json").string()))
        << p.log();
  }
  EXPECT_EQ(read_file(home.data_dir()), "not a folder");
  // The unreadable settings were set aside, not written over.
  int set_aside = 0;
  for (const auto& e : fs::directory_iterator(home.config_dir()))
    if (e.path().filename().string().starts_with("settings.unreadable-"))
      set_aside += read_file(e.path()) == "{\"theme\": ";
  EXPECT_EQ(set_aside, 1);
}

TEST(Program, CtrlQInTheManagerQuits) {
  TempHome home;
  write_file(home.config_dir() / "settings.json", "{}");
  Program p(home);
  ASSERT_TRUE(eventually(manager_visible)) << p.log();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the page's key listener is up once it is shown
  ASSERT_EQ(std::system("xdotool search --onlyvisible --name '^Tumbleden$' windowfocus --sync key ctrl+q"), 0);
  EXPECT_EQ(p.wait(), 0) << p.log();
  EXPECT_EQ(read_file(home.data_dir() / "instances.json"), "[]") << "the exit flush ran";
}

// How often one thread went to sleep (each time it woke again) and its CPU time in clock ticks.
std::pair<long, long> sleeps_and_ticks(pid_t pid, const std::string& tid) {
  const fs::path task = fs::path("/proc") / std::to_string(pid) / "task" / tid;
  long sleeps = -1;
  std::istringstream status(read_file(task / "status"));
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("voluntary_ctxt_switches:")) sleeps = std::stol(line.substr(24));
  const std::string stat = read_file(task / "stat");
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i >= 14) ticks += std::stol(field);
  return {sleeps, ticks};
}

TEST(Program, TheNotchIslandAndTheFlyoutStayAsleep) {
  TempHome home;
  write_file(home.config_dir() / "settings.json", "{}");
  Program p(home);
  ASSERT_TRUE(eventually(manager_visible)) << p.log();
  auto ids = p.thread_ids();
  ASSERT_EQ(ids.count("notch"), 1u);
  const std::string notch = ids.find("notch")->second;
  const auto before = sleeps_and_ticks(p.pid(), notch);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const auto after = sleeps_and_ticks(p.pid(), notch);
  EXPECT_EQ(after.first, before.first) << "the thread woke";
  EXPECT_EQ(after.second, 0) << "the thread used processor time";
  for (const char* title : {"^Notch$", "^Today$"}) {
    const std::string search = fmt::format("xdotool search --name '{}' >/dev/null 2>&1", title);
    EXPECT_NE(std::system(search.c_str()), 0) << title << " has a window";
  }
  EXPECT_FALSE(p.logged("the notch island is down")) << "it was never up";
  EXPECT_EQ(p.stop(), 0);
}

TEST(Program, SecondLaunchHandsOverAndEnds) {
  TempHome home;
  fs::path downloads = home.root() / "Downloads";
  write_file(downloads / "cat.zarvo-pet.zip", "zip");
  Program first(home);
  ASSERT_TRUE(eventually(manager_visible)) << first.log();
  Program second(home, {"--pets", "cat.zarvo-pet.zip"}, downloads);
  EXPECT_EQ(second.wait(), 0);
  EXPECT_TRUE(first.logged("Tumbleden 0.7.1"));
  EXPECT_FALSE(second.logged("Tumbleden 0.7.1")) << "the second launch must not start a program of its own";
  EXPECT_EQ(first.stop(), 0);
}

// A running instance that does not take the launch (stuck, or it refuses this caller): the launch
// tells the user and ends, instead of ending silently.
TEST(Program, ALaunchTheRunningOneDoesNotTakeSaysSo) {
  TempHome home;
  int asked = 0;
  testing::FakeService running("com.merrowgander.tumbleden", "/com/merrowgander/tumbleden", R"(<node>
  <interface name="com.merrowgander.tumbleden.SingleInstance">
    <method name="Launch"><arg type="aay" direction="in"/><arg type="ay" direction="in"/></method>
  </interface>
</node>)",
                               [&](const std::string&, GVariant*, GDBusMethodInvocation* call) {
                                 ++asked;
                                 g_dbus_method_invocation_return_dbus_error(
                                     call, "org.freedesktop.DBus.Error.AccessDenied", "not taken");
                               });
  Program second(home, {"--pets"});
  std::optional<unsigned long> box;
  ASSERT_TRUE(
      testing::spin_until([&] { return (box = find_window("--pid " + std::to_string(second.pid()))).has_value(); },
                          std::chrono::seconds(30)))
      << second.log();
  close_window(*box);
  EXPECT_EQ(second.wait(), 1);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(second.logged("Tumbleden is already running but didn't respond")) << second.log();
  EXPECT_FALSE(second.logged("Tumbleden 0.7.1"));
}

// A second program on the same data folder that cannot hand over (another session, another
// computer with the same home; here one without a session bus) says so and writes nothing.
TEST(Program, ASecondProgramOnTheSameDataFolderSaysSoAndWritesNothing) {
  TempHome home;
  write_file(home.config_dir() / "settings.json", "{}");
  Program first(home);
  ASSERT_TRUE(eventually(manager_visible)) << first.log();
  // The first program's day companion dates its book in its first round.
  ASSERT_TRUE(eventually([&] { return fs::exists(home.data_dir() / "buddy.json"); })) << first.log();
  const auto config = files_under(home.config_dir()), data = files_under(home.data_dir());
  Program second(home, {}, {}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
  EXPECT_EQ(close_the_box_of(second), 1);
  EXPECT_TRUE(second.logged("Tumbleden is already running with its data in")) << second.log();
  EXPECT_FALSE(second.logged("Tumbleden 0.7.1")) << "the second program must not start";
  EXPECT_EQ(files_under(home.config_dir()), config);
  EXPECT_EQ(files_under(home.data_dir()), data);
  EXPECT_EQ(first.stop(), 0);
}

}  // namespace
}  // namespace tumbleden
