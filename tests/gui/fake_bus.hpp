#pragma once
// Services that tests put on their private session bus.
#include <gio/gio.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tumbleden::testing {

// A connection of its own to the session bus, as another process would have.
inline GDBusConnection* new_bus_connection() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address) throw std::runtime_error("tests need a session bus");
  GError* error = nullptr;
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &error);
  if (!c) {
    std::string text = error->message;
    g_error_free(error);
    throw std::runtime_error(text);
  }
  return c;
}

// Owns a well-known name on its own connection and answers every method of the interfaces in `xml`
// at `object_path` through `handler`, which must return the invocation.
class FakeService {
 public:
  using Handler = std::function<void(const std::string& method, GVariant* params, GDBusMethodInvocation* call)>;

  FakeService(const char* bus_name, const char* object_path, const char* xml, Handler handler)
      : name_(bus_name), handler_(std::move(handler)) {
    conn_ = new_bus_connection();
    GError* error = nullptr;
    node_ = g_dbus_node_info_new_for_xml(xml, &error);
    if (!node_) throw std::runtime_error(error->message);
    static const GDBusInterfaceVTable vtable = {
        +[](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
            GDBusMethodInvocation* call,
            gpointer self) { static_cast<FakeService*>(self)->handler_(method, params, call); },
        nullptr,
        nullptr,
        {}};
    for (GDBusInterfaceInfo** iface = node_->interfaces; iface && *iface; ++iface) {
      guint id = g_dbus_connection_register_object(conn_, object_path, *iface, &vtable, this, nullptr, &error);
      if (!id) throw std::runtime_error(error->message);
      ids_.push_back(id);
    }
    GVariant* reply = g_dbus_connection_call_sync(
        conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", bus_name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) throw std::runtime_error(error->message);
    guint32 code = 0;
    g_variant_get(reply, "(u)", &code);
    g_variant_unref(reply);
    if (code != 1) throw std::runtime_error(std::string("name taken: ") + bus_name);
  }
  ~FakeService() {
    for (guint id : ids_) g_dbus_connection_unregister_object(conn_, id);
    // Released with an answer, so the next test can take the name at once.
    GVariant* reply = g_dbus_connection_call_sync(
        conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    g_dbus_connection_close_sync(conn_, nullptr, nullptr);
    g_object_unref(conn_);
    g_dbus_node_info_unref(node_);
  }
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  GDBusConnection* connection() const { return conn_; }

 private:
  std::string name_;
  Handler handler_;
  GDBusConnection* conn_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  std::vector<guint> ids_;
};

inline constexpr const char* kNotificationServerXml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
  </interface>
</node>)";

struct ReceivedNotification {
  std::string app_name;
  std::string summary;
  std::string body;
  std::optional<std::string> sound;
  int timeout = 0;
};

// Records every Notify call, as a desktop's notification server would receive it.
class FakeNotificationServer {
 public:
  FakeNotificationServer()
      : service_("org.freedesktop.Notifications", "/org/freedesktop/Notifications", kNotificationServerXml,
                 [this](const std::string&, GVariant* params, GDBusMethodInvocation* call) {
                   const char *app, *icon, *summary, *body;
                   guint32 replaces;
                   GVariant *actions, *hints;
                   gint32 timeout;
                   g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions,
                                 &hints, &timeout);
                   ReceivedNotification r{app, summary, body, std::nullopt, timeout};
                   const char* sound = nullptr;
                   if (g_variant_lookup(hints, "sound-name", "&s", &sound)) r.sound = sound;
                   g_variant_unref(actions);
                   g_variant_unref(hints);
                   received.push_back(r);
                   g_dbus_method_invocation_return_value(call, g_variant_new("(u)", 1u));
                 }) {}

  std::vector<ReceivedNotification> received;

 private:
  FakeService service_;
};

}  // namespace tumbleden::testing
