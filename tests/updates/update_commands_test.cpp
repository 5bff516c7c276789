// The news command through the dispatcher, and what the next launch makes of the book it wrote.
#include <gtest/gtest.h>

#include "commands/update.hpp"
#include "app/dispatch.hpp"
#include "base/persist.hpp"
#include "app/setup.hpp"
#include "app/state.hpp"
#include "base/version.hpp"
#include "support/fake_app.hpp"
#include "support/temp_home.hpp"
#include "updates/update.hpp"

namespace tumbleden {
namespace {

using json::Json;
namespace fs = std::filesystem;

// Sends update_news_seen through dispatch_command, with an AppState and Updates of its own in a
// temporary home. call() gives the reply as text and waits for the saver, so a test can look at
// the disk straight after it.
class NewsSeen : public ::testing::Test {
 protected:
  void SetUp() override {
    state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
    app.manage(state);
    updates = std::make_shared<Updates>();
    app.manage(updates);
  }
  // A save may still be pending, and it has to end before the temporary home goes with the
  // members.
  void TearDown() override { persist::wait_for_saver(); }
  std::string call() {
    // Shared with the reply, so the text stays valid whichever of the two ends last.
    auto text = std::make_shared<std::string>();
    {
      shell::Invoke invoke;
      invoke.command = "update_news_seen";
      invoke.args = Json::object();
      invoke.window = "manager";
      invoke.reply = shell::Reply([text](bool ok, std::string v) { *text = (ok ? "ok " : "err ") + v; });
      EXPECT_TRUE(dispatch_command(app, invoke));
    }
    persist::wait_for_saver();
    return *text;
  }
  std::optional<Book> book_on_disk() {
    // A missing file and one that can't be parsed both give nullopt.
    if (!fs::exists(state->paths.update)) return std::nullopt;
    Result<Book> b = parse_update_file(testing::read_file(state->paths.update));
    return b ? std::optional<Book>(*b) : std::nullopt;
  }
  testing::TempHome home;
  testing::FakeApp app;
  std::shared_ptr<AppState> state;
  std::shared_ptr<Updates> updates;
};

// From each kind of news: an upgrade without update.json (""), an older version, a pre-release of
// the running one.
TEST_F(NewsSeen, ConfirmingTheNewsSettlesItForThisRunAndEveryLaunchAfter) {
  for (const std::string& seen : std::vector<std::string>{"", "0.6.2", std::string(kVersion) + "-beta.2"}) {
    SCOPED_TRACE("seen " + seen);
    fs::remove(state->paths.update);
    // Makes the news with the function the next launch is tested with. The book stored below has
    // reopen set to true, so the test can see the command keep it.
    UpdateNews at_start = settle_update_news(Book(seen, false), kVersion, false);
    ASSERT_TRUE(at_start.news.has_value());
    *updates->news.lock() = at_start.news;
    *updates->book.lock() = Book(at_start.book.seen(), true);

    EXPECT_EQ(call(), "ok null");
    EXPECT_EQ(updates->news.copy(), std::nullopt);
    std::optional<Book> written = book_on_disk();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->seen(), kVersion);
    EXPECT_TRUE(written->reopen()) << "only the seen version changes";
    EXPECT_EQ(settle_update_news(*written, kVersion, false).news, std::nullopt) << "the next launch has no news";

    // A second confirmation has nothing to change and writes nothing.
    fs::remove(state->paths.update);
    *updates->news.lock() = "";
    // The book in memory already holds the running version, so the command just clears the news
    // that was put back.
    EXPECT_EQ(call(), "ok null");
    EXPECT_EQ(updates->news.copy(), std::nullopt);
    EXPECT_FALSE(fs::exists(state->paths.update));
  }
}

}  // namespace
}  // namespace tumbleden
