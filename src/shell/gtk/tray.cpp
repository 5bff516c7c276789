// The tray icon through libayatana-appindicator3 (or the older libappindicator3), loaded with dlopen
// so that the program runs on without it.
#include "shell/tray.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>

#include "shell/gtk/main_thread.hpp"

namespace tumbleden::shell {
namespace {

using gtk::on_main;

// Enum values of the indicator library, repeated because its header is not included.
constexpr int kCategoryApplicationStatus = 0;
constexpr int kStatusActive = 1;

// Entry points found at run time. dlsym gives untyped addresses, so these signatures must match
// the library's exactly; nothing checks them.
struct Indicator {
  gpointer (*make)(const char* id, const char* icon_name, int category);
  void (*set_status)(gpointer, int);
  void (*set_menu)(gpointer, GtkMenu*);
  void (*set_icon_full)(gpointer, const char* icon_name, const char* description);
  void (*set_icon_theme_path)(gpointer, const char* path);
  void (*set_title)(gpointer, const char* title);
  void (*set_label)(gpointer, const char* label, const char* guide);
};

const std::vector<std::string> kDefaultNames{"libayatana-appindicator3.so.1", "libappindicator3.so.1"};

// Guards both the names to try and the loaded library.
std::mutex g_lib_mu;
std::vector<std::string> g_names = kDefaultNames;
std::optional<Indicator> g_lib;

template <class Fn>
bool resolve(void* lib, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(lib, name));
  return fn != nullptr;
}

// Only success is remembered, so a failed load is tried again at the next call.
Result<Indicator> load_indicator() {
  std::lock_guard lock(g_lib_mu);
  if (g_lib) return *g_lib;
  void* lib = nullptr;
  // The first name that opens is used; if it then lacks a function, later names are not tried.
  for (const auto& name : g_names)
    if ((lib = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL))) break;
  if (!lib) return Error{std::string(kTrayLibraryMissing)};
  Indicator in{};
  const char* missing = nullptr;
  // The chain stops at the first missing function so that the error can name it.
  if (!resolve(lib, "app_indicator_new", in.make))
    missing = "app_indicator_new";
  else if (!resolve(lib, "app_indicator_set_status", in.set_status))
    missing = "app_indicator_set_status";
  else if (!resolve(lib, "app_indicator_set_menu", in.set_menu))
    missing = "app_indicator_set_menu";
  else if (!resolve(lib, "app_indicator_set_icon_full", in.set_icon_full))
    missing = "app_indicator_set_icon_full";
  else if (!resolve(lib, "app_indicator_set_icon_theme_path", in.set_icon_theme_path))
    missing = "app_indicator_set_icon_theme_path";
  else if (!resolve(lib, "app_indicator_set_title", in.set_title))
    missing = "app_indicator_set_title";
  else if (!resolve(lib, "app_indicator_set_label", in.set_label))
    missing = "app_indicator_set_label";
  if (missing) {
    // None of the library's functions has been called at this point, so closing it here leaves no
    // registered types behind.
    dlclose(lib);
    return Error{fmt::format("the indicator library has no {}", missing)};
  }
  // Never closed: it registers GObject types.
  g_lib = in;
  return in;
}

// GLib falls back to the user's cache folder when no runtime folder is set.
std::filesystem::path default_image_folder() {
  return std::filesystem::path(g_get_user_runtime_dir()) / "tumbleden" / "tray";
}

// The signature turns away other data cheaply, then the whole image is decoded. Closing the loader
// matters, because a file that breaks off early is reported only there.
bool decodes_as_png(const std::vector<std::uint8_t>& png) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (png.size() < sizeof kSignature || !std::equal(std::begin(kSignature), std::end(kSignature), png.begin()))
    return false;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return false;
  bool ok = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr) && gdk_pixbuf_loader_get_pixbuf(loader);
  g_object_unref(loader);
  return ok;
}

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// Without a watcher the indicator falls back to an XEmbed status icon, whose plug window is a
// GtkTrayIcon; the icon shows when a tray has embedded that plug.
bool fallback_embedded() {
  bool embedded = false;
  // The list is ours to free, but the windows in it are not. The type is compared by name because
  // GtkTrayIcon is private to GTK.
  GList* tops = gtk_window_list_toplevels();
  for (GList* t = tops; t && !embedded; t = t->next)
    embedded = GTK_IS_PLUG(t->data) && g_strcmp0(G_OBJECT_TYPE_NAME(t->data), "GtkTrayIcon") == 0 &&
               gtk_plug_get_embedded(GTK_PLUG(t->data));
  g_list_free(tops);
  return embedded;
}

// Whether a host shows the icon, kept on the main thread from the indicator's "connection-changed",
// the watcher's host property and signals, and the fallback's embedding.
struct Presence {
  // One when_settled() call. Either changed() or the timeout takes it out of the list, and
  // whichever does so makes the only call to `done`.
  struct Waiter {
    std::uint64_t id;
    guint timeout;
    std::function<void(bool)> done;
  };

  // Bus and signal callbacks share ownership of the presence and can run after the tray is gone;
  // this tells them to do nothing.
  bool alive = true;
  bool connected = false;  // registered with a watcher
  bool host = false;       // that watcher reports a host
  GDBusConnection* bus = nullptr;
  guint subscription = 0;
  // Waiters are found by number, since their positions shift as others leave.
  std::uint64_t next_waiter = 1;
  std::vector<Waiter> waiters;

  bool shown() const { return (connected && host) || fallback_embedded(); }

  void changed() {
    // Only a shown icon ends the wait early; otherwise the waiters stay until their timeouts.
    if (!alive || !shown()) return;
    // Moved out first because a callback may add a waiter or destroy the tray. The loop then works
    // on locals alone.
    auto ready = std::move(waiters);
    waiters.clear();
    for (auto& w : ready) {
      g_source_remove(w.timeout);
      w.done(true);
    }
  }
};

// Every live presence, to hear of a fallback plug being embedded. Main thread only.
std::vector<Presence*>& presences() {
  static std::vector<Presence*> all;
  return all;
}

// Installs one hook per process, shared by all trays. The plug is made inside the library, so the
// hook listens to every plug's "embedded" signal instead of to one known object.
void watch_plug_embedding() {
  static bool hooked = false;
  if (hooked) return;
  hooked = true;
  // The class has to exist before the lookup, because its signals are registered when it is
  // initialised.
  gpointer plug_class = g_type_class_ref(GTK_TYPE_PLUG);  // kept: the hook lives as long as the process
  guint signal = g_signal_lookup("embedded", GTK_TYPE_PLUG);
  (void)plug_class;
  g_signal_add_emission_hook(
      signal, 0,
      [](GSignalInvocationHint*, guint, const GValue*, gpointer) -> gboolean {
        // Copied: a waiter's callback may drop its tray.
        auto all = presences();
        // Each pointer from the copy is looked up in the live list before use, as an earlier
        // callback may have destroyed that presence.
        for (Presence* p : all)
          if (std::find(presences().begin(), presences().end(), p) != presences().end()) p->changed();
        // TRUE keeps the hook installed.
        return TRUE;
      },
      nullptr, nullptr);
}

// Asks asynchronously. A shared pointer on the heap travels with the call, so the presence exists
// until the reply even if the tray does not.
void ask_watcher_for_host(const std::shared_ptr<Presence>& presence) {
  if (!presence->bus) return;
  g_dbus_connection_call(
      presence->bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Presence>> p(static_cast<std::shared_ptr<Presence>*>(data));
        // A failed call, such as when no watcher runs, leaves no reply and counts as no host.
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        bool host = false;
        if (reply) {
          GVariant* value = nullptr;
          g_variant_get(reply, "(v)", &value);
          // The property arrives as a variant of any type, so it is checked before being read as a
          // boolean.
          host = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
          g_variant_unref(value);
          g_variant_unref(reply);
        }
        if (!(*p)->alive) return;
        (*p)->host = host;
        (*p)->changed();
      },
      new std::shared_ptr<Presence>(presence));
}

// Work on GTK, the indicator and the presence goes through on_main, because that state has no lock
// of its own. start() must succeed before the other methods are used, and create_tray_icon sees to
// that.
class AppIndicatorTray final : public TrayIcon {
 public:
  AppIndicatorTray(Indicator lib, TrayOptions options) : lib_(lib), options_(std::move(options)) {
    if (options_.image_folder.empty()) options_.image_folder = default_image_folder();
    // The handler sits in a shared slot, so a menu's callback can hold it without pointing at the
    // tray.
    handler_ = std::make_shared<MenuHandler>(std::move(options_.on_menu));
  }

  ~AppIndicatorTray() override {
    gpointer indicator = indicator_;
    on_main([&] {
      // Cleared first so that callbacks still under way stop. Timeouts, subscription and signal
      // handler go before the objects they depend on, and the indicator goes last. Each step
      // allows for parts never set up, since a failed start() also ends here.
      presence_->alive = false;
      std::erase(presences(), presence_.get());
      for (auto& w : presence_->waiters) g_source_remove(w.timeout);
      presence_->waiters.clear();
      if (presence_->subscription) g_dbus_connection_signal_unsubscribe(presence_->bus, presence_->subscription);
      if (presence_->bus) g_object_unref(presence_->bus);
      if (indicator && connection_handler_) g_signal_handler_disconnect(indicator, connection_handler_);
      menu_.reset();
      if (indicator) g_object_unref(indicator);
    });
    // Removed only after the indicator that shows it has been released.
    remove_image_file();
  }

  Result<void> start() {
    return on_main([&]() -> Result<void> {
      auto icon = image_name(options_.image);
      if (!icon) return Error{icon.error()};
      // The name is either a theme icon or the stem of the PNG file just written.
      indicator_ = lib_.make(options_.id.c_str(), icon->c_str(), kCategoryApplicationStatus);
      if (!indicator_) return Error{"the indicator could not be made"};
      // A PNG's stem can be resolved only with its folder as theme path; a plain icon name is left
      // to the desktop's theme.
      if (!options_.image.png.empty()) lib_.set_icon_theme_path(indicator_, options_.image_folder.c_str());
      lib_.set_icon_full(indicator_, icon->c_str(), options_.title.c_str());
      lib_.set_title(indicator_, options_.title.c_str());
      if (auto r = set_menu(options_.menu); !r) return r;
      watch_presence();
      // Made active last, when image, title and menu are in place and the listeners are connected.
      lib_.set_status(indicator_, kStatusActive);
      return {};
    });
  }

  Result<void> set_menu(const MenuModel& model) override {
    // The menu shown is changed where the models differ: the export sends only what changed, where a
    // new menu would make it drop every entry and walk all of them again.
    if (on_main([&] { return menu_ && menu_->update(model); })) return {};
    // Forwards through a shared slot so that menus built earlier still reach the handler.
    auto handler = handler_;
    auto menu = NativeMenu::build(model, [handler](const std::string& id) {
      if (*handler) (*handler)(id);
    });
    if (!menu) return Error{menu.error()};
    on_main([&] {
      // The indicator is given the new menu before the assignment below frees the old one.
      lib_.set_menu(indicator_, GTK_MENU(menu->native_handle()));
      menu_ = std::make_unique<NativeMenu>(std::move(*menu));
    });
    return {};
  }

  // False while there is no menu.
  bool set_item_text(std::string_view id, const std::string& text) override {
    return on_main([&] { return menu_ && menu_->set_item_text(id, text); });
  }

  // An image that is refused or cannot be written returns before the indicator is touched, so the
  // old icon stays.
  Result<void> set_image(const TrayImage& image) override {
    return on_main([&]() -> Result<void> {
      auto icon = image_name(image);
      if (!icon) return Error{icon.error()};
      // Repeated here because the tray may have started with a named icon, which sets no path.
      if (!image.png.empty()) lib_.set_icon_theme_path(indicator_, options_.image_folder.c_str());
      lib_.set_icon_full(indicator_, icon->c_str(), options_.title.c_str());
      return {};
    });
  }

  void set_title(const std::string& title) override {
    on_main([&] {
      // Stored because set_image() later sends it as the icon's description.
      options_.title = title;
      lib_.set_title(indicator_, title.c_str());
    });
  }

  // The guide is a sample text from which the panel can judge how much width to reserve.
  void set_label(const std::string& label, const std::string& guide) override {
    on_main([&] { lib_.set_label(indicator_, label.c_str(), guide.c_str()); });
  }

  bool is_shown() override {
    return on_main([&] { return presence_->shown(); });
  }

  // `done` runs at once if the icon is already shown, else when it appears or the limit passes. If
  // the tray is destroyed first, it is not called at all.
  void when_settled(std::chrono::milliseconds limit, std::function<void(bool)> done) override {
    on_main([&] {
      if (presence_->shown()) return done(true);
      // Holds the presence weakly, so a waiting timeout does not keep it alive.
      struct Expiry {
        std::weak_ptr<Presence> presence;
        std::uint64_t id;
      };
      std::uint64_t id = presence_->next_waiter++;
      // A negative limit counts as 0 and expires as soon as the main loop gets to it.
      guint timeout = g_timeout_add_full(
          G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::int64_t>(0, limit.count())),
          [](gpointer data) -> gboolean {
            auto* e = static_cast<Expiry*>(data);
            auto p = e->presence.lock();
            if (!p) return G_SOURCE_REMOVE;
            auto it = std::find_if(p->waiters.begin(), p->waiters.end(), [&](auto& w) { return w.id == e->id; });
            if (it == p->waiters.end()) return G_SOURCE_REMOVE;
            // Taken out and erased before the call, since the callback may change the list or
            // destroy the tray; `p` keeps the presence valid meanwhile.
            auto callback = std::move(it->done);
            p->waiters.erase(it);
            // Looks once more at expiry instead of assuming false.
            callback(p->shown());
            return G_SOURCE_REMOVE;
          },
          new Expiry{presence_, id}, [](gpointer data) { delete static_cast<Expiry*>(data); });
      // Added in the same main-thread step as the timeout, so the timeout cannot fire before its
      // entry exists.
      presence_->waiters.push_back({id, timeout, std::move(done)});
    });
  }

  void* native_handle() const override { return indicator_; }
  void* native_menu() const override {
    return on_main([&] { return menu_ ? menu_->native_handle() : nullptr; });
  }

 private:
  // The icon name to give the indicator; PNG bytes are written first. The file name changes with the
  // bytes, because hosts cache icons by name.
  Result<std::string> image_name(const TrayImage& image) {
    if (image.png.empty()) {
      if (image.icon_name.empty()) return Error{"the tray icon has no image"};
      return image.icon_name;
    }
    // Checked before writing, so undecodable data never reaches the folder the host reads.
    if (!decodes_as_png(image.png)) return Error{"the tray image is not a valid PNG"};
    std::error_code ec;
    std::filesystem::create_directories(options_.image_folder, ec);
    if (ec) return Error{fmt::format("could not make {}: {}", options_.image_folder.string(), ec.message())};
    // Leaves access to the owner alone, also on a folder that already existed.
    std::filesystem::permissions(options_.image_folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
    auto hash = std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(image.png.data()), image.png.size()));
    // The hash is padded to 16 digits: id "main" with hash 0x1f gives "main-000000000000001f".
    std::string stem = fmt::format("{}-{:016x}", options_.id.empty() ? "tray" : options_.id, hash);
    auto path = options_.image_folder / (stem + ".png");
    // Unchanged bytes give the same path, so nothing is written again.
    if (path != image_file_) {
      // Written under another name and renamed within the same folder, so a host never finds a
      // half-written PNG under the final name.
      auto tmp = path;
      tmp += ".tmp";
      {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.png.data()), static_cast<std::streamsize>(image.png.size()));
        if (!out.flush()) return Error{fmt::format("could not write {}", tmp.string())};
      }
      std::filesystem::rename(tmp, path, ec);
      if (ec) return Error{fmt::format("could not write {}: {}", path.string(), ec.message())};
      // The old file goes only once the new one is in place. The member is set afterwards, because
      // the removal deletes whatever it names and clears it.
      remove_image_file();
      image_file_ = path;
    }
    // Without ".png", as icon lookups take names without an extension.
    return stem;
  }

  // A failed removal is ignored. Clearing the path makes a second call harmless, and named icons
  // leave it empty from the start.
  void remove_image_file() {
    if (image_file_.empty()) return;
    std::error_code ec;
    std::filesystem::remove(image_file_, ec);
    image_file_.clear();
  }

  void watch_presence() {
    // A raw pointer, which the destructor takes out again.
    presences().push_back(presence_.get());
    watch_plug_embedding();
    // The host question goes to the watcher when the indicator has registered, and again whenever
    // the watcher says a host came or went.
    connection_handler_ = g_signal_connect_data(
        indicator_, "connection-changed", G_CALLBACK(+[](gpointer, gboolean connected, gpointer data) {
          auto& p = *static_cast<std::shared_ptr<Presence>*>(data);
          if (!p->alive) return;
          p->connected = connected;
          // The earlier answer may have come from another watcher, so it is dropped until the new
          // one replies.
          p->host = false;
          if (connected) ask_watcher_for_host(p);
          p->changed();
        }),
        new std::shared_ptr<Presence>(presence_),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Presence>*>(data); }, GConnectFlags{});
    presence_->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // Without a session bus only the embedding of the fallback plug can show that the icon is
    // visible.
    if (!presence_->bus) return;
    // No signal name is given, so one subscription receives both host signals.
    presence_->subscription = g_dbus_connection_signal_subscribe(
        presence_->bus, kWatcherName, kWatcherName, nullptr, kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant*, gpointer data) {
          auto& p = *static_cast<std::shared_ptr<Presence>*>(data);
          if (!p->alive || !p->connected) return;
          if (g_strcmp0(signal, "StatusNotifierHostRegistered") == 0) {
            // One new host is enough to know the answer without asking.
            p->host = true;
            p->changed();
          } else if (g_strcmp0(signal, "StatusNotifierHostUnregistered") == 0) {
            // Other hosts may remain when one leaves, so the watcher is asked instead of assuming
            // none.
            ask_watcher_for_host(p);
          }
        },
        new std::shared_ptr<Presence>(presence_),
        [](gpointer data) { delete static_cast<std::shared_ptr<Presence>*>(data); });
  }

  Indicator lib_;
  TrayOptions options_;
  // Shared with callbacks that can outlast the tray.
  std::shared_ptr<Presence> presence_ = std::make_shared<Presence>();
  gulong connection_handler_ = 0;
  std::shared_ptr<MenuHandler> handler_;
  gpointer indicator_ = nullptr;
  std::unique_ptr<NativeMenu> menu_;
  // The PNG written for the current icon, which this object deletes.
  std::filesystem::path image_file_;
};

}  // namespace

// If start() fails, the half-built tray is destroyed on return and its destructor undoes what was
// set up.
Result<std::unique_ptr<TrayIcon>> create_tray_icon(TrayOptions options) {
  auto lib = load_indicator();
  if (!lib) return Error{lib.error()};
  auto tray = std::make_unique<AppIndicatorTray>(*lib, std::move(options));
  if (auto r = tray->start(); !r) return Error{r.error()};
  return std::unique_ptr<TrayIcon>(std::move(tray));
}

// Forgetting the loaded library makes the next tray search the new names; existing trays keep
// their own copy of the entry points. An empty list restores the defaults.
void set_tray_library_names(std::vector<std::string> names) {
  std::lock_guard lock(g_lib_mu);
  g_names = names.empty() ? kDefaultNames : std::move(names);
  g_lib.reset();
}

}  // namespace tumbleden::shell
