// Updates end to end: the program's own start-up and manager page in a network of its own that holds
// loopback alone, the update host mapped to a local TLS server and a key made for the test in place
// of the build's. Packages signed wrongly, cut short or too large end failed with nothing staged; one
// signed for its version ends ready in the cache.
#include <sys/utsname.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/context.hpp"
#include "app/run.hpp"
#include "base/test_hooks.hpp"
#include "base/version.hpp"
#include "gui/gui_support.hpp"
#include "gui/own_network.hpp"
#include "gui/pet_pages.hpp"
#include "support/temp_home.hpp"
#include "support/tls_server.hpp"
#include "support/update_signer.hpp"

namespace tumbleden {
namespace {

namespace fs = std::filesystem;
using testing::js;
using testing::page_until;
using testing::Route;
using testing::TempHome;
using testing::TestServer;
using testing::to_base64;
using testing::UpdateSigner;

std::string machine() {
  utsname u{};
  uname(&u);
  return u.machine;
}

TEST(UpdatesProgram, OnlyAPackageSignedForItsVersionIsStaged) {
#ifndef TUMBLEDEN_TEST_HOOKS
  GTEST_SKIP() << "built without TUMBLEDEN_TEST_HOOKS: the program cannot be pointed at the local server";
#endif
  // Nothing but loopback to reach: a request meant for anywhere else fails instead of leaving.
  if (!testing::in_own_network()) return;

  TempHome home;
  // Not a first run, and no scheduled checks: only the page's asks.
  testing::write_file(home.config_dir() / "settings.json", R"({"autoUpdate":false})");
  const std::string feed = TUMBLEDEN_UPDATE_FEED_FOR_TEST;
  const std::string host = feed.substr(8, feed.find('/', 8) - 8);
  const std::string feed_path = feed.substr(8 + host.size());
  TestServer server(host);
  UpdateSigner signer;
  UpdateSigner stranger(0x17);
  ::setenv("TUMBLEDEN_TEST_CA", server.ca_file().c_str(), 1);
  ::setenv("TUMBLEDEN_TEST_CONNECT_TO", fmt::format("{}:443:127.0.0.1:{}", host, server.port()).c_str(), 1);
  ::setenv("TUMBLEDEN_TEST_UPDATER_KEY", signer.key_setting().c_str(), 1);

  const std::string package(200000, 'u');
  Route cut{200, {}, package};
  cut.length = package.size() + 1000;
  Route huge{200, {}, package};
  huge.length = std::size_t{600} << 20;
  const std::string mismatch = "The update didn't match Tumbleden's signature, so it wasn't used.";
  const std::string offline = "Tumbleden couldn't reach its update server. Check your connection and try again.";
  // Neighbouring cases end in other sentences, so each one's own shows when it ended.
  const struct {
    const char* name;
    std::string minisig;
    Route pkg;
    std::string line;
  } cases[] = {
      {"another key", stranger.sign_release(package, "9.9.9"), Route{200, {}, package}, mismatch},
      {"cut short", signer.sign_release(package, "9.9.9"), cut, offline},
      {"signed for 9.9.8", signer.sign_release(package, "9.9.8"), Route{200, {}, package}, mismatch},
      {"600 MB", signer.sign_release(package, "9.9.9"), huge, "The update didn't work: the download is larger than 512 MB"},
      {"signed for 9.9.9", signer.sign_release(package, "9.9.9"), Route{200, {}, package}, "Tumbleden 9.9.9 is ready."},
  };
  const fs::path staged = home.cache_dir() / "update" / "Tumbleden-9.9.9.update";

  auto context = std::make_shared<const AppContext>(generated_context());
  ASSERT_EQ(
      testing::run_driven(
          shell_options(context),
          [&](shell::App& app) {
            std::shared_ptr<shell::Window> manager;
            ASSERT_TRUE(testing::spin_until([&] { return (manager = app.window("manager")) && manager->is_visible(); },
                                            testing::kPageWait));
            shell::Window& w = *manager;
            js(w, R"(document.getElementById("tab-about").click();)");
            ASSERT_TRUE(page_until(w, R"(document.querySelector(".about-update"))"));
            int n = 0;
            for (const auto& c : cases) {
              const std::string path = fmt::format("/pkg{}", n++);
              server.route(feed_path, Route{200, {}, fmt::format(R"({{"version":"9.9.9","notes":null,"platforms":{{"linux-{}":)"
                                                                 R"({{"url":"https://{}{}","signature":"{}"}}}}}})",
                                                                 machine(), host, path, to_base64(c.minisig))});
              server.route(path, c.pkg);
              EXPECT_EQ(testing::call_from_page(w, "update_check", json::Json::object()), "ok null") << c.name;
              const std::string expr = fmt::format(
                  R"(document.querySelector(".about-update p")?.textContent.startsWith({}))", json::Json(c.line).dump());
              EXPECT_TRUE(page_until(w, expr))
                  << c.name << ": " << js(w, R"(return document.querySelector(".about-update").textContent;)").dump();
              if (&c != &cases[std::size(cases) - 1]) EXPECT_FALSE(fs::exists(staged)) << c.name;
            }
            EXPECT_TRUE(fs::exists(staged));
            // A staged package shuts the gate: asking again fetches nothing.
            const std::size_t asked = server.requests().size();
            EXPECT_EQ(testing::call_from_page(w, "update_check", json::Json::object()), "ok null");
            EXPECT_EQ(server.requests().size(), asked);
          }),
      0);
}

}  // namespace
}  // namespace tumbleden
