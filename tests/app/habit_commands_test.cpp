// The habit commands from the manager and other windows, the tray's check-in and the picture
// commands, as the pages call them: what they answer, what habits.json holds and who hears of it.
#include "app/habit_commands.hpp"

#include <gtest/gtest.h>

#include "app/state.hpp"
#include "base/persist.hpp"
#include "buddy/action.hpp"
#include "habits/habits.hpp"
#include "support/call_command.hpp"
#include "support/fake_app.hpp"
#include "support/fake_clock.hpp"
#include "support/temp_home.hpp"
#include "support/time_zone.hpp"

#include <filesystem>
#include <future>

#include "shell/dialogs.hpp"

namespace tumbleden {
namespace {

using json::Json;

// Runs the real commands against a fixed zone, a fixed week start and a clock the test moves, so
// days and streaks do not depend on the machine.
class HabitCommandsTest : public testing::TimeZoneTest {
 protected:
  // The base class is set up before the zone is chosen. The manager window exists from the start,
  // so the tests begin as if it were open.
  void SetUp() override {
    TimeZoneTest::SetUp();
    ASSERT_TRUE(use_zone("UTC"));
    app_.manage(state_);
    state_->settings.lock()->time.week_start = WeekStart::Monday;
    ASSERT_TRUE(app_.create_window({.label = "manager"}).ok());
    clock_.set_unix(1750420800);  // 2025-06-20 12:00 UTC, a Friday
  }

  // The answer parsed, after "ok ".
  Json call(std::string_view name, const std::string& args, std::string window = "manager") {
    const std::string answer = testing::call_command(app_, state_, name, args, std::move(window));
    EXPECT_TRUE(answer.starts_with("ok ")) << name << " " << args << ": " << answer;
    // Skips the three characters of "ok ". A refusal is reported above and gives a null value
    // here, so its text is not parsed as an answer.
    return answer.starts_with("ok ") ? Json::parse(answer.substr(3)) : Json();
  }
  // The counterpart of call for commands that must fail. The error is a JSON string, so it is
  // decoded and tests compare the bare sentence without quotes.
  std::string refusal(std::string_view name, const std::string& args) {
    const std::string answer = testing::call_command(app_, state_, name, args, "manager");
    EXPECT_TRUE(answer.starts_with("err ")) << answer;
    return answer.starts_with("err ") ? Json::parse(answer.substr(4)).get<std::string>() : "";
  }
  // Reads what is on disk at this moment. Saving happens in the background, so call wait_for_saver
  // first or the content may be old or absent.
  Json file() { return Json::parse(persist::read_whole_file(state_->paths.habits).bytes); }

  // The order of the members matters: state_ takes its paths from home_, and scoped_ refers to
  // clock_, so each must come after the one it uses.
  testing::TempHome home_;
  testing::FakeApp app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>(StatePaths::in(home_.config_dir(), home_.data_dir()));
  FakeClock clock_;
  ScopedClock scoped_{clock_};
};

const std::string kDraft =
    R"({"draft":{"name":"Read","icon":"book","colour":"#abc","unit":"","schedule":{"kind":"daily"},"target":1}})";

TEST_F(HabitCommandsTest, SaveAndCheckInAnswerTheViewAndKeepTheFile) {
  // The first habit gets id 0, which the later actions refer to.
  const Json saved = call("habits_save", kDraft);
  ASSERT_EQ(saved["habits"].size(), 1u);
  EXPECT_EQ(saved["habits"][0]["name"], "Read");
  const Json done = call("habit_action", R"({"action":{"type":"set","id":0,"day":"2025-06-20","count":1}})");
  // The target is 1, so a count of 1 completes the day and starts a streak of 1.
  EXPECT_EQ(done["habits"][0]["todayDone"], true);
  EXPECT_EQ(done["habits"][0]["streak"], 1);
  persist::wait_for_saver();
  const Json f = file();
  // The plan starts on the day the habit was made, taken from the test's clock.
  EXPECT_EQ(f["habits"][0]["plans"][0]["from"], "2025-06-20");
  EXPECT_EQ(f["habits"][0]["log"], Json::parse(R"({"2025-06-20":1})"));
  EXPECT_EQ(f["seen"], "2025-06-20");
  // Id 0 is used up, so the next habit will get 1.
  EXPECT_EQ(f["nextId"], 1);
  EXPECT_TRUE(app_.events_named("habits-changed").empty()) << "the manager has the view as its answer";
  // One for saving the habit and one for the check-in.
  EXPECT_EQ(app_.events_named("buddy-changed").size(), 2u);

  // From another window the manager hears of it.
  call("habit_action", R"({"action":{"type":"set","id":0,"day":"2025-06-20","count":0}})", "flyout");
  ASSERT_EQ(app_.events_named("habits-changed").size(), 1u);
  // Setting the count to 0 undoes the check-in, and the view sent to the manager already shows it.
  EXPECT_EQ(Json::parse(app_.events_named("habits-changed")[0].payload)["habits"][0]["todayDone"], false);
}

TEST_F(HabitCommandsTest, RefusalsChangeAndSendNothing) {
  call("habits_save", kDraft);
  // The save must be on disk before its bytes are taken for comparison; a late write would look
  // like a change made by a refused action.
  persist::wait_for_saver();
  const std::string before = persist::read_whole_file(state_->paths.habits).bytes;
  const std::size_t events = app_.events_named("buddy-changed").size();
  // The clock stands at the 20th, so the 21st is the nearest day that must be refused.
  EXPECT_EQ(refusal("habit_action", R"({"action":{"type":"set","id":0,"day":"2025-06-21","count":1}})"),
            "That day hasn't come yet.");
  EXPECT_EQ(refusal("habit_action", R"({"action":{"type":"delete","id":7}})"), "That habit isn't there any more.");
  EXPECT_EQ(refusal("habits_save", R"({"draft":{"name":"","icon":"book","colour":"#abc","unit":"",)"
                                   R"("schedule":{"kind":"daily"},"target":1}})"),
            "Give the habit a name.");
  // The count is missing, so this fails while the arguments are read, before any habit is looked
  // up.
  EXPECT_TRUE(refusal("habit_action", R"({"action":{"type":"set","id":0}})").starts_with("invalid args `action`"));
  // Waits once more, so that a write started by mistake would have reached the file before the
  // comparison.
  persist::wait_for_saver();
  EXPECT_EQ(persist::read_whole_file(state_->paths.habits).bytes, before);
  EXPECT_EQ(app_.events_named("buddy-changed").size(), events);
}

TEST_F(HabitCommandsTest, TheTrayTogglesUnderOneHold) {
  call("habits_save", kDraft);
  // Installs the function that check_in_habit_from_tray goes through; the tray's call is not a
  // page command and has no window behind it.
  register_habit_hooks();
  // The hook belongs to the process. A destructor clears it even when a failed ASSERT leaves the
  // test early.
  struct Unhook {
    ~Unhook() { habits::set_tray_check_in_hook(nullptr); }
  } unhook;
  ASSERT_TRUE(habits::check_in_habit_from_tray(app_, 0));
  EXPECT_EQ(habits::logged_count(state_->habits.lock()->habits[0], habits::Date{std::chrono::year_month_day{
                                                                         std::chrono::year{2025} / 6 / 20}}),
            1);
  ASSERT_EQ(app_.events_named("habits-changed").size(), 1u) << "no window asked: the manager is told";
  ASSERT_TRUE(habits::check_in_habit_from_tray(app_, 0));
  // The day's entry is removed from the log, not kept with a count of 0.
  EXPECT_TRUE(state_->habits.lock()->habits[0].log.empty()) << "a second click takes it back";
  EXPECT_EQ(habits::check_in_habit_from_tray(app_, 5).error(), "That habit isn't there any more.");
}

TEST_F(HabitCommandsTest, TheCompanionsHabitSetChecksInAndTheShownFlyoutHearsIt) {
  call("habits_save", kDraft);
  register_habit_hooks();
  // Two hooks this time: the companion's action reaches the habits through its own, and both must
  // be cleared for the tests that follow.
  struct Unhook {
    ~Unhook() {
      habits::set_tray_check_in_hook(nullptr);
      buddy::set_habit_set_hook(nullptr);
    }
  } unhook;
  *state_->flyout_channel.lock() = app_.channel("flyout", 9);
  // The flyout now has both a channel and the mark that it is shown, which is the state in which
  // it is expected to get updates.
  state_->flyout.lock()->shown = true;
  // Collects the first habit's count from each message posted to the flyout, in order, so a test
  // sees both how many updates came and what they said.
  auto flyout_habits = [&] {
    std::vector<Json> counts;
    for (const auto& post : app_.channel_posts())
      if (post.to == "flyout") counts.push_back(Json::parse(post.payload)["message"]["glance"]["habits"][0]["count"]);
    return counts;
  };

  // The action enters as a companion command but changes a habit. Its answer is the companion's
  // view, and the habit's new count goes out by the habits' own event and the flyout's channel.
  const Json view = call("buddy_action", R"({"action":{"type":"habitSet","id":0,"count":1}})");
  EXPECT_TRUE(view.contains("water") && view.contains("todos")) << "the buddy part of the Today view: " << view;
  EXPECT_EQ(habits::logged_count(state_->habits.lock()->habits[0],
                                 habits::Date{std::chrono::year_month_day{std::chrono::year{2025} / 6 / 20}}),
            1);
  EXPECT_EQ(app_.events_named("habits-changed").size(), 1u) << "the habits' own telling: the manager hears it";
  EXPECT_EQ(flyout_habits(), std::vector<Json>{1}) << "the shown flyout gets the new count";
  persist::wait_for_saver();
  EXPECT_EQ(file()["habits"][0]["log"], Json::parse(R"({"2025-06-20":1})"));

  const std::string before = persist::read_whole_file(state_->paths.habits).bytes;
  // An unknown habit, and a count of 1000, one past the largest allowed.
  const struct {
    const char* action;
    const char* sentence;
  } refusals[] = {
      {R"({"type":"habitSet","id":7,"count":1})", "That habit isn't there any more."},
      {R"({"type":"habitSet","id":0,"count":1000})", "A day counts up to 999."},
  };
  // The habit's sentence comes back through the companion's command unchanged.
  for (const auto& r : refusals)
    EXPECT_EQ(refusal("buddy_action", std::string(R"({"action":)") + r.action + "}"), r.sentence) << r.action;
  persist::wait_for_saver();
  EXPECT_EQ(persist::read_whole_file(state_->paths.habits).bytes, before);
  EXPECT_EQ(app_.events_named("habits-changed").size(), 1u) << "a refusal tells nobody";
  EXPECT_EQ(flyout_habits().size(), 1u);
  // Checked after the saver has finished, so a pending write cannot hide. The successful action
  // did not create the file either.
  EXPECT_FALSE(std::filesystem::exists(state_->paths.buddy)) << "the companion's book is not touched";
}

// A save dialog that answers with the test's path at once.
class PickedDialogs final : public shell::Dialogs {
 public:
  std::string answer;
  // Empty until a save dialog is opened, then holds the options of the latest one. That tells "no
  // dialog" apart from "a dialog that was cancelled".
  std::optional<shell::SaveDialogOptions> asked;
  void open(shell::OpenDialogOptions, shell::OpenDialogDone done) override { done({}); }
  void message(shell::MessageDialogOptions, shell::MessageDialogDone done) override { done(false); }
  // Records the options before it answers, so they can be checked even when the write that follows
  // fails.
  void save(shell::SaveDialogOptions options, shell::SaveDialogDone done) override {
    asked = options;
    done(answer);
  }
};

TEST_F(HabitCommandsTest, ThePictureIsSavedWhereTheUserChose) {
  auto dialogs = std::make_shared<PickedDialogs>();
  // Cast to the interface, so that the dialogs are managed under the type shell::Dialogs and not
  // under the test's own class.
  app_.manage(std::static_pointer_cast<shell::Dialogs>(dialogs));
  // Starts with the eight bytes that open every PNG file. What follows is no real image data, so
  // acceptance rests on the signature.
  const std::string png = std::string("\x89PNG\r\n\x1a\n") + "the picture";
  // Sends a body to the real command from the table and waits for the answer, which may come from
  // another thread.
  auto share = [&](std::optional<std::string> body) {
    // The promise is shared with the reply's callback, so it stays valid if the answer comes after
    // this function has returned.
    auto answer = std::make_shared<std::promise<std::string>>();
    for (const Command& command : command_table())
      if (command.name == "habits_share_save") {
        shell::Invoke call;
        call.command = "habits_share_save";
        call.bytes = std::move(body);
        call.window = "manager";
        call.reply = shell::Reply([answer](bool ok, std::string v) { answer->set_value((ok ? "ok " : "err ") + v); });
        run_command(command, app_, state_, call);
      }
    std::future<std::string> got = answer->get_future();
    // A value set before get_future was called is kept, so a quick answer is not lost. The limit
    // turns a command that does not answer into a failed comparison instead of a test that hangs.
    return got.wait_for(std::chrono::seconds(20)) == std::future_status::ready ? got.get() : "no answer";
  };

  // A body is present but lacks the signature, so it is refused before the user is asked for a
  // place.
  EXPECT_EQ(share(std::string("{}")), R"(err "That isn't a picture.")");
  EXPECT_FALSE(dialogs->asked) << "no dialog for what is no picture";
  EXPECT_EQ(share(png), "ok false") << "cancelled";
  ASSERT_TRUE(dialogs->asked);
  EXPECT_EQ(dialogs->asked->title, "Save your habits");
  // The suggested name carries the current day of the habits, here from noon on the 20th.
  EXPECT_EQ(dialogs->asked->name, "My habits 2025-06-20.png");
  ASSERT_EQ(dialogs->asked->filters.size(), 1u);
  EXPECT_EQ(dialogs->asked->filters[0].patterns, std::vector<std::string>{"*.png"});

  // An existing file is replaced whole, through a link to its target.
  const std::filesystem::path target = home_.root() / "pictures" / "mine.png";
  std::filesystem::create_directories(target.parent_path());
  testing::write_file(target, "old");
  const std::filesystem::path link = home_.root() / "link.png";
  std::filesystem::create_symlink(target, link);
  // The user picks the link, not the file behind it.
  dialogs->answer = link.string();
  EXPECT_EQ(share(png), "ok true");
  // The old content is gone from the target, and the check below shows that the link was not
  // replaced by a regular file.
  EXPECT_EQ(persist::read_whole_file(target).bytes, png);
  EXPECT_TRUE(std::filesystem::is_symlink(link));

  // The folder is not made on the user's behalf, so the write fails and the page gets an error
  // instead of false, which stands for a cancelled dialog.
  dialogs->answer = (home_.root() / "no such folder" / "x.png").string();
  EXPECT_TRUE(share(png).starts_with("err ")) << "the system's words for a failed write";

  clock_.set_unix(1750388400);  // 2025-06-20 03:00 UTC: still the companion's 19th
  // The chosen path still lies in the absent folder, so the answer is ignored; what counts is the
  // name offered in the dialog.
  share(png);
  EXPECT_EQ(dialogs->asked->name, "My habits 2025-06-19.png");
}

TEST_F(HabitCommandsTest, TheCopyOfAPictureIsRefused) {
  // Unlike share above, this reads the text right after run_command, so the command has to answer
  // within the call. Without an answer the result is empty and matches no expectation.
  auto copy = [&](std::optional<std::string> body) {
    for (const Command& command : command_table())
      if (command.name == "habits_share_copy") {
        auto text = std::make_shared<std::string>();
        shell::Invoke call;
        call.command = "habits_share_copy";
        call.bytes = std::move(body);
        call.window = "manager";
        call.reply = shell::Reply([text](bool ok, std::string v) { *text = (ok ? "ok " : "err ") + v; });
        run_command(command, app_, state_, call);
        return *text;
      }
    return std::string();
  };
  EXPECT_EQ(copy(std::nullopt), R"(err "That isn't a picture.")");
  // The length is given because the text holds zero bytes; without it the string would end after
  // "GIF89a".
  EXPECT_EQ(copy(std::string("GIF89a\0\0", 8)), R"(err "That isn't a picture.")");
  // With a proper signature the first check passes, and the refusal changes to the one that points
  // to saving. So the body is examined before the lack of support is reported.
  EXPECT_EQ(copy(std::string("\x89PNG\r\n\x1a\n") + "rest"),
            R"(err "Copying a picture isn't supported here. Save it instead.")");
}

}  // namespace
}  // namespace tumbleden
