// Launch at login through the desktop portal, or through the autostart entry.
#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <memory>

#include "base/version.hpp"
#include "shell/autostart.hpp"
#include "base/log.hpp"

namespace tumbleden::shell {
namespace {

// Turns launch at login on or off, either by asking the desktop portal over D-Bus or by writing
// and removing an autostart entry file. The route is picked once, when the object is built. The
// file route does its work at once and queues the result on the main loop. The portal route
// subscribes to the answer, starts a timeout, then sends the call; answer, timeout and failed call
// all end in finish(), which reports the first outcome and ignores later ones. Both routes need a
// running GLib main loop for the callback to arrive.
constexpr std::string_view kTarget = "tumbleden_shell::autostart";

// Queues the callback as an idle source, so it doesn't run inside the caller's own enable() or
// disable(). The heap pair is freed by the source's destroy notify, not by the callback. An empty
// `done` queues nothing, so the result is dropped.
void deliver_later(Autostart::Done done, Result<void> result) {
  if (!done) return;
  auto* pending = new std::pair<Autostart::Done, Result<void>>(std::move(done), std::move(result));
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer data) -> gboolean {
        auto* p = static_cast<std::pair<Autostart::Done, Result<void>>*>(data);
        p->first(std::move(p->second));
        return G_SOURCE_REMOVE;
      },
      pending, +[](gpointer data) { delete static_cast<std::pair<Autostart::Done, Result<void>>*>(data); });
}

// One RequestBackground call and its Response signal. Every GLib callback holds a reference, so
// the request lives until the last of them is gone; `finished` makes the answer count once.
struct PortalRequest {
  GDBusConnection* bus = nullptr;
  bool wanted = false;
  Autostart::Done done;
  guint signal_id = 0;
  guint timeout_id = 0;
  std::string handle;
  bool finished = false;

  // Gives back the reference that g_bus_get_sync returned; `bus` must therefore be set before the
  // last RequestRef goes.
  ~PortalRequest() { g_object_unref(bus); }
};
using RequestRef = std::shared_ptr<PortalRequest>;

// Boxes a new shared reference for a C callback's user data. Each hold() needs exactly one
// release(), made by GLib as destroy notify or, for the async call, by on_requested().
gpointer hold(const RequestRef& r) { return new RequestRef(r); }
void release(gpointer data) { delete static_cast<RequestRef*>(data); }
const RequestRef& held(gpointer data) { return *static_cast<RequestRef*>(data); }

// Sets `finished` before anything else, so a second outcome stops at the first line. The
// subscription and timer are torn down before `done` runs, so neither is still active while the
// caller's code executes.
void finish(const RequestRef& r, Result<void> result) {
  if (r->finished) return;
  r->finished = true;
  if (r->signal_id) g_dbus_connection_signal_unsubscribe(r->bus, r->signal_id);
  if (r->timeout_id) g_source_remove(r->timeout_id);
  r->signal_id = r->timeout_id = 0;
  if (!result.ok()) log::warn(kTarget, "launch at login: {}", result.error());
  if (r->done) r->done(std::move(result));
}

void on_response(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                 gpointer data) {
  RequestRef r = held(data);  // unsubscribing may release the subscription's own reference
  guint32 response = 2;
  g_autoptr(GVariant) results = nullptr;
  g_variant_get(params, "(u@a{sv})", &response, &results);
  // g_variant_lookup leaves this untouched when the key is absent, so a reply without "autostart"
  // counts as agreement. With wanted = true, a reply of false ends in "did not allow it", even
  // though the response code is 0.
  gboolean autostart = r->wanted;
  g_variant_lookup(results, "autostart", "b", &autostart);
  if (response == 1) return finish(r, make_error("the request was cancelled"));
  if (response != 0) return finish(r, make_error("the desktop portal refused the request"));
  if (static_cast<bool>(autostart) != r->wanted) return finish(r, make_error("the desktop did not allow it"));
  finish(r, {});
}

// Replaces any earlier subscription, so a request listens on one path at a time. The new
// subscription gets its own boxed reference, released by GLib when it ends.
void subscribe(const RequestRef& r, const std::string& handle) {
  if (r->signal_id) g_dbus_connection_signal_unsubscribe(r->bus, r->signal_id);
  r->handle = handle;
  r->signal_id = g_dbus_connection_signal_subscribe(r->bus, "org.freedesktop.portal.Desktop",
                                                    "org.freedesktop.portal.Request", "Response", handle.c_str(),
                                                    nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response, hold(r), release);
}

void on_requested(GObject* source, GAsyncResult* result, gpointer data) {
  // The async call has no destroy notify, so its box is freed here by hand; the local copy keeps
  // the request alive for the rest of the function.
  RequestRef r = held(data);
  release(data);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  // The answer or the timeout may come before this reply. Going on would subscribe again for a
  // request that finish() has already torn down.
  if (r->finished) return;
  if (!reply) return finish(r, make_error(std::string("the desktop portal could not be asked: ") + error->message));
  const char* handle = nullptr;
  // "&o" borrows the string from `reply`, so it is valid only as long as `reply` is; subscribe()
  // stores its own copy.
  g_variant_get(reply, "(&o)", &handle);
  // Portals older than handle tokens answer on a path of their own choosing.
  if (r->handle != handle) subscribe(r, handle);
}

// The process id and a counter keep tokens distinct within the process: process 4711 gets
// "tumbleden_4711_1", then "tumbleden_4711_2". Only letters, digits and underscores appear, as a
// D-Bus path element requires.
std::string request_token() {
  static std::atomic<unsigned> counter = 0;
  return "tumbleden_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

// The path on which the portal answers a request made with `token` from this connection.
std::string request_path(GDBusConnection* bus, const std::string& token) {
  // The unique name ":1.42" becomes "1_42", so token "tumbleden_4711_1" gives a path ending in
  // "/1_42/tumbleden_4711_1".
  std::string sender = g_dbus_connection_get_unique_name(bus);
  if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

void request_background(const Autostart::Options& options, bool wanted, const std::vector<std::string>& commandline,
                        Autostart::Done done) {
  g_autoptr(GError) error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return deliver_later(std::move(done), make_error(std::string("no session bus: ") + error->message));
  auto r = std::make_shared<PortalRequest>();
  // The request takes over the bus reference and drops it in its destructor, so there is no unref
  // here.
  r->bus = bus;
  r->wanted = wanted;
  r->done = std::move(done);

  const std::string token = request_token();
  // Subscribed before the call, so an answer that comes before the call's reply is not lost.
  subscribe(r, request_path(bus, token));
  GVariantBuilder opts;
  g_variant_builder_init(&opts, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&opts, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&opts, "{sv}", "reason", g_variant_new_string(options.reason.c_str()));
  g_variant_builder_add(&opts, "{sv}", "autostart", g_variant_new_boolean(wanted));
  // An empty command line leaves the option out; this happens when disable() runs without a
  // configured portal_commandline.
  if (!commandline.empty()) {
    GVariantBuilder cmd;
    g_variant_builder_init(&cmd, G_VARIANT_TYPE_STRING_ARRAY);
    for (const auto& part : commandline) {
      // GVariant strings must be UTF-8, while paths and arguments may hold arbitrary bytes.
      // Invalid bytes are replaced, so such a path reaches the portal altered.
      g_autofree char* valid = g_utf8_make_valid(part.c_str(), -1);
      g_variant_builder_add(&cmd, "s", valid);
    }
    g_variant_builder_add(&opts, "{sv}", "commandline", g_variant_builder_end(&cmd));
  }
  r->timeout_id = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(options.portal_timeout.count()),
      +[](gpointer data) -> gboolean {
        RequestRef req = held(data);
        // Cleared so that finish() doesn't remove the source that is now running; returning
        // G_SOURCE_REMOVE ends it.
        req->timeout_id = 0;
        finish(req, make_error("the desktop portal did not answer in time"));
        return G_SOURCE_REMOVE;
      },
      hold(r), release);
  g_dbus_connection_call(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                         "org.freedesktop.portal.Background", "RequestBackground", g_variant_new("(sa{sv})", "", &opts),
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_requested, hold(r));
}

class GioAutostart final : public Autostart {
 public:
  explicit GioAutostart(Options options) : options_(std::move(options)) {
    // Reads `options_`, since the parameter has been moved from. Auto means the portal only if
    // /.flatpak-info exists, which marks a Flatpak sandbox.
    portal_ = options_.way == Way::Portal || (options_.way == Way::Auto && access("/.flatpak-info", F_OK) == 0);
  }

  void enable(const std::filesystem::path& exec_path, const std::vector<std::string>& args, Done done) override {
    if (portal_) {
      // A configured portal_commandline replaces both exec_path and args. Otherwise "/usr/bin/app"
      // with {"--hidden"} is sent as {"/usr/bin/app", "--hidden"}.
      std::vector<std::string> commandline = options_.portal_commandline;
      if (commandline.empty()) {
        commandline.push_back(exec_path.string());
        commandline.insert(commandline.end(), args.begin(), args.end());
      }
      return request_background(options_, true, commandline, std::move(done));
    }
    auto path = autostart_entry_path(options_.file_stem);
    if (!path) return deliver_later(std::move(done), make_error("no home folder for the autostart entry"));
    deliver_later(std::move(done), write_autostart_entry(*path, autostart_entry_text(options_.name, exec_path, args)));
  }

  void disable(Done done) override {
    if (portal_) return request_background(options_, false, options_.portal_commandline, std::move(done));
    auto path = autostart_entry_path(options_.file_stem);
    // Without a path there is no entry to remove, so disabling succeeds, whereas enable() reports
    // an error in the same case.
    deliver_later(std::move(done), path ? remove_autostart_entry(*path) : Result<void>());
  }

  // On the portal route this is false even after a successful enable(), so callers should check
  // uses_portal() before relying on it.
  bool is_enabled() const override {
    if (portal_) return false;
    auto path = autostart_entry_path(options_.file_stem);
    return path && autostart_entry_enabled(*path);
  }

  bool uses_portal() const override { return portal_; }

 private:
  Options options_;
  bool portal_;
};

}  // namespace

std::unique_ptr<Autostart> make_autostart() {
  return make_autostart(
      Autostart::Options{kProductName, kIdentifier, "Start Tumbleden when you log in.", Autostart::Way::Auto});
}

std::unique_ptr<Autostart> make_autostart(Autostart::Options options) {
  return std::make_unique<GioAutostart>(std::move(options));
}

}  // namespace tumbleden::shell
