#pragma once
// Services that tests put on their private session bus.
#include <gio/gio.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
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
  // A property's value (a floating reference is fine), or nullptr for an error.
  using Getter = std::function<GVariant*(const std::string& property)>;

  FakeService(const char* bus_name, const char* object_path, const char* xml, Handler handler, Getter getter = {})
      : name_(bus_name), path_(object_path), handler_(std::move(handler)), getter_(std::move(getter)) {
    conn_ = new_bus_connection();
    GError* error = nullptr;
    node_ = g_dbus_node_info_new_for_xml(xml, &error);
    if (!node_) throw std::runtime_error(error->message);
    static const GDBusInterfaceVTable vtable = {
        +[](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
            GDBusMethodInvocation* call,
            gpointer self) { static_cast<FakeService*>(self)->handler_(method, params, call); },
        +[](GDBusConnection*, const char*, const char*, const char*, const char* property, GError** error,
            gpointer self) -> GVariant* {
          auto* s = static_cast<FakeService*>(self);
          GVariant* v = s->getter_ ? s->getter_(property) : nullptr;
          if (!v) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
          return v;
        },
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

  // Sends a signal of the interface from the object (params may be nullptr or a floating tuple).
  void emit(const char* interface, const char* signal, GVariant* params = nullptr) {
    g_dbus_connection_emit_signal(conn_, nullptr, path_.c_str(), interface, signal, params, nullptr);
    g_dbus_connection_flush_sync(conn_, nullptr, nullptr);
  }

 private:
  std::string name_;
  std::string path_;
  Handler handler_;
  Getter getter_;
  GDBusConnection* conn_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  std::vector<guint> ids_;
};

// A status-notifier watcher as a desktop panel keeps it: items register with it, and it says whether
// a host (the panel) shows them. Its calls are answered on the thread-default main context of the
// thread that made it.
class FakeWatcher {
 public:
  explicit FakeWatcher(bool host)
      : host_(host),
        service_(
            "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", kXml,
            [this](const std::string& method, GVariant* params, GDBusMethodInvocation* call) {
              if (method == "RegisterStatusNotifierItem") {
                const char* service = nullptr;
                g_variant_get(params, "(&s)", &service);
                std::lock_guard lock(mu_);
                sender_ = g_dbus_method_invocation_get_sender(call);
                path_ = service && service[0] == '/' ? service : "/StatusNotifierItem";
              }
              g_dbus_method_invocation_return_value(call, nullptr);
            },
            [this](const std::string& property) -> GVariant* {
              std::lock_guard lock(mu_);
              if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(host_);
              if (property == "ProtocolVersion") return g_variant_new_int32(0);
              if (property == "RegisteredStatusNotifierItems") {
                std::string item = sender_ + path_;
                const char* items[] = {item.c_str()};
                return g_variant_new_strv(items, sender_.empty() ? 0 : 1);
              }
              return nullptr;
            }) {}

  // The unique bus name and object path of the item that registered; empty until one has.
  std::pair<std::string, std::string> item() {
    std::lock_guard lock(mu_);
    return {sender_, path_};
  }
  // A panel comes up (or goes): the property changes and the signal goes out.
  void set_host(bool host) {
    {
      std::lock_guard lock(mu_);
      host_ = host;
    }
    service_.emit("org.kde.StatusNotifierWatcher",
                  host ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered");
  }

 private:
  static constexpr const char* kXml = R"(<node><interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface></node>)";

  std::mutex mu_;
  bool host_;
  std::string sender_, path_;
  FakeService service_;
};

// A watcher answering on a thread of its own, for tests that poll another process without a main
// loop. The host can come and go.
class WatcherThread {
 public:
  explicit WatcherThread(bool host) {
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, host, &ready] {
      GMainContext* context = g_main_context_new();
      g_main_context_push_thread_default(context);
      loop_ = g_main_loop_new(context, FALSE);
      {
        FakeWatcher watcher(host);
        watcher_ = &watcher;
        ready.set_value();
        g_main_loop_run(loop_);
        watcher_ = nullptr;
      }
      g_main_loop_unref(loop_);
      g_main_context_pop_thread_default(context);
      g_main_context_unref(context);
    });
    started.wait();
  }
  ~WatcherThread() {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  std::pair<std::string, std::string> item() { return watcher_->item(); }
  void set_host(bool host) { watcher_->set_host(host); }

 private:
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  FakeWatcher* watcher_ = nullptr;
};

// Calls a method on another connection's object and waits for the answer (nullptr on an error,
// whose text goes to *error when given).
inline GVariant* call_sync(GDBusConnection* c, const std::string& name, const std::string& path, const char* iface,
                           const char* method, GVariant* params, std::string* error = nullptr) {
  GError* e = nullptr;
  GVariant* r = g_dbus_connection_call_sync(c, name.c_str(), path.c_str(), iface, method, params, nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &e);
  if (!r && error) *error = e ? e->message : "?";
  if (e) g_error_free(e);
  return r;
}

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
