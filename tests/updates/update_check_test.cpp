// One check pass against a local TLS update host with a key made for the test.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "base/encoding.hpp"
#include "base/test_hooks.hpp"
#include "support/temp_home.hpp"
#include "support/tls_server.hpp"
#include "support/update_signer.hpp"
#include "updates/update_check.hpp"

namespace tumbleden {
namespace {

using testing::Route;
using testing::TestServer;
using testing::to_base64;
using testing::UpdateSigner;
using Kind = UpdateState::Kind;
namespace fs = std::filesystem;

// Runs check passes against the local TLS server and records what they report. A test sets routes
// with offer() and server.route(), calls run(), then reads the outcome, the states and the events.
// The hooks hold this fixture's address. Both lists keep growing over several runs, so a test that
// runs more than once clears the one it compares.
class UpdatePass : public ::testing::Test {
 protected:
  UpdatePass() : server("updates.test") {
    client = make_http_client(updater_http_config(server.client_config()));
    hooks.set_state = [this](const UpdateState& s) { states.push_back(s); };
    hooks.track = [this](std::string_view v, std::string_view status, std::optional<std::string_view> reason) {
      events.push_back(fmt::format("{} {} {}", v, status, reason.value_or("-")));
    };
    // The package goes below the temporary home, to the path nothing_written() looks at. The
    // writer is the program's own, so a test can read the staged file back from disk.
    hooks.download_dir = [this]() -> Result<fs::path> { return home.root() / "cache" / "update"; };
    hooks.write_file = write_update_package;
  }

  // The feed offers 9.9.9 at /pkg, signed for `signed_version` over `signed_bytes`.
  void offer(const std::string& signed_bytes, const std::string& signed_version = "9.9.9") {
    // The feed says 9.9.9 whatever was signed. Signing 9.9.8 or other bytes therefore gives a
    // well-formed feed whose signature doesn't fit, which is how the signature failures are made.
    const std::string sig = to_base64(signer.sign_release(signed_bytes, signed_version));
    server.route("/latest.json",
                 Route{200, {}, R"({"version":"9.9.9","notes":"Faster.","platforms":{"linux-x86_64":{"url":)"
                                R"("https://updates.test/pkg","signature":")" + sig + R"("}}})"});
  }

  UpdateCheckOutcome run(std::string feed = "https://updates.test/latest.json") {
    // The running version is 1.0.0, so 9.9.9 is newer and a feed that names 1.0.0 is up to date.
    // The platform is fixed instead of asked from the machine, because offer() lists linux-x86_64
    // alone.
    auto updater = make_updater(client, UpdaterConfig{feed, *decode_updater_key(signer.key_setting()),
                                                      *parse_semver("1.0.0"), platform_keys("x86_64", "deb")});
    // The error argument is for a pass without an updater. Here there is one, so an empty error
    // will do.
    return run_update_pass(updater.get(), UpdaterError{}, hooks);
  }

  // The percents of the downloading states, "null" for none.
  std::vector<std::string> progress() const {
    std::vector<std::string> out;
    // A state without a percent stays in the list as "null", so a test can tell an unknown length
    // from 0 percent.
    for (const UpdateState& s : states)
      if (s.kind == Kind::Downloading) out.push_back(s.percent ? std::to_string(*s.percent) : "null");
    return out;
  }
  bool nothing_written() const { return !fs::exists(home.root() / "cache" / "update" / "Tumbleden-9.9.9.update"); }

  testing::TempHome home;
  TestServer server;
  std::shared_ptr<HttpClient> client;
  UpdateSigner signer;
  UpdateCheckHooks hooks;
  std::vector<UpdateState> states;
  std::vector<std::string> events;
};

TEST_F(UpdatePass, StagesAVerifiedPackageWithItsProgress) {
  // 3 << 20 is 3,145,728 bytes, large enough for the body to arrive in several reads, which the
  // progress checks below need.
  const std::string package(3 << 20, 'p');
  offer(package);
  server.route("/pkg", Route{200, {}, package});
  UpdateCheckOutcome out = run();
  ASSERT_EQ(out.state.kind, Kind::Ready) << out.state.error;
  EXPECT_EQ(out.state.version, "9.9.9");
  EXPECT_EQ(out.state.notes, "Faster.");
  EXPECT_TRUE(out.counts);
  ASSERT_TRUE(out.staged);
  EXPECT_EQ(out.staged->file.filename(), "Tumbleden-9.9.9.update");
  EXPECT_EQ(out.staged->sha256, sha256_hex(package));
  EXPECT_EQ(out.staged->notes, "Faster.");
  // The digest above is what the outcome claims; this compares the file that was really written.
  std::ifstream in(out.staged->file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), package);
  EXPECT_EQ(events, (std::vector<std::string>{"9.9.9 download_started -", "9.9.9 downloaded -"}));

  ASSERT_EQ(states.front().kind, Kind::Checking);
  const std::vector<std::string> p = progress();
  // Three entries are the least that show a rise: "null" while the length is unknown, then two
  // percents. The most is 102, "null" and 0 to 100 once each, however many reads fall within one
  // percent.
  ASSERT_GE(p.size(), 3u);
  EXPECT_LE(p.size(), 102u);
  EXPECT_EQ(p.front(), "null");
  EXPECT_EQ(p.back(), "100");
  // Starts at 2 because p[0] is "null", on which std::stoi would throw. The first pair compared is
  // p[1] and p[2].
  for (std::size_t i = 2; i < p.size(); ++i) EXPECT_LT(std::stoi(p[i - 1]), std::stoi(p[i]));
}

TEST_F(UpdatePass, ProgressWithoutAUsableLength) {
  const std::string package(200000, 'q');
  offer(package);
  Route chunked{200, {}, package};
  chunked.chunked = true;
  // A server whose length lies closes the connection, so no later request reads the rest.
  Route zero{200, {{"Connection", "close"}}, package};
  zero.length = 0;
  Route over{200, {{"Connection", "close"}}, package + "extra bytes past the length"};
  // Announces the package's 200000 bytes, and 27 more follow. Reading stops at the announced
  // length, so the signature still fits and the percent ends at 100.
  over.length = package.size();
  const struct {
    const char* name;
    Route route;
    Kind end;
    std::vector<std::string> progress;
  } cases[] = {
      {"no length", chunked, Kind::Ready, {"null"}},
      // Nothing of a zero length is read, and no bytes verify.
      {"zero length", zero, Kind::Failed, {"null"}},
      {"more than announced", over, Kind::Ready, {}},
  };
  for (const auto& c : cases) {
    // progress() reads the whole list, so the states of the previous case would be counted too.
    states.clear();
    server.route("/pkg", c.route);
    UpdateCheckOutcome out = run();
    EXPECT_EQ(out.state.kind, c.end) << c.name << ": " << out.state.error;
    // An empty list stands for a run with percents. How many there are depends on how the body is
    // split into reads, so the last one alone is compared.
    if (c.progress.empty()) {
      EXPECT_EQ(progress().back(), "100") << c.name;
    } else {
      EXPECT_EQ(progress(), c.progress) << c.name;
    }
  }
}

TEST_F(UpdatePass, FailuresSayWhyAndKeepNothing) {
  const std::string package = "the package";
  Route cut{200, {}, package};
  // Announces 511 bytes and sends 11. Those 11 are the whole signed package and would verify, so
  // the missing 500 are what makes this a network failure.
  cut.length = package.size() + 500;
  // Empty fields choose a variant: no signed_bytes gives a feed with the running version, no feed
  // the default address, no sentence an up-to-date outcome. counts is false for the network
  // failures and true where the pass got an answer it could judge.
  const struct {
    const char* name;
    std::string signed_bytes, signed_version, feed;
    Route pkg;
    std::string sentence;
    std::vector<std::string> events;
    bool counts;
  } cases[] = {
      {"up to date", "", "", "", {}, "", {}, true},
      {"no network", package, "9.9.9", "https://127.0.0.1:1/latest.json", Route{200, {}, package},
       "Tumbleden couldn't reach its update server. Check your connection and try again.", {}, false},
      {"cut short", package, "9.9.9", "", cut,
       "Tumbleden couldn't reach its update server. Check your connection and try again.",
       {"9.9.9 download_started -", "9.9.9 download_failed network"}, false},
      {"another version signed", package, "9.9.8", "", Route{200, {}, package},
       "The update didn't match Tumbleden's signature, so it wasn't used.",
       {"9.9.9 download_started -", "9.9.9 download_failed signature"}, true},
      {"other bytes signed", package + "!", "9.9.9", "", Route{200, {}, package},
       "The update didn't match Tumbleden's signature, so it wasn't used.",
       {"9.9.9 download_started -", "9.9.9 download_failed signature"}, true},
  };
  for (const auto& c : cases) {
    events.clear();
    if (c.signed_bytes.empty()) {
      server.route("/latest.json", Route{200, {}, R"({"version":"1.0.0","notes":null,"platforms":{}})"});
    } else {
      offer(c.signed_bytes, c.signed_version);
    }
    // Setting a route again replaces the one from the previous case.
    server.route("/pkg", c.pkg);
    UpdateCheckOutcome out = c.feed.empty() ? run() : run(c.feed);
    if (c.sentence.empty()) {
      EXPECT_EQ(out.state.kind, Kind::UpToDate) << c.name;
    } else {
      EXPECT_EQ(out.state.kind, Kind::Failed) << c.name;
      EXPECT_EQ(out.state.error, c.sentence) << c.name;
    }
    EXPECT_EQ(events, c.events) << c.name;
    EXPECT_EQ(out.counts, c.counts) << c.name;
    EXPECT_FALSE(out.staged) << c.name;
    EXPECT_TRUE(nothing_written()) << c.name;
  }
}

TEST_F(UpdatePass, AWriteFailureIsTheDisks) {
  const std::string package = "the package";
  offer(package);
  server.route("/pkg", Route{200, {}, package});
  // The package has been downloaded and verified when the write is tried, so the failure is told
  // as a disk one and the pass still counts.
  hooks.write_file = [](const fs::path&, std::string_view) -> Result<void> { return make_error("No space left on device"); };
  UpdateCheckOutcome out = run();
  EXPECT_EQ(out.state.error, "Tumbleden couldn't save the update: No space left on device");
  EXPECT_EQ(events, (std::vector<std::string>{"9.9.9 download_started -", "9.9.9 download_failed disk"}));
  EXPECT_TRUE(out.counts);
  EXPECT_FALSE(out.staged);

  events.clear();
  // The folder's error is shown as it is, without the opening words a failed write gets. The test
  // compares the last event alone and leaves open what came before it.
  hooks.download_dir = []() -> Result<fs::path> { return make_error("could not find the cache folder"); };
  out = run();
  EXPECT_EQ(out.state.error, "could not find the cache folder");
  EXPECT_EQ(events.back(), "9.9.9 download_failed disk");

  // An updater that could not be built fails at once.
  states.clear();
  // With a null updater the pass reports the error it was handed. It sets a single state and
  // doesn't count.
  out = run_update_pass(nullptr, updater_error(UpdaterError::Kind::Other, "the update key is not base64"), hooks);
  EXPECT_EQ(out.state.error, "The update didn't work: the update key is not base64");
  EXPECT_FALSE(out.counts);
  EXPECT_EQ(states.size(), 1u);
}

}  // namespace
}  // namespace tumbleden

namespace tumbleden {
namespace {

// Starts over 40 ticks of a fake clock; each check ends 10 s after its tick.
std::vector<std::uint64_t> scheduled_starts(bool auto_update) {
  // The clock is in seconds. The last check at 0 is far more than six hours back, so the first
  // tick already starts one.
  std::uint64_t now = 1'000'000, last = 0;
  int sleeps = 0;
  std::vector<std::uint64_t> starts;
  UpdateSchedule s;
  s.now = [&] { return now; };
  s.last_check = [&] { return last; };
  s.auto_update = [&] { return auto_update; };
  s.start = [&] {
    starts.push_back(now);
    // The 10 s matter. Twelve ticks of 1800 s later the last check is 21590 s old, ten short of
    // six hours, so the next start falls on the thirteenth tick.
    last = now + 10;
  };
  // Moves the clock instead of waiting. The 41st sleep returns false, which ends the schedule.
  s.sleep = [&](std::chrono::seconds d) {
    now += d.count();
    return ++sleeps <= 40;
  };
  run_update_schedule(s);
  return starts;
}

TEST(UpdateSchedule, ChecksWhenTheLastIsSixHoursOld) {
  // The first sleep is 60 s and the later ones 1800 s. Forty sleeps reach first + 39 * 1800, just
  // far enough for the fourth start.
  const std::uint64_t first = 1'000'000 + 60;
  EXPECT_EQ(scheduled_starts(true),
            (std::vector<std::uint64_t>{first, first + 13 * 1800, first + 26 * 1800, first + 39 * 1800}));
  EXPECT_TRUE(scheduled_starts(false).empty());
}

}  // namespace
}  // namespace tumbleden

#ifdef TUMBLEDEN_TEST_HOOKS
#include <thread>

#include "app/setup.hpp"
#include <sys/utsname.h>

#include "base/version.hpp"
#include "support/fake_app.hpp"

namespace tumbleden {
namespace {

// start_update_check builds its own updater and isn't given fixed platform keys, so the feed has
// to name the machine the test runs on: x86_64 gives linux-x86_64.
std::string machine_for_test() {
  utsname u{};
  uname(&u);
  return u.machine;
}

TEST(UpdateGate, OneCheckAtATimeAndNoneWhileStaged) {
  // Only this host is mapped, so the update host fails before any lookup.
  setenv("TUMBLEDEN_TEST_CONNECT_TO", "nowhere.test:443:127.0.0.1:1", 1);
  // The check's thread may still be on its last steps when the test ends; the app outlives it.
  auto* app = new testing::FakeApp();
  auto updates = std::make_shared<Updates>();
  app->manage(updates);

  // Two refusals in turn: busy with nothing staged, then a staged package with busy clear. The
  // flag is set by hand, so no thread stands behind it.
  updates->busy = true;
  start_update_check(*app);
  updates->busy = false;
  *updates->staged.lock() = StagedUpdate{"9.9.9", "/u", "00"};
  start_update_check(*app);
  EXPECT_FALSE(updates->busy.load());
  EXPECT_TRUE(app->events_named("update-changed").empty()) << "a check started while refused";

  *updates->staged.lock() = std::nullopt;
  start_update_check(*app);
  // The check runs on its own thread. Waits up to 20 s, 2000 sleeps of 10 ms, for its checking and
  // failed events.
  for (int i = 0; i < 2000 && app->events_named("update-changed").size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto changed = app->events_named("update-changed");
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[0].payload, R"({"state":"checking"})");
  EXPECT_NE(changed[1].payload.find("couldn't reach its update server"), std::string::npos) << changed[1].payload;
  EXPECT_FALSE(updates->busy.load());
  EXPECT_EQ(updates->last_check.load(), 0u) << "a check that failed before its download counted";
  unsetenv("TUMBLEDEN_TEST_CONNECT_TO");
}

// The whole check as the program runs it, with the update host mapped to a local server and the
// test's key in place of the build's.
TEST(UpdateGate, AChecksPackageEndsStagedAndReady) {
  testing::TempHome home;
  const std::string feed = TUMBLEDEN_UPDATE_FEED_FOR_TEST;
  const std::string host = feed.substr(8, feed.find('/', 8) - 8);
  TestServer server(host);
  UpdateSigner signer;
  const std::string package(100000, 'z');
  const std::string sig = to_base64(signer.sign_release(package, "9.9.9"));
  server.route(feed.substr(8 + host.size()),
               Route{200, {}, fmt::format(R"({{"version":"9.9.9","notes":"- Faster","platforms":{{"linux-{}":)"
                                          R"({{"url":"https://{}/pkg","signature":"{}"}}}}}})",
                                          machine_for_test(), host, sig)});
  server.route("/pkg", Route{200, {}, package});
  // start_update_check takes none of this as an argument, so the environment must hold all three
  // before it is called: where the host's connections go, the CA file and the key.
  setenv("TUMBLEDEN_TEST_CONNECT_TO", fmt::format("{}:443:127.0.0.1:{}", host, server.port()).c_str(), 1);
  setenv("TUMBLEDEN_TEST_CA", server.ca_file().c_str(), 1);
  setenv("TUMBLEDEN_TEST_UPDATER_KEY", signer.key_setting().c_str(), 1);

  // Left undeleted for the check's thread, as in the test above.
  auto* app = new testing::FakeApp();
  auto updates = std::make_shared<Updates>();
  app->manage(updates);
  start_update_check(*app);
  // Looks at the newest event, as the earlier states arrive under the same name. A failed check
  // doesn't end the wait; it runs out after 20 s and the assertion prints the last payload.
  auto ended = [&] {
    const auto changed = app->events_named("update-changed");
    return !changed.empty() && changed.back().payload.find(R"("state":"ready")") != std::string::npos;
  };
  for (int i = 0; i < 2000 && !ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(ended()) << (app->events_named("update-changed").empty() ? "" : app->events_named("update-changed").back().payload);
  // Copies the value under the lock, which ends with this statement.
  const std::optional<StagedUpdate> staged = *updates->staged.lock();
  ASSERT_TRUE(staged);
  EXPECT_EQ(staged->file, home.root() / "cache" / kIdentifier / "update" / "Tumbleden-9.9.9.update");
  EXPECT_EQ(staged->sha256, sha256_hex(package));
  EXPECT_EQ(staged->notes, "- Faster");
  EXPECT_GT(updates->last_check.load(), 0u);
  // The environment belongs to the whole process, so later tests would otherwise be sent to a
  // server that is gone.
  for (const char* name : {"TUMBLEDEN_TEST_CONNECT_TO", "TUMBLEDEN_TEST_CA", "TUMBLEDEN_TEST_UPDATER_KEY"}) unsetenv(name);
}

}  // namespace
}  // namespace tumbleden
#endif
