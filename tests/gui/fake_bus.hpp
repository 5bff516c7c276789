#pragma once
// Services that tests put on their private session bus.
#include <gio/gio.h>

#include <cstdlib>
#include <functional>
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

}  // namespace tumbleden::testing
