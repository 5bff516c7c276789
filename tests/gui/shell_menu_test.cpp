// A page's own native menu: built from its JSON, popped up, and its click reported to that page only.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include "shell/shell.hpp"

namespace tumbleden::shell {
namespace {

using json::Json;

// The page has no content of its own; its module script, served by the asset callback below, does
// all the work.
const char* kPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<script type="module" src="/assets/m.js"></script></head><body></body></html>)";

// First tries a menu whose item lacks an id, then shows a good one. The 5 in the channel text is
// the callback id under which the click comes back, so the handler reports only that id.
const char* kScript = R"JS(
const h = window.webkit.messageHandlers.tumbleden;
const call = (cmd, args = {}) => h.postMessage({ cmd, json: JSON.stringify(args) }).then((t) => JSON.parse(t));
window.__tumbleden_callback = (id, data) => { if (id === 5) call("report", { what: "clicked", value: data }); };
(async () => {
  const bad = await call("plugin:menu|popup", { menu: { items: [{ text: "no id" }] }, channel: "__CHANNEL__:5" });
  await call("report", { what: "bad", value: bad });
  const shown = await call("plugin:menu|popup", { channel: "__CHANNEL__:5", menu: { items: [
    { id: "one", text: "One" }, { kind: "separator" }, { kind: "check", id: "two", text: "Two", checked: true }] } });
  await call("report", { what: "shown", value: shown });
})();
)JS";

// The popped-up menu lives in a popup toplevel of its own.
GtkMenuItem* find_item(const char* text) {
  // GTK hands out a new list each time, but the widgets in it stay GTK's own, so only the lists
  // are freed. g_strcmp0 accepts a null label, so an item without text is simply passed over.
  GList* tops = gtk_window_list_toplevels();
  GtkMenuItem* found = nullptr;
  for (GList* t = tops; t && !found; t = t->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(t->data));
    if (!child || !GTK_IS_MENU(child)) continue;
    GList* items = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* i = items; i; i = i->next)
      if (GTK_IS_MENU_ITEM(i->data) && g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(i->data)), text) == 0)
        found = GTK_MENU_ITEM(i->data);
    g_list_free(items);
  }
  g_list_free(tops);
  return found;
}

TEST(ShellMenu, PageMenuReportsItsClickToThatPage) {
  std::map<std::string, Json> reports;
  ShellOptions o;
  o.asset = [](std::string_view path) -> std::optional<PageAsset> {
    if (path == "/index.html") return PageAsset{kPage, "text/html"};
    if (path == "/assets/m.js") return PageAsset{kScript, "text/javascript"};
    return std::nullopt;
  };
  // Filled in by setup, which also creates the window, so it is set before any command can arrive
  // from the page.
  App* app = nullptr;
  o.commands = [&](Invoke& call) {
    if (call.command != "report") return false;
    std::string what = call.args["what"];
    reports[what] = call.args["value"];
    call.reply.ok(nullptr);
    if (what == "shown") {
      // Click "Two" the way GTK would once the menu is up.
      app->run_on_main([] {
        // The 200 ms give the menu time to come up after the page has its answer. If "Two" is not
        // found nothing is clicked, and the 30 second timer ends the run.
        g_timeout_add(
            200,
            [](gpointer) {
              if (GtkMenuItem* item = find_item("Two")) gtk_menu_item_activate(item);
              return G_SOURCE_REMOVE;
            },
            nullptr);
      });
    }
    if (what == "clicked") app->exit(0);
    return true;
  };
  o.setup = [&](App& a) -> Result<void> {
    app = &a;
    auto w = a.create_window(WindowOptions{.label = "manager", .url = "index.html"});
    if (!w) return make_error(w.error());
    // Ends the run with code 2 if no click is reported, so that a failure shows up in the check of
    // run_shell's result instead of as a hang.
    g_timeout_add_seconds(
        30,
        [](gpointer p) {
          static_cast<App*>(p)->exit(2);
          return G_SOURCE_REMOVE;
        },
        &a);
    return {};
  };
  char arg0[] = "shell_menu_test";
  char* argv[] = {arg0, nullptr};
  ASSERT_EQ(run_shell(std::move(o), 1, argv), 0) << "no click came back";
  // The first "no id" in the message is the item's text, used to name it; the second is the
  // complaint.
  EXPECT_EQ(reports["bad"]["err"].get<std::string>(),
            "invalid args for command `plugin:menu|popup`: the menu item no id has no id");
  EXPECT_EQ(reports["shown"], Json::parse(R"({"ok":null})"));
  // Index 0 marks the first message on the channel, and the id is the one the page gave the item.
  EXPECT_EQ(reports["clicked"], Json::parse(R"({"index":0,"message":{"id":"two"}})"));
}

}  // namespace
}  // namespace tumbleden::shell
