// Crash reports: the DSN, the scrubber, the filter, the client's envelope against a local TLS
// server, the pending folder and the slot's start and stop.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/version.hpp"
#include "support/temp_home.hpp"
#include "support/tls_server.hpp"
#include "updates/crash.hpp"
#include "updates/crash_client.hpp"

namespace tumbleden::crash {
namespace {

namespace fs = std::filesystem;
using testing::Route;
using testing::TempHome;
using testing::TestServer;

// A key of the accepted form, 32 lower-case hex digits; the cases below shorten it or put
// something beside it.
const std::string kKey = "0123456789abcdef0123456789abcdef";

TEST(CrashDsn, OnlyHttpsWithAHexKeyAPortAndADigitProject) {
  // Each refused address differs from an accepted one in one part. Ports must lie between 1 and
  // 65535, so 0 and 70000 fail. The project is a single path segment of digits, and the key takes
  // neither capitals nor a second part after a colon. The host of 4096 letters checks that its
  // length is limited.
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {"https://" + kKey + "@crash.example.com/1234567890123456", true},
      {"https://" + kKey + "@127.0.0.1:8443/42", true},
      {"https://crash.example.com/42", false},                        // no key
      {"https://" + kKey.substr(1) + "@crash.example.com/42", false},  // 31 hex
      {"https://0123456789ABCDEF0123456789ABCDEF@h.example/42", false},
      {"http://" + kKey + "@crash.example.com/42", false},  // would go out unencrypted
      {"https://" + kKey + "@crash.example.com:70000/42", false},
      {"https://" + kKey + "@crash.example.com:0/42", false},
      {"https://" + kKey + "@crash.example.com/project", false},
      {"https://" + kKey + "@crash.example.com/", false},
      {"https://" + kKey + ":secret@crash.example.com/42", false},
      {"https://" + kKey + "@crash.example.com/4/2", false},
      {"https://" + kKey + "@/42", false},
      {"https://" + kKey + "@" + std::string(4096, 'a') + "/42", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    EXPECT_EQ(parse_dsn(c.text).has_value(), c.ok);
  }
  auto d = parse_dsn("https://" + kKey + "@127.0.0.1:8443/42");
  ASSERT_TRUE(d);
  // The port stays part of the host, so whoever builds the server's address from it must not add
  // one again.
  EXPECT_EQ(d->host, "127.0.0.1:8443");
  EXPECT_EQ(d->project, "42");

  // Set but empty: off for the process, whatever the build holds.
  ::setenv("TUMBLEDEN_CRASH_DSN", "", 1);
  EXPECT_FALSE(crash_report_dsn());
  ::setenv("TUMBLEDEN_CRASH_DSN", ("https://" + kKey + "@h.example/7").c_str(), 1);
  EXPECT_TRUE(crash_report_dsn());
  ::unsetenv("TUMBLEDEN_CRASH_DSN");
}

TEST(CrashDsn, TheProxyFollowsTheHttpsVariablesThenTheHttpOnes) {
  // The names stand in order of preference. Each variable gets a value made from its own name, so
  // the result shows which one was picked. All four are cleared before every case, or the settings
  // of the machine and of earlier cases would leak in.
  const char* names[] = {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"};
  for (const char* n : names) ::unsetenv(n);
  EXPECT_EQ(proxy_from_environment(), "");
  const struct {
    std::vector<const char*> set;
    std::string want;
  } cases[] = {
      {{"http_proxy"}, "v-http_proxy"},
      {{"HTTP_PROXY", "http_proxy"}, "v-HTTP_PROXY"},
      {{"https_proxy", "HTTP_PROXY"}, "v-https_proxy"},
      {{"HTTPS_PROXY", "https_proxy", "HTTP_PROXY"}, "v-HTTPS_PROXY"},
  };
  for (const auto& c : cases) {
    for (const char* n : names) ::unsetenv(n);
    for (const char* n : c.set) ::setenv(n, (std::string("v-") + n).c_str(), 1);
    EXPECT_EQ(proxy_from_environment(), c.want);
  }
  for (const char* n : names) ::unsetenv(n);
}

TEST(CrashScrub, NamesAddressesAndIdentifiersAreMasked) {
  ::setenv("HOME", "/data/alice", 1);
  const std::string uuid = "123e4567-e89b-12d3-a456-426614174000";
  // A user name ends at a slash, a colon or white space, so "First Last" is masked only up to the
  // space. An empty name, as in "/home//x", is left alone. An address needs a dot inside its
  // domain, and a full stop that ends the sentence is not taken with it. An identifier is masked
  // even between other letters, but not when it is one character short.
  const struct {
    std::string in, out;
  } cases[] = {
      {"/home/someone/pets/cat/pet.json", "/home/<user>/pets/cat/pet.json"},
      {"C:\\Users\\First Last\\notes", "C:\\Users\\<user> Last\\notes"},
      {"/home//x", "/home//x"},
      {"at /Users/bob:3 and \\users\\eve", "at /Users/<user>:3 and \\users\\<user>"},
      {"/home/al\u00a0ice", "/home/<user>\u00a0ice"},  // a no-break space ends the name
      {"write to a.b+tag@mail.example.com.", "write to <email>."},
      {"x@localhost and y@.example.com", "x@localhost and y@.example.com"},
      {"a@b.example@c.example", "<email>@c.example"},
      {"me@x.example, /home/me/f", "<email>, /home/<user>/f"},
      {"id " + uuid + ".", "id <id>."},
      {"ff" + uuid + "ff", "ff<id>ff"},
      {uuid.substr(0, 35), uuid.substr(0, 35)},
      // A home outside /home is masked as "~", but not a longer name that begins with it.
      {"/data/alice/pets and /data/alicia", "~/pets and /data/alicia"},
      // The home inside a masked user's folder: masked in one pass, not one more in the next.
      {"/home/x/data/alice", "/home/<user>"},
      {"failed at /home/alice/pets/x for bob.smith+tag@mail.example.com, id " + uuid + ".",
       "failed at /home/<user>/pets/x for <email>, id <id>."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(scrub_emails(c.in), c.out);
    // Text may pass through the scrubber more than once, so the masks themselves must not match
    // again.
    EXPECT_EQ(scrub_emails(c.out), c.out) << "a second pass changed it";
  }
  // scrub_home_paths masks paths and leaves the address in place, whereas scrub_emails applies all
  // the masks.
  EXPECT_EQ(scrub_home_paths("mail a@b.example at /home/x/y"), "mail a@b.example at /home/<user>/y");
  // A long run of '@' has no valid address on either side of any sign and must come back
  // unchanged.
  const std::string ats(10000, '@');
  EXPECT_EQ(scrub_emails(ats), ats);
  // The length is given because the text holds a zero byte, where a plain C string would end. The
  // 16 bytes are one invalid byte, "/home/" (6), two invalid bytes and "name" (6), a slash, the
  // zero and "x". Invalid UTF-8 inside the name is masked with it, and bytes outside it are kept.
  std::string bad("\xff/home/\xfe\xfdname/\0x", 16);
  EXPECT_EQ(scrub_emails(bad), std::string("\xff/home/<user>/\0x", 16));
}

// The name "alice" is spread over the user record, the message, the exception, a stack frame and
// the loaded images, so one search of the finished event can show whether a place was missed. Both
// frames claim to be in the app, but only the second has a function.
json::Json sample_event(const std::string& level = "fatal") {
  return json::Json{
      {"level", level},
      {"server_name", "my-laptop"},
      {"user", {{"username", "alice"}}},
      {"logentry", {{"message", "by alice@mail.example.com"}}},
      {"exception",
       {{"values", json::Json::array({{{"type", "Panic"},
                                       {"value", "at /home/alice/x"},
                                       {"mechanism", {{"type", "panic"}, {"handled", false}}},
                                       {"stacktrace",
                                        {{"frames", json::Json::array({{{"package", "/home/alice/lib.so"}, {"in_app", true}},
                                                                       {{"package", "/usr/bin/t"},
                                                                        {"function", "main"},
                                                                        {"in_app", true}}})}}}}})}}},
      {"debug_meta",
       {{"images", json::Json::array({{{"type", "elf"}, {"code_file", "/home/alice/lib.so"}},
                                      {{"type", "symbolic"}, {"name", "/Users/alice/x"}, {"debug_file", "/home/a/d"}}})}}}};
}

TEST(CrashFilter, KeepsOnlyAllowedFatalEventsAndTakesOutWhatNamesTheUser) {
  TempHome home;
  set_crash_paths(home.root() / "config", "com.merrowgander.tumbleden", home.root() / "cache");
  EXPECT_EQ(crash_paths()->environment, "production");
  // Setting the paths alone does not allow reports; until start_crash_reporting is called the
  // filter drops even fatal events.
  EXPECT_FALSE(filter_crash_event(sample_event())) << "sent before reports were allowed";
  start_crash_reporting();
  EXPECT_FALSE(filter_crash_event(sample_event("error")));
  std::optional<json::Json> e = filter_crash_event(sample_event());
  ASSERT_TRUE(e);
  EXPECT_FALSE(e->contains("server_name"));
  EXPECT_FALSE(e->contains("user"));
  EXPECT_EQ((*e)["logentry"]["message"], "by <email>");
  // Scrubbing has to reach into nested lists: the exception's text, the library path of each
  // frame, and the names and files of the images. A frame without a function also loses its in_app
  // mark.
  const json::Json& ex = (*e)["exception"]["values"][0];
  EXPECT_EQ(ex["value"], "at /home/<user>/x");
  EXPECT_EQ(ex["stacktrace"]["frames"][0]["package"], "/home/<user>/lib.so");
  EXPECT_EQ(ex["stacktrace"]["frames"][0]["in_app"], false) << "a frame with no function stays in app";
  EXPECT_EQ(ex["stacktrace"]["frames"][1]["in_app"], true);
  EXPECT_EQ((*e)["debug_meta"]["images"][0]["code_file"], "/home/<user>/lib.so");
  EXPECT_EQ((*e)["debug_meta"]["images"][1]["name"], "/Users/<user>/x");
  EXPECT_EQ((*e)["debug_meta"]["images"][1]["debug_file"], "/home/<user>/d");
  EXPECT_EQ(e->dump().find("alice"), std::string::npos) << e->dump();

  // A guarded thread's panic is dropped; the same panic on another thread at once is not.
  ExpectingPanic guard;
  EXPECT_FALSE(filter_crash_event(sample_event()));
  EXPECT_TRUE(std::async(std::launch::async, [] { return filter_crash_event(sample_event()).has_value(); }).get());
  stop_crash_reporting();
}

// The folder's path comes from home, so home has to be declared first. The server answers for the
// host named in the DSN, and options() hands the client the map that leads there, so nothing
// leaves the machine.
struct Endpoint {
  TempHome home;
  TestServer server{"crash.example.com"};
  fs::path folder = home.root() / "cache" / "crashes";

  ClientOptions options(BeforeSend hook = {}) {
    ClientOptions o;
    o.dsn = *parse_dsn("https://" + kKey + "@crash.example.com/42");
    o.release = std::string("tumbleden@") + kVersion;
    o.environment = "production";
    o.folder = folder;
    o.before_send = std::move(hook);
    o.http = server.client_config();
    return o;
  }
  // The error code makes a folder that does not exist read as an empty list instead of throwing.
  // The names are sorted because a directory has no fixed order.
  std::vector<std::string> pending() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder / "pending", ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  // The last piece is kept only if it is not empty, so an envelope gives three lines whether or
  // not it ends in a line break.
  for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) out.push_back(text.substr(from, nl - from));
  if (from < text.size()) out.push_back(text.substr(from));
  return out;
}

TEST(CrashClient, APanicArrivesAsOneEnvelopeAndItsFileGoes) {
  Endpoint ep;
  ep.server.route("/api/42/envelope/", Route{200, {}, "{}"});
  // This hook passes the event on unchanged, which keeps scrubbing out of the test and lets the
  // exact text be compared.
  auto client = std::make_shared<Client>(ep.options([](json::Json e) { return std::optional<json::Json>(std::move(e)); }));
  set_active_client(client);
  // The report goes out before the exception reaches the caller, so by the time EXPECT_THROW
  // returns the server has it. The active client is then cleared, since it is shared by the whole
  // process.
  EXPECT_THROW(panic("broke at /home/alice/x"), Panic);
  set_active_client(nullptr);

  const auto got = ep.server.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].head.substr(0, got[0].head.find("\r\n")), "POST /api/42/envelope/ HTTP/1.1");
  EXPECT_NE(got[0].head.find("\r\nContent-Type: application/x-sentry-envelope"), std::string::npos) << got[0].head;
  EXPECT_NE(got[0].head.find(fmt::format("\r\nX-Sentry-Auth: Sentry sentry_version=7, sentry_key={}, sentry_client=tumbleden/{}",
                                         kKey, kVersion)),
            std::string::npos)
      << got[0].head;
  const auto lines = lines_of(got[0].body);
  // An envelope is three lines of JSON: its header, the item's header and the event. The item's
  // length must equal the event's size in bytes, and both the header and the event carry the same
  // id.
  ASSERT_EQ(lines.size(), 3u) << got[0].body;
  const json::Json header = json::Json::parse(lines[0]);
  const json::Json item = json::Json::parse(lines[1]);
  const json::Json event = json::Json::parse(lines[2]);
  EXPECT_EQ(header["event_id"].get<std::string>().size(), 32u);
  EXPECT_EQ(header["dsn"], "https://" + kKey + "@crash.example.com/42");
  EXPECT_EQ(header["sent_at"].get<std::string>().back(), 'Z');
  EXPECT_EQ(item["type"], "event");
  EXPECT_EQ(item["length"], lines[2].size());
  EXPECT_EQ(event["event_id"], header["event_id"]);
  EXPECT_EQ(event["level"], "fatal");
  EXPECT_EQ(event["release"], std::string("tumbleden@") + kVersion);
  EXPECT_EQ(event["contexts"]["os"]["name"], "Linux");
  const json::Json& ex = event["exception"]["values"];
  ASSERT_EQ(ex.size(), 1u);
  EXPECT_EQ(ex[0]["mechanism"], (json::Json{{"type", "panic"}, {"handled", false}}));
  EXPECT_EQ(ex[0]["value"], "broke at /home/alice/x") << "the hook given here does not scrub";
  EXPECT_GE(ex[0]["stacktrace"]["frames"].size(), 3u);
  const json::Json& images = event["debug_meta"]["images"];
  ASSERT_FALSE(images.empty());
  EXPECT_EQ(images[0]["type"], "elf");
  EXPECT_EQ(images[0]["debug_id"].get<std::string>().size(), 36u);
  for (const char* key : {"server_name", "user", "breadcrumbs", "tags"}) EXPECT_FALSE(event.contains(key)) << key;
  // A report the server accepted must not stay on disk, or the next start would send it again.
  EXPECT_TRUE(ep.pending().empty());
}

TEST(CrashClient, WhatCouldNotGoWaitsIsCappedAndGoesLater) {
  Endpoint ep;
  ep.server.route("/api/42/envelope/", Route{503, {}, ""});
  Client client(ep.options());
  // The server answers 503, so capture_fatal returns false and leaves the report in the pending
  // folder, readable by its owner alone.
  EXPECT_FALSE(client.capture_fatal(Capture{"first", "Panic", current_stack()}));
  ASSERT_EQ(ep.pending().size(), 1u);
  const fs::path kept = ep.folder / "pending" / ep.pending()[0];
  struct stat st {};
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // 25 more, one of them 31 days old, a link out of the folder, a folder and a stranger's name.
  const fs::path outside = ep.home.root() / "outside.envelope";
  testing::write_file(outside, "keep me");
  // Report names are 32 hex digits and ".envelope", so these files look like real ones, numbered 1
  // to 25.
  for (int i = 0; i < 25; ++i)
    testing::write_file(ep.folder / "pending" / fmt::format("{:032x}.envelope", i + 1),
                        "{\"event_id\":\"x\"}\n{\"type\":\"event\",\"length\":2}\n{}\n");
  const fs::path old = ep.folder / "pending" / fmt::format("{:032x}.envelope", 1);
  fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(24 * 31));
  fs::create_symlink(outside, ep.folder / "pending" / fmt::format("{:032x}.envelope", 99));
  fs::create_directory(ep.folder / "pending" / fmt::format("{:032x}.envelope", 98));
  testing::write_file(ep.folder / "pending" / "notes.txt", "x");

  ep.server.route("/api/42/envelope/", Route{200, {}, ""});
  client.send_pending();
  // The first request is the one answered with 503. Of the 26 waiting reports, the one of 31 days
  // is too old, which leaves 25; 20 of them are sent and the remaining 5 are deleted unsent.
  EXPECT_EQ(ep.server.received().size(), 1u + 20u);
  // The folder, the link and the text file remain because only ordinary files with a report's name
  // are handled. The link has such a name too, so the name alone is not enough.
  EXPECT_EQ(ep.pending(), (std::vector<std::string>{fmt::format("{:032x}.envelope", 98), fmt::format("{:032x}.envelope", 99), "notes.txt"}));
  EXPECT_EQ(testing::read_file(outside), "keep me");

  discard_pending(ep.folder);
  EXPECT_EQ(ep.pending().size(), 3u) << "only reports are deleted";
  EXPECT_TRUE(fs::exists(outside));
}

TEST(CrashClient, APendingFolderThatIsALinkIsNotWrittenThrough) {
  Endpoint ep;
  fs::create_directories(ep.folder);
  const fs::path elsewhere = ep.home.root() / "elsewhere";
  fs::create_directories(elsewhere);
  // The pending folder itself is a link here. The client must neither store the report through it
  // nor send it: the other folder stays empty and the server hears nothing.
  fs::create_directory_symlink(elsewhere, ep.folder / "pending");
  Client client(ep.options());
  EXPECT_FALSE(client.capture_fatal(Capture{"x", "Panic", {}}));
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_TRUE(ep.server.received().empty());
}

TEST(CrashSlot, SwitchedOffWhileTheClientIsBuiltLeavesNoClient) {
  TempHome home;
  ::setenv("TUMBLEDEN_CRASH_DSN", ("https://" + kKey + "@crash.example.com/42").c_str(), 1);
  ::setenv("TUMBLEDEN_TEST_CONNECT_TO", "crash.example.com:443:127.0.0.1:1", 1);
  set_crash_paths(home.root() / "config", "com.example.pets", home.root() / "cache");
  // For this application id the environment is its last part, "pets".
  EXPECT_EQ(crash_paths()->environment, "pets");

  std::mutex mu;
  std::condition_variable cv;
  int built = 0;
  bool go = false;
  // The hook runs on the thread that builds a client and holds it there until go is set. That
  // keeps a start half done for as long as the test needs, and built tells how many threads have
  // got that far.
  set_client_built_hook([&] {
    std::unique_lock lock(mu);
    ++built;
    cv.notify_all();
    cv.wait(lock, [&] { return go; });
  });
  start_crash_reporting();
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return built == 1; });
  }
  // start_crash_reporting returns before the client exists, so the slot is in between while the
  // first thread waits in the hook.
  EXPECT_EQ(crash_slot_state(), SlotState::Starting);
  stop_crash_reporting();
  start_crash_reporting();  // a second thread builds its own
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return built == 2; });
    // Both threads are let go at once and may finish in either order. Only the client of the
    // second start may enter the slot, since the stop came after the first.
    go = true;
    cv.notify_all();
  }
  // The slot is polled every 10 ms for at most 5 seconds; if it never runs, the check below fails
  // and the test does not hang.
  for (int i = 0; i < 500 && crash_slot_state() != SlotState::Running; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(crash_slot_state(), SlotState::Running);
  EXPECT_TRUE(active_client());
  const auto one = active_client();
  // The pause gives the first thread time to finish, so that a late replacement would show in the
  // comparison below.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(active_client(), one) << "the first thread's late client replaced the second's";

  stop_crash_reporting();
  EXPECT_FALSE(active_client());
  EXPECT_EQ(crash_slot_state(), SlotState::Off);
  // The hook refers to local variables of this test, so it has to be removed before they go out of
  // scope.
  set_client_built_hook({});
  ::unsetenv("TUMBLEDEN_CRASH_DSN");
  ::unsetenv("TUMBLEDEN_TEST_CONNECT_TO");
}

}  // namespace
}  // namespace tumbleden::crash
