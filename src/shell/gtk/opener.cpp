/*
 * Hands addresses, folders and files over to the desktop. The two open functions check their input
 * first, then try the handler GIO knows and turn to the desktop portal if that fails, or at once
 * inside the sandbox; the portal's late answer is only logged. Revealing items is a chain of
 * asynchronous bus calls, file manager first and portal second, with its state in one heap object
 * that passes from callback to callback until the outcome is reported. The answers arrive through
 * the GLib main context, so a main loop has to run.
 */
#include "shell/opener.hpp"

#include <fcntl.h>
#include <gdk/gdk.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "base/log.hpp"

namespace tumbleden::shell {
namespace {

constexpr std::string_view kTarget = "tumbleden_shell::opener";

// Inside the sandbox the handlers GIO knows are the sandbox's own; the portal reaches the desktop's.
bool in_flatpak() { return access("/.flatpak-info", F_OK) == 0; }

std::string lower_scheme(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return {};
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(g_ascii_tolower(c));
  return scheme;
}

// Runs after the opening function has already returned success, so a failure can only be logged. A
// reply is not followed further: it carries a request handle, not what the user chose.
void on_portal_done(GObject* source, GAsyncResult* result, gpointer) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), nullptr, result, &error);
  if (!reply) log::warn(kTarget, "the desktop portal did not open it: {}", error->message);
}

// Asks the OpenURI portal; `fd` >= 0 means a folder handed over as a descriptor (closed here).
Result<void> ask_portal(const char* method, const std::string& uri, int fd) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    // The descriptor list does not exist yet on this path, so nothing else would close the
    // descriptor.
    if (fd >= 0) close(fd);
    return make_error(std::string("no application can open it, and no session bus for the desktop portal: ") +
                      error->message);
  }
  g_autoptr(GUnixFDList) fds = nullptr;
  GVariant* params;
  if (fd >= 0) {
    fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
    // The 0 is an index into the descriptor list, not a descriptor number; the address is not sent
    // in this form.
    params = g_variant_new("(sha{sv})", "", 0, nullptr);
  } else {
    params = g_variant_new("(ssa{sv})", "", uri.c_str(), nullptr);
  }
  // Only starts the call. The connection keeps what it needs of the parameters and the list, so
  // the local references may go when this returns.
  g_dbus_connection_call_with_unix_fd_list(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                           "org.freedesktop.portal.OpenURI", method, params, G_VARIANT_TYPE("(o)"),
                                           G_DBUS_CALL_FLAGS_NONE, -1, fds, nullptr, on_portal_done, nullptr);
  // Success means that the request was sent, not that anything was opened.
  return {};
}

// Launches the desktop's handler with the address as its one argument.
bool launch(GAppInfo* handler, const std::string& uri) {
  // No registered default application counts as a failed launch, which sends the caller on to the
  // portal.
  if (!handler) return false;
  g_autoptr(GAppLaunchContext) context = nullptr;
  // Without a display the context stays null, which GIO accepts; with one, the started program
  // gets the display and startup notification.
  if (GdkDisplay* display = gdk_display_get_default())
    context = G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display));
  // A single list node on the stack is enough, because GIO only reads the list during the call.
  GList uris = {const_cast<char*>(uri.c_str()), nullptr, nullptr};
  g_autoptr(GError) error = nullptr;
  if (g_app_info_launch_uris(handler, &uris, context, &error)) return true;
  log::warn(kTarget, "{} could not be started: {}", g_app_info_get_name(handler), error->message);
  return false;
}

// Refuses 0x00 to 0x20 and 0x7f; bytes from 0x80 up pass, so raw UTF-8 is let through. The
// unsigned type matters: as a signed char, 0xC3 would be negative and count as a control byte.
bool unusable_byte(unsigned char c) { return c <= 0x20 || c == 0x7f; }

}  // namespace

// Both checks come before any handler or the portal sees the address, so a "file:" address or
// plain text without a scheme ends here with an error.
Result<void> open_url(std::string_view url) {
  static constexpr std::array<std::string_view, 3> kSchemes = {"http", "https", "mailto"};
  std::string scheme = lower_scheme(url);
  bool known = false;
  for (auto s : kSchemes) known = known || scheme == s;
  if (!known) return make_error("only web and email addresses can be opened");
  for (char c : url)
    if (unusable_byte(static_cast<unsigned char>(c)))
      return make_error("the address contains a blank or a control character");

  std::string uri(url);
  if (!in_flatpak()) {
    g_autoptr(GAppInfo) handler = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    if (launch(handler, uri)) return {};
  }
  // The -1 selects the form that sends the address as text.
  return ask_portal("OpenURI", uri, -1);
}

Result<void> open_folder(const std::filesystem::path& folder) {
  if (!folder.is_absolute()) return make_error("not an absolute folder path: " + folder.string());
  struct stat st {};
  // stat follows symbolic links, so a link to a folder is accepted as a folder.
  if (stat(folder.c_str(), &st) != 0) return make_error("the folder " + folder.string() + " does not exist");
  if (!S_ISDIR(st.st_mode)) return make_error(folder.string() + " is not a folder");
  g_autoptr(GError) error = nullptr;
  g_autofree char* uri = g_filename_to_uri(folder.c_str(), nullptr, &error);
  if (!uri) return make_error(std::string("cannot name the folder as an address: ") + error->message);

  if (!in_flatpak()) {
    g_autoptr(GAppInfo) handler = g_app_info_get_default_for_type("inode/directory", FALSE);
    if (launch(handler, uri)) return {};
  }
  // O_PATH names the folder without needing permission to read it. O_DIRECTORY makes the open fail
  // if something else has taken the folder's place since the check above.
  int fd = open(folder.c_str(), O_PATH | O_CLOEXEC | O_DIRECTORY);
  if (fd < 0) return make_error("the folder " + folder.string() + " cannot be opened");
  return ask_portal("OpenFile", uri, fd);
}

namespace {

// How long the file manager (which may have to start first) and the portal each get to answer.
constexpr int kRevealTimeoutMs = 10000;

// State of one reveal, owned by whichever callback is due next. Each path must end in
// finish_reveal once, which frees it.
struct Reveal {
  std::vector<std::string> uris;
  std::filesystem::path first;
  std::function<void(Result<void>)> done;
  std::string file_manager_error;
};

// Changes the error in place: the "GDBus.Error:name:" prefix of a remote error is cut, leaving the
// text meant for people.
std::string bus_error_text(GError* error) {
  if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
  return error->message;
}

// Takes ownership, so the caller must not touch `r` afterwards; it is freed once `done` has
// returned.
void finish_reveal(Reveal* r, Result<void> outcome) {
  std::unique_ptr<Reveal> owned(r);
  owned->done(std::move(outcome));
}

void on_portal_directory(GObject* source, GAsyncResult* result, gpointer data) {
  auto* r = static_cast<Reveal*>(data);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), nullptr, result, &error);
  if (reply) return finish_reveal(r, {});
  finish_reveal(r, make_error(fmt::format("no file manager could show it ({}), nor the desktop portal ({})",
                                          r->file_manager_error, bus_error_text(error))));
}

void ask_portal_directory(GDBusConnection* bus, Reveal* r) {
  // No O_DIRECTORY here, since the item may be a plain file. The portal call takes one descriptor,
  // so only the first item is shown this way.
  const int fd = open(r->first.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0)
    return finish_reveal(r, make_error(fmt::format("no file manager could show it ({}), and {} cannot be opened",
                                                   r->file_manager_error, r->first.string())));
  g_autoptr(GUnixFDList) fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  g_dbus_connection_call_with_unix_fd_list(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.OpenURI",
      "OpenDirectory", g_variant_new("(sha{sv})", "", 0, nullptr), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
      kRevealTimeoutMs, fds, nullptr, on_portal_directory, r);
}

void on_show_items(GObject* source, GAsyncResult* result, gpointer data) {
  auto* r = static_cast<Reveal*>(data);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) return finish_reveal(r, {});
  // Kept as text because the error is freed on return, while the portal's answer comes later and
  // its message names both failures.
  r->file_manager_error = bus_error_text(error);
  ask_portal_directory(G_DBUS_CONNECTION(source), r);
}

}  // namespace

// `done` may run before this returns (empty list, bad path, no bus) or later from the main loop,
// so callers must be ready for both. One bad path refuses the whole list before anything is sent.
void reveal_items(const std::vector<std::filesystem::path>& items, std::function<void(Result<void>)> done) {
  if (items.empty()) return done({});
  auto r = std::make_unique<Reveal>();
  for (const std::filesystem::path& item : items) {
    if (!item.is_absolute()) return done(make_error("not an absolute path: " + item.string()));
    g_autoptr(GError) error = nullptr;
    g_autofree char* uri = g_filename_to_uri(item.c_str(), nullptr, &error);
    if (!uri) return done(make_error(std::string("cannot name it as an address: ") + error->message));
    r->uris.emplace_back(uri);
  }
  r->first = items.front();
  // From here the callback lives in the state object, so later failures go through finish_reveal
  // instead of calling `done` directly.
  r->done = std::move(done);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::string text = std::string("no session bus to reach a file manager: ") + error->message;
    return finish_reveal(r.release(), make_error(std::move(text)));
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const std::string& u : r->uris) g_variant_builder_add(&uris, "s", u.c_str());
  // Releases the state to on_show_items, which finishes it or passes it to the portal step.
  // Auto-start is left on, so the bus may start the file manager.
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, kRevealTimeoutMs, nullptr, on_show_items, r.release());
}

}  // namespace tumbleden::shell
