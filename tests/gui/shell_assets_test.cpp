// The program's real pages under the program's real shell options: every page is served with the
// policy the context computes, the manager page reaches the shell, and a window the permission
// table does not know may call nothing.
#include <memory>
#include <regex>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "app/acl.hpp"
#include "app/assets.hpp"
#include "app/context.hpp"
#include "app/run.hpp"
#include "base/version.hpp"
#include "gui/gui_support.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {
namespace {

using json::Json;
using testing::run_driven;
using testing::run_js;
using testing::spin_until;

// A shell call made from the window's page once it has loaded, as its bridge makes it; answers the
// reply object.
Json call_from_page(shell::Window& w, const std::string& command) {
  Json reply;
  spin_until(
      [&] {
        // A new window shows about:blank, complete, before its page starts loading.
        reply = run_js(
            w, fmt::format(R"(if (document.readyState !== "complete" || !location.href.startsWith("app:")) return null;
                                          return JSON.parse(await window.webkit.messageHandlers.tumbleden.postMessage(
                                            {{ cmd: {}, json: "{{}}" }}));)",
                           Json(command).dump()));
        return reply.is_object();
      },
      testing::kPageWait);
  return reply;
}

TEST(ShellAssets, RealPagesAreServedWithTheirPolicyAndChecked) {
  testing::TempHome home;  // the program's setup reads and writes its state files
  auto context = std::make_shared<const AppContext>(generated_context());
  shell::ShellOptions o = shell_options(context);
  auto program_setup = std::move(o.setup);
  o.setup = [program_setup](shell::App& app) -> Result<void> {
    if (Result<void> r = program_setup(app); !r) return r;  // the manager window
    auto pets = app.create_window(
        shell::WindowOptions{.label = "pets", .url = "index.html", .title = "pets", .width = 300, .height = 200});
    if (!pets) return make_error(pets.error());
    return {};
  };
  auto drive = [&](shell::App& app) {
    // The program builds its manager on a worker thread.
    spin_until([&] { return app.window("manager") != nullptr; }, testing::kPageWait);
    auto manager = app.window("manager");
    auto pets = app.window("pets");
    ASSERT_TRUE(manager && pets);

    EXPECT_EQ(call_from_page(*manager, "plugin:app|version"), Json::object({{"ok", std::string(kVersion)}}));
    // "pets" matches no capability: the same page is refused everything, even listening.
    EXPECT_EQ(call_from_page(*pets, "plugin:app|version"),
              Json::object({{"err", "Command plugin:app|version not allowed by ACL"}}));
    EXPECT_EQ(run_js(*pets, R"(return JSON.parse(await window.webkit.messageHandlers.tumbleden.postMessage(
                                  { cmd: "plugin:event|listen", json: JSON.stringify({ event: "x", handler: 1 }) }));)"),
              Json::parse(R"({"err":"Command plugin:event|listen not allowed by ACL"})"));

    const std::string plain = served_csp(*context, assets::script_hashes(), std::nullopt);
    int pages = 0;
    for (const assets::Asset& a : assets::all()) {
      if (!a.content_type.starts_with("text/html")) continue;
      ++pages;
      Result<std::string> stored = assets::decompress(a);
      ASSERT_TRUE(stored) << stored.error();
      Json got = run_js(*pets, fmt::format(R"(const r = await fetch({});
                           return {{ status: r.status, csp: r.headers.get("content-security-policy"), body: await r.text() }};)",
                                           Json(std::string(a.key)).dump()));
      ASSERT_TRUE(got.is_object()) << a.key << ": " << got.dump();
      EXPECT_EQ(got["status"], 200) << a.key;
      const std::string csp = got["csp"].is_string() ? got["csp"].get<std::string>() : "";
      const std::string body = got["body"].is_string() ? got["body"].get<std::string>() : "";
      if (stored->find(kStyleNoncePlaceholder) == std::string::npos) {
        EXPECT_EQ(csp, plain) << a.key;
        EXPECT_EQ(body, *stored) << a.key;
      } else {
        // The nonce in the policy is the one put into the page.
        std::smatch m;
        ASSERT_TRUE(std::regex_search(csp, m, std::regex("'nonce-([0-9a-f]{32})'"))) << a.key << ": " << csp;
        EXPECT_EQ(csp, served_csp(*context, assets::script_hashes(), m[1].str())) << a.key;
        EXPECT_EQ(body.find(kStyleNoncePlaceholder), std::string::npos) << a.key;
        EXPECT_NE(body.find(m[1].str()), std::string::npos) << a.key;
      }
    }
    EXPECT_GT(pages, 0) << "the asset table has no pages";
  };
  ASSERT_EQ(run_driven(std::move(o), drive), 0);
}

}  // namespace
}  // namespace tumbleden
