/*
 * Sends desktop notifications over the session bus. show_notification cleans the texts, packs them
 * into a Notify call and returns without waiting for the reply; on_notify_done later passes the
 * server's id or its error to the caller's callback. A missing bus is reported by the return value
 * alone, and the callback is then not run.
 */
#include "shell/notifications.hpp"

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/version.hpp"
#include "base/log.hpp"

namespace tumbleden::shell {
namespace {

constexpr std::string_view kTarget = "tumbleden_shell::notifications";

// GVariant strings must be UTF-8; a stray byte would otherwise abort the call.
std::string valid_utf8(std::string_view text) {
  // The length is passed because a string_view need not end in a null. The returned std::string is
  // a copy, made before the buffer is freed.
  g_autofree char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  return valid;
}

// Servers may read the body as markup, so the text's own markup characters are escaped.
std::string escape_body(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Going through the input once keeps added ampersands from being escaped again: "a<b&c" becomes
  // "a&lt;b&amp;c".
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void on_notify_done(GObject* source, GAsyncResult* result, gpointer data) {
  using Answered = std::function<void(Result<std::uint32_t>)>;
  // Takes over the callback allocated by show_notification, so it is freed on both paths; it is
  // null when the caller gave none.
  std::unique_ptr<Answered> answered(static_cast<Answered*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    log::warn(kTarget, "the desktop did not show a notification: {}", error->message);
    if (answered && *answered) (*answered)(make_error(std::string(error->message)));
    return;
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  if (answered && *answered) (*answered)(id);
}

}  // namespace

Result<void> show_notification(const Notification& n) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return make_error(std::string("no session bus for notifications: ") + error->message);

  const std::string summary = valid_utf8(n.title);
  const std::string body = escape_body(valid_utf8(n.body));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
  if (!n.sound.empty())
    g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(valid_utf8(n.sound).c_str()));
  const char* const no_actions[] = {nullptr};
  // g_variant_new copies the strings and uses up the hints builder, and the call takes the
  // floating params, so nothing here outlives the function or needs freeing.
  GVariant* params =
      g_variant_new("(susss^asa{sv}i)", kProductName, 0u, "", summary.c_str(), body.c_str(), no_actions, &hints, -1);
  // The reply (and any refusal) comes back on the caller's main context, which for the program's
  // own threads is the main loop.
  g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify", params, G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notify_done,
                         n.answered ? new std::function<void(Result<std::uint32_t>)>(n.answered) : nullptr);
  // Success means only that the call was queued.
  return {};
}

}  // namespace tumbleden::shell
