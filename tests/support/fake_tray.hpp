#pragma once
// A tray icon that records the menus and texts it was given, made through the program's TrayMaker.
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/app.hpp"
#include "shell/tray.hpp"

namespace tumbleden::testing {

class FakeTrayIcon final : public shell::TrayIcon {
 public:
  Result<void> set_menu(const shell::MenuModel& model) override {
    std::lock_guard lock(mu_);
    ++set_menu_calls_;
    if (!menu_error.empty()) return make_error(menu_error);
    menus_.push_back(model);
    return {};
  }
  bool set_item_text(std::string_view id, const std::string& text) override {
    std::lock_guard lock(mu_);
    texts_.emplace_back(id, text);
    return true;
  }
  Result<void> set_image(const shell::TrayImage&) override { return {}; }
  void set_title(const std::string&) override {}
  void set_label(const std::string&, const std::string&) override {}
  bool is_shown() override { return shown; }
  void when_settled(std::chrono::milliseconds, std::function<void(bool)> done) override { done(shown); }
  void* native_handle() const override { return nullptr; }
  void* native_menu() const override { return nullptr; }

  std::vector<shell::MenuModel> menus() {
    std::lock_guard lock(mu_);
    return menus_;
  }
  int set_menu_calls() {
    std::lock_guard lock(mu_);
    return set_menu_calls_;
  }
  std::vector<std::pair<std::string, std::string>> texts() {
    std::lock_guard lock(mu_);
    return texts_;
  }

  std::string menu_error;  // set_menu fails with it while set
  bool shown = true;
  shell::TrayOptions options;  // as it was made

 private:
  std::mutex mu_;
  int set_menu_calls_ = 0;
  std::vector<shell::MenuModel> menus_;
  std::vector<std::pair<std::string, std::string>> texts_;
};

// Registers a maker on the app that answers with `icon` (the first menu recorded), or fails with
// `error` when that is set.
inline std::shared_ptr<FakeTrayIcon*> install_fake_tray(shell::App& app, std::string error = {}) {
  auto made = std::make_shared<FakeTrayIcon*>(nullptr);
  app.manage(std::make_shared<shell::TrayMaker>(
      shell::TrayMaker{[made, error](shell::TrayOptions o) -> Result<std::unique_ptr<shell::TrayIcon>> {
        if (!error.empty()) return make_error(error);
        auto icon = std::make_unique<FakeTrayIcon>();
        (void)icon->set_menu(o.menu);
        icon->options = std::move(o);
        *made = icon.get();
        return std::unique_ptr<shell::TrayIcon>(std::move(icon));
      }}));
  return made;
}

}  // namespace tumbleden::testing
