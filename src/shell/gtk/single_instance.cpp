/*
 * Lets the first process of an application own a D-Bus name and receive the command lines of later
 * ones. Each start offers an object, asks for the name, and then either stays as the owner or
 * sends its arguments to the process that has it. On the owner's side a launch is measured, its
 * caller's user is looked up on the bus, and only then is it answered and passed to the callback.
 * Incoming launches are dispatched by the GLib main context, so the owner must run a main loop.
 * When the bus cannot be used the process simply runs alone.
 */
#include "shell/single_instance.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/log.hpp"

namespace tumbleden::shell {
namespace {

constexpr std::string_view kTarget = "tumbleden_shell::single_instance";
// Makes a taken name an immediate answer; otherwise the bus would queue this process and could
// make it the owner later.
constexpr guint32 kDoNotQueue = 4;
// This and the next are the RequestName replies that mean this connection holds the name.
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

// Bytes, not strings: arguments and folders need not be UTF-8.
constexpr const char* kInterfaceXml = R"(<node>
  <interface name="@IFACE@">
    <method name="Launch">
      <arg name="args" type="aay" direction="in"/>
      <arg name="cwd" type="ay" direction="in"/>
    </method>
  </interface>
</node>)";

struct Names {
  std::string bus_name;
  std::string object_path;
  std::string interface;
};

// For "org.example.my-app" the bus name stays as it is, the path becomes "/org/example/my_app" and
// the interface "org.example.my_app.SingleInstance". Bus names may hold hyphens, but paths and
// interfaces may not, hence the underscores.
std::optional<Names> names_for(std::string_view app_id) {
  std::string id(app_id);
  // A unique name such as ":1.5" is a valid bus name but is assigned by the bus and cannot be
  // requested.
  if (!g_dbus_is_name(id.c_str()) || g_dbus_is_unique_name(id.c_str())) return std::nullopt;
  std::string underscored = id;
  std::replace(underscored.begin(), underscored.end(), '-', '_');
  std::string path = "/" + underscored;
  std::replace(path.begin(), path.end(), '.', '/');
  Names n{id, path, underscored + ".SingleInstance"};
  if (!g_variant_is_object_path(n.object_path.c_str()) || !g_dbus_is_interface_name(n.interface.c_str()))
    return std::nullopt;
  return n;
}

// The running instance may have another current folder, so paths travel absolute.
std::vector<std::string> absolute_launch_args(std::vector<std::string> args, const std::filesystem::path& cwd) {
  // An empty folder means the current one could not be read; the arguments then travel as given.
  if (cwd.empty()) return args;
  for (auto& a : args) {
    // Empty arguments, those starting with "--" and absolute paths stay unchanged. With the folder
    // /home/u, "notes/a.txt" becomes "/home/u/notes/a.txt".
    if (a.empty() || a.rfind("--", 0) == 0 || a.front() == '/') continue;
    a = (cwd / a).string();
  }
  return args;
}

// Returns a reference that the caller must release, or null with `error` set. A given address
// needs both flags: one to authenticate as a client, the other to register with the bus and get a
// unique name.
GDBusConnection* connect(const SingleInstance::Options& options, GError** error) {
  if (options.bus_address.empty()) return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error);
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  return g_dbus_connection_new_for_address_sync(options.bus_address.c_str(), flags, nullptr, nullptr, error);
}

}  // namespace

// The registered object and the pending calls hold its raw address, so it stays in one heap
// allocation that is handed from start() to the SingleInstance.
struct SingleInstance::Impl {
  Callback on_launch;
  Names names;
  unsigned user = 0;
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  // Covers the user lookups of incoming launches, so that they can be called off on destruction.
  GCancellable* cancellable = g_cancellable_new();
  guint object_id = 0;
  bool owns_name = false;
  bool handed_over = false;
  bool not_taken = false;

  ~Impl() {
    // Cancelled first: a lookup still under way then ends as cancelled, and its callback leaves
    // `self` alone.
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    unregister();
    // The session connection is shared within the process and may outlive this object, which would
    // keep the name taken. No reply is awaited, and the connection is released only after the
    // request is made.
    if (owns_name)
      g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "ReleaseName", g_variant_new("(s)", names.bus_name.c_str()), nullptr,
                             G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    if (bus) g_object_unref(bus);
    if (node) g_dbus_node_info_unref(node);
  }

  // Can be called repeatedly: 0 is never a valid registration, so a second call does nothing.
  void unregister() {
    if (object_id) g_dbus_connection_unregister_object(bus, object_id);
    object_id = 0;
  }

  // A launch waiting for the bus to say whose it is.
  struct Pending {
    // Valid only while the lookup has not been cancelled.
    Impl* self;
    // Must be answered exactly once; answering also gives up the reference.
    GDBusMethodInvocation* call;
    std::vector<std::string> args;
    std::string cwd;
  };

  static void on_method(GDBusConnection*, const char* sender, const char*, const char*, const char*, GVariant* params,
                        GDBusMethodInvocation* call, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // One launch starts a bounded amount of work.
    g_autoptr(GVariant) list = g_variant_get_child_value(params, 0);
    g_autoptr(GVariant) cwd = g_variant_get_child_value(params, 1);
    const gsize n = g_variant_n_children(list);
    // The count and folder are checked before anything is copied, and the loop stops at the first
    // argument that is too long. Sizes include the closing zero byte, so "abc" counts as 4.
    bool too_much = n > kMaxArgs || g_variant_get_size(cwd) > kMaxArgBytes;
    std::vector<std::string> args;
    for (gsize i = 0; i < n && !too_much; ++i) {
      g_autoptr(GVariant) arg = g_variant_get_child_value(list, i);
      too_much = g_variant_get_size(arg) > kMaxArgBytes;
      args.emplace_back(g_variant_get_bytestring(arg));
    }
    if (too_much) {
      log::warn(kTarget, "refused a launch with too many or too long arguments");
      return g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.LimitsExceeded",
                                                        "too many or too long arguments");
    }
    // Only this user's own launches are taken: the bus says whose connection called.
    auto* pending = new Pending{self, call, std::move(args), g_variant_get_bytestring(cwd)};
    // Asked asynchronously, so the main loop goes on meanwhile. `pending` belongs to the callback
    // from here.
    g_dbus_connection_call(self->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetConnectionUnixUser", g_variant_new("(s)", sender ? sender : ""), G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, self->cancellable, on_caller_known, pending);
  }

  static void on_caller_known(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> p(static_cast<Pending*>(data));
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
      // Cancelled: the instance is going away, and `self` with it.
      if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        log::warn(kTarget, "refused a launch whose caller is unknown: {}", error->message);
      // A cancelled call is answered too, since the invocation has to be completed; this path uses
      // only `p->call`.
      return g_dbus_method_invocation_return_dbus_error(p->call, "org.freedesktop.DBus.Error.AccessDenied",
                                                        "the caller could not be identified");
    }
    guint32 uid = 0;
    g_variant_get(reply, "(u)", &uid);
    if (uid != p->self->user) {
      log::warn(kTarget, "refused a launch from another user ({})", uid);
      return g_dbus_method_invocation_return_dbus_error(p->call, "org.freedesktop.DBus.Error.AccessDenied",
                                                        "launches are taken only from the same user");
    }
    // Answer first: the later launch waits for this before it ends.
    g_dbus_method_invocation_return_value(p->call, nullptr);
    if (p->self->on_launch) p->self->on_launch(std::move(p->args), std::move(p->cwd));
  }

  bool register_object(GError** error) {
    // No property getter or setter, as the interface has only a method.
    static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
    // Needs `bus` and `node` set. `this` is registered without a free function, so the object must
    // be unregistered before the Impl goes.
    object_id = g_dbus_connection_register_object(bus, names.object_path.c_str(), node->interfaces[0], &vtable, this,
                                                  nullptr, error);
    return object_id != 0;
  }

  // Blocks for up to the timeout; the caller releases the reply. Without auto-start, a call to a
  // name nobody owns fails at once instead of starting a service.
  GVariant* call(const char* dest, const char* path, const char* iface, const char* method, GVariant* params,
                 const GVariantType* reply, std::chrono::milliseconds timeout, GError** error) {
    return g_dbus_connection_call_sync(bus, dest, path, iface, method, params, reply, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                       static_cast<int>(timeout.count()), nullptr, error);
  }
};

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SingleInstance::~SingleInstance() = default;
bool SingleInstance::handed_over() const { return impl_->handed_over; }
bool SingleInstance::not_taken() const { return impl_->not_taken; }

// Every path returns an object, never null. If neither handed_over() nor not_taken() is true, the
// program should run on, as the owner or alone.
std::unique_ptr<SingleInstance> SingleInstance::start(std::string_view app_id, std::vector<std::string> args,
                                                      Callback on_launch, Options options) {
  auto impl = std::make_unique<Impl>();
  impl->on_launch = std::move(on_launch);
  impl->user = options.user.value_or(static_cast<unsigned>(getuid()));
  // Ends the attempt with both flags false and no object left on the bus. It moves `impl` away, so
  // its result must be returned at once.
  auto alone = [&impl] {
    impl->unregister();
    return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
  };

  auto names = names_for(app_id);
  if (!names) {
    log::warn(kTarget, "\"{}\" cannot name a bus service; running without single-instance hand-over", app_id);
    return alone();
  }
  impl->names = *names;
  std::string xml = kInterfaceXml;
  // 7 is the length of "@IFACE@".
  xml.replace(xml.find("@IFACE@"), 7, impl->names.interface);
  impl->node = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);

  g_autoptr(GError) error = nullptr;
  impl->bus = connect(options, &error);
  if (!impl->bus) {
    log::warn(kTarget, "no session bus ({}); running as the only instance", error->message);
    return alone();
  }

  std::error_code ec;
  // With an error code, a deleted current folder gives an empty path instead of an exception.
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  args = absolute_launch_args(std::move(args), cwd);

  // A second round covers a running instance that ended between the two calls.
  for (int round = 0; round < 2; ++round) {
    // GLib wants an empty error before each call, and the first round may have left one.
    g_clear_error(&error);
    // The object is in place before the name is, so no hand-over can arrive unanswered.
    if (!impl->register_object(&error)) {
      log::warn(kTarget, "could not offer the hand-over ({}); running as the only instance", error->message);
      return alone();
    }
    g_autoptr(GVariant) owned =
        impl->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                   g_variant_new("(su)", impl->names.bus_name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
                   options.timeout, &error);
    if (!owned) {
      log::warn(kTarget, "could not ask for the bus name ({}); running as the only instance", error->message);
      return alone();
    }
    guint32 code = 0;
    g_variant_get(owned, "(u)", &code);
    if (code == kPrimaryOwner || code == kAlreadyOwner) {
      impl->owns_name = true;
      return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
    }
    // The name is someone else's. The object is withdrawn so that this process offers no
    // hand-over, and so that a second round can register the same path again.
    impl->unregister();

    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("aay"));
    for (const auto& a : args) g_variant_builder_add_value(&list, g_variant_new_bytestring(a.c_str()));
    // Waits for the answer the owner sends once it has checked the user. A refusal there comes
    // back as an error here.
    g_autoptr(GVariant) handed = impl->call(
        impl->names.bus_name.c_str(), impl->names.object_path.c_str(), impl->names.interface.c_str(), "Launch",
        g_variant_new("(@aay@ay)", g_variant_builder_end(&list), g_variant_new_bytestring(cwd.c_str())), nullptr,
        options.timeout, &error);
    if (handed) {
      impl->handed_over = true;
      return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
    }
    // Only these errors show that the owner has vanished, which makes another try for the name
    // worthwhile. After a timeout or a refusal the owner still exists, so the loop ends.
    bool owner_gone = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
    if (!owner_gone) break;
  }
  // Another instance holds the name but did not take this launch; a second instance would share its
  // files, so this one still ends, and its caller says so.
  log::warn(kTarget, "the running instance did not take this launch: {}", error ? error->message : "no answer");
  impl->not_taken = true;
  return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
}

}  // namespace tumbleden::shell
