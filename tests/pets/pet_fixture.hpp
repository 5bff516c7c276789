#pragma once
// What the pet tests share: a state in a temporary home behind the fake app, library pets, and
// calls made the way a page makes them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/dispatch.hpp"
#include "base/persist.hpp"
#include "app/state.hpp"
#include "support/fake_app.hpp"
#include "support/temp_home.hpp"

namespace tumbleden::testing {

class PetFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
    app.manage(state);
  }
  void TearDown() override { persist::wait_for_saver(); }  // before the folder goes

  void add_pet(const std::string& key) {
    library::LibraryEntry e;
    e.key = key;
    e.display_name = key.substr(2);
    library::set_resource_urls(e, "00000001");
    state->library.lock()->pets[key] = e;
  }
  // A pet out with its window, as an open leaves it.
  std::shared_ptr<FakeWindow> put_out(const std::string& id, const std::string& key) {
    PetWindow w;
    w.instance = Instance{id, key, 0.5};
    w.frame = pets::Frame{10, 20, 96, 104};
    state->pet_windows.lock()->emplace("pet-" + id, std::move(w));
    return app.add_window("pet-" + id);
  }
  PetWindow record(const std::string& id) { return state->pet_windows.lock()->at("pet-" + id); }

  // Calls a command from a window as its page would; "ok <json>" or "err <json>".
  std::string call(const std::string& window, const std::string& command, json::Json args = json::Json::object()) {
    auto text = std::make_shared<std::string>();
    {
      shell::Invoke invoke;
      invoke.command = command;
      invoke.args = std::move(args);
      invoke.window = window;
      invoke.reply = shell::Reply([text](bool ok, std::string v) { *text = (ok ? "ok " : "err ") + v; });
      EXPECT_TRUE(dispatch_command(app, invoke)) << command;
    }
    return *text;
  }
  // The messages a page received on its channel, parsed.
  std::vector<json::Json> received(const std::string& window) {
    std::vector<json::Json> out;
    for (const SentEvent& post : app.channel_posts())
      if (post.to == window) {
        json::Json envelope = json::Json::parse(post.payload);
        if (envelope.contains("message")) out.push_back(envelope["message"]);
      }
    return out;
  }

  TempHome home;
  FakeApp app;
  std::shared_ptr<AppState> state;
};

}  // namespace tumbleden::testing
