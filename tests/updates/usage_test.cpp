// The usage-event client against the local TLS server, on a clock the test moves: what it posts,
// when, how often it tries, and what it keeps on disk.
#include "updates/usage.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/setup.hpp"
#include "app/state.hpp"
#include "base/json.hpp"
#include "base/test_hooks.hpp"
#include "base/version.hpp"
#include "support/fake_app.hpp"
#include "support/fake_clock.hpp"
#include "support/temp_home.hpp"
#include "support/tls_server.hpp"

namespace tumbleden::usage {
namespace {

namespace fs = std::filesystem;
using testing::Route;
using testing::TestServer;

// One host name for the test server and the endpoint, so the name in the URL fits the server's.
constexpr const char* kSite = "usage.example";

TEST(UsageBody, TextsAreEscapedOrRepairedOneWay) {
  const struct {
    const char* name;
    std::string value;
    std::string expected;
  } cases[] = {
      {"quotes and backslash", "say \"hi\" \\ bye", "say \"hi\" \\ bye"},
      {"controls", std::string("a\0b\n\x1f", 5), std::string("a\0b\n\x1f", 5)},
      {"a stray byte", "caf\xe9!", "caf\xEF\xBF\xBD!"},
      {"a cut sequence", "\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"an overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The value is used both as a property's value and as a property's name, so repair has to
    // cover both.
    Body b{"pk_0123456789", std::string(32, 'a'), 2, "1.0.0", System{"Debian", std::nullopt},
           {Event{"app_update", {{"status", c.value}, {c.value, "k"}}, 7}}};
    const std::string text = write_body(b);
    std::optional<Body> back = parse_body(text);
    ASSERT_TRUE(back.has_value()) << text;
    // Each bad byte becomes its own U+FFFD: the two bytes of the cut sequence give two of them,
    // not one.
    EXPECT_EQ(back->events.at(0).props.at(0).second, c.expected);
    EXPECT_EQ(*back, repaired(b));
    // Writing the repaired body again gives the same text, so a second pass changes nothing.
    EXPECT_EQ(write_body(*back), text);
  }
  EXPECT_FALSE(parse_body(R"({"productKey":"k"})"));
}

TEST(UsageState, OnlyAWholeRecordWithAHexIdIsRead) {
  // An id is 32 lowercase hex digits. The bad records below include one of 31 digits and one in
  // capitals, as well as a missing field, a negative time and an unknown field.
  const std::string id = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(parse_state(write_state({id, 99})), (UsageState{id, 99}));
  for (const std::string& bad : std::vector<std::string>{"not json", R"({"installId":")" + id + R"("})",
                                R"({"installId":")" + id.substr(1) + R"(","lastReport":1})",
                                std::string(R"({"installId":"0123456789ABCDEF0123456789ABCDEF","lastReport":1})"),
                                R"({"installId":")" + id + R"(","lastReport":-1})",
                                R"({"installId":")" + id + R"(","lastReport":1,"x":1})"})
    EXPECT_FALSE(parse_state(bad)) << bad;
}

// Runs each test in its own temporary home, on a clock that moves only when told to. `scoped`
// takes `clock`, so `clock` must be declared before it.
class UsageClientTest : public ::testing::Test {
 protected:
  UsageClientTest() : scoped(clock), server(kSite) {
    server.route("/v1/e", Route{204, {}, ""});
    fs::create_directories(home.data_dir());
    // One value is quoted and one is not; the first-report test expects "Test OS" and "7" from
    // them.
    testing::write_file(home.root() / "os-release", "NAME=\"Test OS\"\nVERSION_ID=7\n");
  }
  ClientConfig config(std::uint8_t reason = 1) {
    ClientConfig c;
    c.endpoint = fmt::format("https://{}/v1/e", kSite);
    c.product_key = "pk_0123456789";
    c.start_reason = reason;
    c.app_version = "1.2.3";
    c.os_release = {home.root() / "os-release"};
    c.state_file = state_file();
    c.http = server.client_config();
    c.timeout = std::chrono::milliseconds(2000);
    return c;
  }
  fs::path state_file() const { return home.data_dir() / "usage.json"; }
  // Settles after each move, so that what fell due at the new time is done before the test looks
  // at the server or the disk.
  void advance(std::chrono::seconds d, UsageClient& c) {
    clock.advance(d);
    c.settle();
  }
  // A body that doesn't parse fails the test and is left out, so positions here match the server's
  // requests only when every body is good.
  std::vector<Body> posted() const {
    std::vector<Body> out;
    for (const std::string& b : server.bodies()) {
      std::optional<Body> body = parse_body(b);
      EXPECT_TRUE(body) << b;
      if (body) out.push_back(*body);
    }
    return out;
  }
  static std::vector<std::string> names(const Body& b) {
    std::vector<std::string> out;
    for (const Event& e : b.events) out.push_back(e.name);
    return out;
  }

  testing::TempHome home;
  FakeClock clock;
  ScopedClock scoped;
  TestServer server;
};

TEST_F(UsageClientTest, TheFirstReportGoesInOneBatchWithinFiveSeconds) {
  UsageClient client;
  client.track("early", {});  // before the start: never sent
  client.start(config(0));
  client.settle();
  // The id is on disk before anything has been posted; the body must later carry this same id.
  const std::optional<UsageState> state = read_state_file(state_file());
  ASSERT_TRUE(state);
  struct stat st {};
  ASSERT_EQ(::stat(state_file().c_str(), &st), 0);
  // The mask keeps the permission bits: only the owner may read or write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  client.track("later", {{"k", "v"}});
  // Nothing may leave at 4 seconds and one request must at 5, which gives "later" time to join the
  // batch with the report.
  advance(std::chrono::seconds(4), client);
  EXPECT_TRUE(server.requests().empty());
  advance(std::chrono::seconds(1), client);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0], "POST /v1/e HTTP/1.1");
  EXPECT_EQ(server.content_types()[0], "application/json");
  const Body b = posted().at(0);
  EXPECT_EQ(b.install_id, state->install_id);
  EXPECT_EQ(b.product_key, "pk_0123456789");
  EXPECT_EQ(b.start_reason, 0);
  EXPECT_EQ(b.app_version, "1.2.3");
  EXPECT_EQ(b.system, (System{"Test OS", "7"}));
  // The report was queued by the start, so it comes first, and "early" is missing.
  EXPECT_EQ(names(b), (std::vector<std::string>{"in_use", "later"}));
  EXPECT_TRUE(b.events[0].props.empty());
  EXPECT_GT(read_state_file(state_file())->last_report, 0u);
}

TEST_F(UsageClientTest, TheDailyReportComesAfterADayAndNotBeforeAndTheIdStays) {
  const std::string id = "0123456789abcdef0123456789abcdef";
  const std::uint64_t now = now_unix_seconds();
  // The last report was an hour ago, so the next is due in 23 hours.
  ASSERT_TRUE(write_state_file(state_file(), {id, now - 3600}));
  // Two restarts within the day, with different reasons, must not bring a report forward. Together
  // they use up 20 seconds.
  for (std::uint8_t reason : {1, 2}) {
    UsageClient client;
    client.start(config(reason));
    client.settle();
    advance(std::chrono::seconds(10), client);
    EXPECT_TRUE(server.requests().empty()) << "a report within the day, reason " << int(reason);
  }
  UsageClient client;
  client.start(config());
  client.settle();
  // The time since the last report is now 3600 + 20 + 79,200 = 82,820 seconds, and 82,830 after
  // the next line, still short of the 86,400 in a day.
  advance(std::chrono::hours(22), client);
  advance(std::chrono::seconds(10), client);
  EXPECT_TRUE(server.requests().empty());
  // Reaches 86,430 seconds, so the report falls due; the 5 seconds after it let the batch leave.
  advance(std::chrono::hours(1), client);
  advance(std::chrono::seconds(5), client);
  ASSERT_EQ(posted().size(), 1u);
  EXPECT_EQ(posted()[0].install_id, id);
  EXPECT_EQ(names(posted()[0]), std::vector<std::string>{"in_use"});
  // The stored time is that of the post, not the moment the report fell due, so the next day is
  // counted from here.
  EXPECT_EQ(read_state_file(state_file())->last_report, now_unix_seconds());
  advance(std::chrono::hours(24), client);
  advance(std::chrono::seconds(5), client);
  EXPECT_EQ(posted().size(), 2u);
}

TEST_F(UsageClientTest, AFailedBatchIsTriedThreeTimesThenDropped) {
  const struct {
    const char* name;
    Route route;
  } cases[] = {
      {"500", Route{500, {}, "no"}},
      {"429", Route{429, {}, "slow down"}},
      {"a redirect to http", [] {
         Route r{302, {}, ""};
         r.location = "http://usage.example/v1/e";
         return r;
       }()},
      {"a stall", [] {
         Route r{200, {}, ""};
         // Promises 10 bytes and then stalls, so this case ends by the client's timeout.
         r.length = 10;
         r.stall = true;
         return r;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, so the request counts start from zero.
    TestServer failing(kSite);
    failing.route("/v1/e", c.route);
    ClientConfig cfg = config();
    cfg.http = failing.client_config();
    cfg.timeout = std::chrono::milliseconds(300);
    // Without a state file the client has no earlier report, so one is due at once in each case.
    remove_state_file(state_file());
    UsageClient client;
    client.start(cfg);
    client.settle();
    advance(std::chrono::seconds(5), client);
    EXPECT_EQ(failing.requests().size(), 1u);
    // The second try comes 5 seconds after the first: not at 4, but one second later.
    advance(std::chrono::seconds(4), client);
    EXPECT_EQ(failing.requests().size(), 1u);
    advance(std::chrono::seconds(1), client);
    EXPECT_EQ(failing.requests().size(), 2u);
    // The third try falls somewhere in these 30 seconds. The 300 seconds after that show that
    // there is no fourth.
    advance(std::chrono::seconds(30), client);
    EXPECT_EQ(failing.requests().size(), 3u);
    advance(std::chrono::seconds(300), client);
    EXPECT_EQ(failing.requests().size(), 3u);
    // Not reported: the next start tries again.
    EXPECT_EQ(read_state_file(state_file())->last_report, 0u);
    client.disable();
  }
}

TEST_F(UsageClientTest, AtMostAHundredWaitAndAnInstallStepLeavesAtOnce) {
  UsageClient client;
  client.start(config());
  client.settle();
  // With the in-use report this makes 102 events for 100 places, so the two oldest go and the
  // batch runs from 1 to 100.
  for (int i = 0; i < 101; ++i) client.track("e", {{"n", std::to_string(i)}});
  advance(std::chrono::seconds(5), client);
  ASSERT_EQ(posted().size(), 1u);
  const Body b = posted()[0];
  ASSERT_EQ(b.events.size(), kMaxQueued);
  EXPECT_EQ(b.events.front().props, (Props{{"n", "1"}}));  // the in-use report and event 0 made room
  EXPECT_EQ(b.events.back().props, (Props{{"n", "100"}}));

  testing::FakeApp app;
  // The empty deleter lets the app share a client that lives on the stack without ever deleting
  // it.
  auto shared = std::shared_ptr<UsageClient>(&client, [](UsageClient*) {});
  app.manage(shared);
  track_app_update(app, "9.9.9", "install_started", std::nullopt);  // no time moves: sent at once
  ASSERT_EQ(posted().size(), 2u);
  EXPECT_EQ(posted()[1].events.at(0).props,
            (Props{{"from_version", kVersion}, {"to_version", "9.9.9"}, {"status", "install_started"}}));
  // A status other than install_started waits for the usual batch: settling alone sends nothing,
  // and 5 seconds later it goes out. Its reason is added as the last property.
  track_app_update(app, "9.9.9", "download_failed", "disk");
  client.settle();
  EXPECT_EQ(posted().size(), 2u);
  advance(std::chrono::seconds(5), client);
  ASSERT_EQ(posted().size(), 3u);
  EXPECT_EQ(posted()[2].events.at(0).props.back(), (std::pair<std::string, std::string>{"reason", "disk"}));
}

TEST_F(UsageClientTest, DisableDropsTheQueueAndTheIdAndNothingTrackedThenLeavesLater) {
  UsageClient client;
  client.start(config());
  client.settle();
  // Copied now, because disable() deletes the file that holds it.
  const std::string first = read_state_file(state_file())->install_id;
  client.track("queued", {});
  client.disable();
  EXPECT_FALSE(fs::exists(state_file()));
  bool done = false;
  // Nothing is sent while the client is off, but the callback still runs before track() returns,
  // so a caller waiting on it isn't left hanging.
  client.track("while off", {}, true, [&] { done = true; });
  EXPECT_TRUE(done);
  client.start(config(2));
  client.settle();
  advance(std::chrono::seconds(5), client);
  ASSERT_EQ(posted().size(), 1u);
  // Neither the event queued before disable() nor the one tracked while off shows up after the
  // restart.
  EXPECT_EQ(names(posted()[0]), std::vector<std::string>{"in_use"});
  EXPECT_EQ(posted()[0].start_reason, 2);
  EXPECT_NE(posted()[0].install_id, first);
  // Flipped many times, it ends as it was left.
  for (int i = 0; i < 100; ++i) (i % 2 ? client.start(config(2)) : client.disable());
  // The last pass has i = 99, which is odd and so a start, and the client must be running.
  EXPECT_TRUE(client.running());
  client.disable();
  EXPECT_FALSE(client.running());
  EXPECT_FALSE(fs::exists(state_file()));
}

TEST_F(UsageClientTest, ABadStateFileGetsAFreshIdInItsPlace) {
  const fs::path target = home.root() / "elsewhere.json";
  // A valid record, so a client that read it through the link would show a last report of 1, not
  // 0.
  const std::string kept = R"({"installId":"0123456789abcdef0123456789abcdef","lastReport":1})";
  const struct {
    const char* name;
    std::function<void()> plant;
  } cases[] = {
      {"a link", [&] {
         testing::write_file(target, kept);
         fs::create_symlink(target, state_file());
       }},
      {"a folder", [&] { fs::create_directories(state_file() / "inner"); }},
      {"1 MB", [&] { testing::write_file(state_file(), std::string(1 << 20, ' ') + kept); }},
      {"not JSON", [&] { testing::write_file(state_file(), "{"); }},
      {"an id that is not hex", [&] { testing::write_file(state_file(), R"({"installId":"zz","lastReport":1})"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    remove_state_file(state_file());
    c.plant();
    UsageClient client;
    client.start(config());
    client.settle();
    EXPECT_FALSE(fs::is_symlink(state_file()));
    const std::optional<UsageState> state = read_state_file(state_file());
    ASSERT_TRUE(state);
    // Zero marks a fresh state; a 1 would mean that the planted record had been used.
    EXPECT_EQ(state->last_report, 0u);
    client.disable();
  }
  // Neither replacing the link nor clearing it away may touch the file it pointed to.
  EXPECT_EQ(testing::read_file(target), kept);
}

TEST(UsageEvents, SilentWithoutTheEndpointOrTheKey) {
#ifndef TUMBLEDEN_TEST_HOOKS
  // The cases are set through environment variables that belong to the test hooks, so without the
  // hooks there is nothing to check.
  GTEST_SKIP() << "built without TUMBLEDEN_TEST_HOOKS";
#endif
  testing::TempHome home;
  // One row lacks the endpoint and one the key; the third has both, but its endpoint is http and
  // must be refused as well.
  const struct {
    const char* endpoint;
    const char* key;
  } cases[] = {{"", "pk_0123456789"}, {"https://usage.example/v1/e", ""}, {"http://usage.example/v1/e", "pk_0123456789"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.endpoint, c.key));
    ::setenv("TUMBLEDEN_TEST_USAGE_ENDPOINT", c.endpoint, 1);
    ::setenv("TUMBLEDEN_TEST_USAGE_KEY", c.key, 1);
    testing::FakeApp app;
    auto state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
    app.manage(state);
    auto client = std::make_shared<UsageClient>();
    app.manage(client);
    start_usage_events(app, 1);
    // The client must stay off and must not leave an id on disk either.
    EXPECT_FALSE(client->running());
    EXPECT_FALSE(fs::exists(home.data_dir() / "usage.json"));
  }
  ::unsetenv("TUMBLEDEN_TEST_USAGE_ENDPOINT");
  ::unsetenv("TUMBLEDEN_TEST_USAGE_KEY");
}

}  // namespace
}  // namespace tumbleden::usage
