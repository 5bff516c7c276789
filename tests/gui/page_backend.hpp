#pragma once
// The real manager page under the program's real shell options, against a backend that answers
// from a fixture and records every command, with the helpers that read and click the native menus
// the page pops up.
#include <gtk/gtk.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/context.hpp"
#include "app/run.hpp"
#include "app/state.hpp"
#include "commands/manager.hpp"
#include "desktop/manager.hpp"
#include "gui/gui_support.hpp"
#include "support/temp_home.hpp"

namespace tumbleden::testing {

using json::Json;

struct Call {
  std::string command;
  Json args;
};

// What the page sees of the program: a fixture snapshot and canned answers.
struct Backend {
  Json snapshot;
  std::vector<Call> calls;
  std::string refuse_settings;                  // when set, update_settings fails with this sentence
  std::map<std::string, Json> answers;          // a command's canned answer
  std::map<std::string, std::string> refusals;  // a command's canned failure
  std::function<void(const Call&)> on_call;     // runs after a call is recorded, before it is answered
  std::set<std::string> hold;                   // commands left unanswered until the test answers them
  std::map<std::string, std::vector<shell::Reply>> held;

  std::size_t count(std::string_view command) const {
    std::size_t n = 0;
    for (const Call& c : calls) n += c.command == command;
    return n;
  }
  const Call* last(std::string_view command) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->command == command) return &*it;
    return nullptr;
  }
};

inline shell::CommandHandler fake_commands(Backend& backend, shell::App*& app) {
  return [&backend, &app](shell::Invoke& call) {
    backend.calls.push_back({call.command, call.args});
    if (backend.on_call) backend.on_call(backend.calls.back());
    const std::string& c = call.command;
    if (backend.hold.count(c)) return backend.held[c].push_back(call.reply), true;
    if (auto r = backend.refusals.find(c); r != backend.refusals.end()) return call.reply.err(Json(r->second)), true;
    if (auto a = backend.answers.find(c); a != backend.answers.end()) return call.reply.ok(a->second), true;
    if (c == "get_snapshot") return call.reply.ok(backend.snapshot), true;
    if (c == "manager_ready") {
      AppState unused{StatePaths{}};  // the command needs only the window
      commands::manager_ready(CommandContext{*app, unused, call.window, call.bytes});
      return call.reply.ok(nullptr), true;
    }
    if (c == "take_imports") return call.reply.ok(Json::array()), true;
    if (c == "import_paths")
      return call.reply.ok(Json::parse(R"({"imported": ["l_ada"], "errors": [], "conflicts": []})")), true;
    if (c == "buddy_view") {
      long now = static_cast<long>(std::time(nullptr));
      return call.reply.ok(
                 Json::object({{"focus", {{"phase", "focus"}, {"paused", false}, {"left", 0}, {"endsAt", now + 1500}}},
                               {"timers", Json::array()},
                               {"stopwatch", {{"since", nullptr}, {"elapsedMs", 0}}}})),
             true;
    }
    if (c == "game_view") return call.reply.ok(Json::parse(R"({"rev": 1, "gold": 12345})")), true;
    if (c == "update_settings") {
      if (!backend.refuse_settings.empty()) return call.reply.err(Json(backend.refuse_settings)), true;
      return call.reply.ok(nullptr), true;
    }
    if (c == "rescan") return call.reply.ok(Json(0)), true;
    if (c == "app_action" || c == "dismiss_notices") return call.reply.ok(nullptr), true;
    return false;
  };
}

// Popped-up menus live in popup toplevels of their own.
inline std::vector<GtkMenuItem*> open_menu_items(GtkMenuShell** shell = nullptr) {
  std::vector<GtkMenuItem*> items;
  GList* tops = gtk_window_list_toplevels();
  for (GList* t = tops; t; t = t->next) {
    if (!gtk_widget_get_visible(GTK_WIDGET(t->data))) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(t->data));
    if (!child || !GTK_IS_MENU(child)) continue;
    if (shell) *shell = GTK_MENU_SHELL(child);
    GList* children = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* i = children; i; i = i->next)
      if (GTK_IS_MENU_ITEM(i->data)) items.push_back(GTK_MENU_ITEM(i->data));
    g_list_free(children);
  }
  g_list_free(tops);
  return items;
}

// An entry's label, its shortcut after a tab, " (off)" when it is disabled.
inline std::string label_of(GtkMenuItem* item) {
  if (GTK_IS_SEPARATOR_MENU_ITEM(item)) return "-";
  std::string s;
  for (const std::string& text : testing::menu_item_texts(GTK_WIDGET(item))) s += (s.empty() ? "" : "\t") + text;
  return gtk_widget_get_sensitive(GTK_WIDGET(item)) ? s : s + " (off)";
}

// Clicks the entry, then closes the menu as GTK does after a click.
inline bool choose(const std::string& text) {
  GtkMenuShell* shell = nullptr;
  for (GtkMenuItem* item : open_menu_items(&shell)) {
    if (label_of(item) != text) continue;
    gtk_menu_item_activate(item);
    gtk_menu_shell_deactivate(shell);
    return true;
  }
  return false;
}

// The labels of the entries of the open menu's submenu `submenu`.
inline std::vector<std::string> submenu_labels(const std::string& submenu) {
  std::vector<std::string> labels;
  for (GtkMenuItem* item : open_menu_items()) {
    if (label_of(item) != submenu) continue;
    GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_menu_item_get_submenu(item)));
    for (GList* c = children; c; c = c->next)
      if (GTK_IS_MENU_ITEM(c->data)) labels.push_back(label_of(GTK_MENU_ITEM(c->data)));
    g_list_free(children);
  }
  return labels;
}

// Clicks the entry `text` of the open menu's submenu `submenu`, then closes the menu.
inline bool choose_in(const std::string& submenu, const std::string& text) {
  GtkMenuShell* shell = nullptr;
  for (GtkMenuItem* item : open_menu_items(&shell)) {
    if (label_of(item) != submenu) continue;
    GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_menu_item_get_submenu(item)));
    GtkMenuItem* found = nullptr;
    for (GList* c = children; c; c = c->next)
      if (GTK_IS_MENU_ITEM(c->data) && label_of(GTK_MENU_ITEM(c->data)) == text) found = GTK_MENU_ITEM(c->data);
    g_list_free(children);
    if (!found) return false;
    gtk_menu_item_activate(found);
    gtk_menu_shell_deactivate(shell);
    return true;
  }
  return false;
}

// The labels of the open menu's entries.
inline std::vector<std::string> menu_labels() {
  std::vector<std::string> labels;
  for (GtkMenuItem* item : open_menu_items()) labels.push_back(label_of(item));
  return labels;
}

inline void emit(shell::App& app, std::string_view event, const Json& payload) {
  app.emit_to("manager", event, payload.dump());
}

// Saves a picture of the window (or of the whole screen, for a popup menu) into the folder.
inline void shoot(shell::Window* w, const std::string& folder, const std::string& name) {
  spin_until([] { return false; }, std::chrono::milliseconds(700));  // let the page redraw
  std::string cmd = fmt::format("import -window {} {}/{}.png", w ? xid_of(*w) : "root", folder, name);
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// Runs the real page against the backend; drive runs once the page has said it is ready.
// With TUMBLEDEN_SCREENSHOTS naming a folder: the page at the window's first size and at its
// smallest, in both themes, as "<name>-<theme>-<w>x<h>"; `settings` gives a theme's settings record.
inline void shoot_themes_and_sizes(shell::App& app, shell::Window& w, const std::string& name,
                                   const std::function<Json(const char*)>& settings) {
  const char* folder = std::getenv("TUMBLEDEN_SCREENSHOTS");
  if (!folder) return;
  for (auto [width, height] : {std::pair{940, 620}, std::pair{820, 520}}) {
    w.set_size(width, height);
    for (const char* theme : {"light", "dark"}) {
      emit(app, "settings-changed", settings(theme));
      EXPECT_TRUE(page_until(w, fmt::format(R"(document.documentElement.dataset.theme === "{}")", theme)));
      shoot(&w, folder, fmt::format("{}-{}-{}x{}", name, theme, width, height));
    }
  }
  emit(app, "settings-changed", settings("light"));
  w.set_size(940, 620);
}

inline void run_page(Backend& backend, const std::function<void(shell::App&, shell::Window&)>& drive) {
  testing::TempHome home;
  shell::App* app_handle = nullptr;
  auto context = std::make_shared<const AppContext>(generated_context());
  shell::ShellOptions o = shell_options(context);
  o.commands = fake_commands(backend, app_handle);
  o.setup = [&](shell::App& app) -> Result<void> {
    app_handle = &app;
    open_manager(app);  // built hidden; the page shows it
    return {};
  };
  auto run = [&](shell::App& app) {
    auto w = app.window("manager");
    ASSERT_TRUE(w);
    ASSERT_TRUE(spin_until([&] { return backend.count("manager_ready") == 1 && w->is_visible(); }, testing::kPageWait))
        << "the page never said it was ready";
    drive(app, *w);
  };
  ASSERT_EQ(run_driven(std::move(o), run), 0);
}

}  // namespace tumbleden::testing
