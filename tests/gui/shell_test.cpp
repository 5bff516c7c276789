// The window shell end to end: a real web view calls commands, receives events and channel
// messages, is served with its policy and cannot leave the app origin.
#include <glib.h>

#include <map>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/shell.hpp"

namespace tumbleden::shell {
namespace {

using json::Json;

// The script asks for a path that does not exist and expects text starting with this doctype, so
// the page must keep it as its first characters.
const char* kPage = R"(<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>t</title>
<script type="module" crossorigin src="/assets/t.js"></script></head><body><div id="root"></div></body></html>)";

// Speaks the bridge's wire protocol directly, so the shell is tested on its own.
const char* kScript = R"JS(
const h = window.webkit.messageHandlers.tumbleden;
const raw = (msg) => h.postMessage(msg).then((t) => JSON.parse(t));
const call = (cmd, args = {}) => raw({ cmd, json: JSON.stringify(args) });
const callbacks = new Map();
window.__tumbleden_callback = (id, data) => { const f = callbacks.get(id); if (f) f(data); };
const report = (what, value) => call("report", { what, value });
const until = (pred) => new Promise((resolve) => { const t = setInterval(() => { if (pred()) { clearInterval(t); resolve(); } }, 10); });

(async () => {
  await report("allowed", await call("echo", { x: 1 }));
  await report("refused", await call("forbidden"));
  await report("missing", await call("nothing_here"));
  await report("badjson", await raw({ cmd: "echo", json: "{bad" }));
  await report("bytes", await raw({ cmd: "echo", bytes: btoa("hi") }));
  await report("never", await call("never"));
  await report("twice", await call("twice"));

  const events = [];
  callbacks.set(7, (e) => events.push(e));
  const listen = await call("plugin:event|listen", { event: "ping", handler: 7 });
  await call("emit_ping");
  await until(() => events.length >= 1);
  await call("plugin:event|unlisten", { event: "ping", eventId: listen.ok });
  await call("emit_ping");
  await new Promise((r) => setTimeout(r, 100));
  await report("events", events);

  const messages = [];
  callbacks.set(9, (m) => messages.push(m));
  await call("start_channel", { channel: "__CHANNEL__:9" });
  await until(() => messages.some((m) => m.end));
  await report("channel", messages);

  await report("emitProgram", await call("plugin:event|emit", { event: "warning", payload: "x" }));
  await report("emitOther", await call("plugin:event|emit_to", { target: "other", event: "x" }));
  const own = [];
  callbacks.set(11, (e) => own.push(e.payload));
  await call("plugin:event|listen", { event: "mine", handler: 11 });
  await call("plugin:event|emit", { event: "mine", payload: 5 });
  await until(() => own.length >= 1);
  await report("emitOwn", own);

  const page = await fetch("/index.html");
  await report("csp", page.headers.get("content-security-policy"));
  const missing = await fetch("/no/such/file");
  await report("fallback", (await missing.text()).startsWith("<!DOCTYPE html>"));
  const res = await fetch("res://localhost/thing?v=1");
  await report("scheme", { status: res.status, body: await res.text(), cache: res.headers.get("cache-control") });

  await report("version", await call("plugin:app|version"));
  location.href = "https://example.invalid/";
  await new Promise((r) => setTimeout(r, 300));
  await report("stayed", location.origin);
  await report("done", true);
})();
)JS";

// The page's script leads and the program only answers: each result comes back through the
// "report" command into `reports`, and "done" ends the main loop. The expectations are checked
// after run_shell has returned.
TEST(Shell, PageTalksToTheProgramThroughTheBridge) {
  std::map<std::string, Json> reports;
  std::string other_window_events;
  ShellOptions o;
  o.product_name = "Tumbleden";
  o.version = "0.7.1";
  o.identifier = "com.merrowgander.tumbleden";
  o.asset = [](std::string_view path) -> std::optional<PageAsset> {
    if (path == "/index.html") return PageAsset{kPage, "text/html"};
    if (path == "/assets/t.js") return PageAsset{kScript, "text/javascript"};
    return std::nullopt;
  };
  // Ignores its argument and gives one fixed policy, which the page reads back from the response
  // header. It must allow res: under connect-src, or the fetch from that scheme would be blocked.
  o.page_policy = [](std::optional<std::string_view>) {
    return std::string("default-src 'self'; connect-src 'self' res:; script-src 'self'");
  };
  // A returned text refuses the call and becomes its error; nullopt lets it through. "forbidden"
  // has no handler below, so an error that says "not allowed" rather than "not found" shows that
  // permission is checked first.
  o.permission = [](std::string_view cmd, std::string_view label, bool local) -> std::optional<std::string> {
    if (cmd == "forbidden" || !local || label != "manager") return fmt::format("Command {} not allowed by ACL", cmd);
    return std::nullopt;
  };
  o.is_program_event = [](std::string_view e) { return e == "warning"; };
  // Set in setup before the window is created, so it is valid by the time a page can send a
  // command.
  App* app_ptr = nullptr;
  o.commands = [&](Invoke& call) {
    App& app = *app_ptr;
    if (call.command == "report") {
      reports[call.args["what"]] = call.args["value"];
      call.reply.ok(nullptr);
      if (call.args["what"] == "done") app.exit(0);
      return true;
    }
    if (call.command == "echo") {
      // Bytes arrive already decoded: the page sends btoa("hi") and gets "hi" back. Without bytes
      // the parsed arguments are returned as they came.
      call.reply.ok(call.bytes ? Json(*call.bytes) : call.args);
      return true;
    }
    if (call.command == "never") return true;  // the reply is dropped unanswered
    // Only the first answer may count, so the page must see 1 and not 2.
    if (call.command == "twice") {
      call.reply.ok(1);
      call.reply.ok(2);
      return true;
    }
    if (call.command == "emit_ping") {
      // Two events of the same name to different windows. The page is "manager", so it may see n
      // as 1 but never the 2 meant for "other".
      app.emit_to("manager", "ping", "{\"n\":1}");
      app.emit_to("other", "ping", "{\"n\":2}");
      call.reply.ok(nullptr);
      return true;
    }
    if (call.command == "start_channel") {
      // The reference is dereferenced without a check because the script always sends the
      // well-formed "__CHANNEL__:9".
      auto ch = app.channel(call.window, *parse_channel_ref(call.args["channel"]));
      call.reply.ok(nullptr);
      // The lambda holds its own copy of `ch`, since it runs on another thread and may outlast
      // this call. The messages must still arrive in the order they were sent.
      app.spawn_blocking([ch] {
        for (int i = 0; i < 3; ++i) ch->send(Json::object({{"type", "n"}, {"i", i}}));
        ch->end();
        // Sent after end(), so it must not show up among the messages the page reports.
        ch->send(Json("after the end"));
      });
      return true;
    }
    return false;
  };
  o.schemes.emplace_back("res", [](SchemeRequest r, Responder responder) {
    responder.respond({200,
                       {{"Content-Type", "text/plain"},
                        {"Cache-Control", "max-age=31536000, immutable"},
                        {"Access-Control-Allow-Origin", "*"}},
                       r.path + "?" + r.query});
  });
  o.setup = [&](App& app) -> Result<void> {
    app_ptr = &app;
    auto w = app.create_window(WindowOptions{.label = "manager", .url = "index.html", .title = "t"});
    if (!w) return make_error(w.error());
    // Ends the run with code 2 after 60 seconds if the script stalls, for instance in a wait for
    // an event that does not come.
    g_timeout_add_seconds(
        60,
        [](gpointer a) {
          static_cast<App*>(a)->exit(2);
          return G_SOURCE_REMOVE;
        },
        &app);
    return {};
  };
  char arg0[] = "shell_test";
  char* argv[] = {arg0, nullptr};
  // Blocks until exit is called, so the locals that the callbacks hold by reference stay alive for
  // the whole run.
  ASSERT_EQ(run_shell(std::move(o), 1, argv), 0) << "the page did not finish";

  EXPECT_EQ(reports["allowed"], Json::parse(R"({"ok":{"x":1}})"));
  EXPECT_EQ(reports["refused"], Json::parse(R"({"err":"Command forbidden not allowed by ACL"})"));
  EXPECT_EQ(reports["missing"], Json::parse(R"({"err":"Command nothing_here not found"})"));
  // Only the start is compared, because the rest depends on the wording of the JSON parser.
  EXPECT_THAT(reports["badjson"]["err"].get<std::string>(), ::testing::StartsWith("invalid args for command `echo`"));
  EXPECT_EQ(reports["bytes"], Json::parse(R"({"ok":"hi"})"));
  EXPECT_EQ(reports["never"], Json::parse(R"({"err":"the command ended without an answer"})"));
  EXPECT_EQ(reports["twice"], Json::parse(R"({"ok":1})"));
  // Exactly one event although emit_ping ran twice: the second run came after unlisten, and the
  // page waited 100 ms before it reported, so a late event would have shown.
  EXPECT_EQ(reports["events"], Json::parse(R"([{"event":"ping","id":1,"payload":{"n":1}}])"));
  // The index counts up from 0 over the three messages, and the end marker takes the next number,
  // 3.
  EXPECT_EQ(reports["channel"],
            Json::parse(R"([{"index":0,"message":{"type":"n","i":0}},{"index":1,"message":{"type":"n","i":1}},)"
                        R"({"index":2,"message":{"type":"n","i":2}},{"index":3,"end":true}])"));
  // "warning" is the one name is_program_event claims, so a page may not send it, while "mine"
  // goes through and reaches the page's own listener.
  EXPECT_EQ(reports["emitProgram"], Json::parse(R"({"err":"The event warning is sent only by Tumbleden."})"));
  EXPECT_EQ(reports["emitOther"], Json::parse(R"({"err":"A page can only send events to itself."})"));
  EXPECT_EQ(reports["emitOwn"], Json::parse("[5]"));
  EXPECT_EQ(reports["csp"], "default-src 'self'; connect-src 'self' res:; script-src 'self'");
  EXPECT_EQ(reports["fallback"], true);
  EXPECT_EQ(reports["scheme"],
            Json::parse(R"({"status":200,"body":"/thing?v=1","cache":"max-age=31536000, immutable"})"));
  EXPECT_EQ(reports["version"], Json::parse(R"({"ok":"0.7.1"})"));
  // The script tried to leave for an https address and waited 300 ms; the unchanged origin shows
  // that the navigation was refused.
  EXPECT_EQ(reports["stayed"], "app://localhost");
}

}  // namespace
}  // namespace tumbleden::shell
