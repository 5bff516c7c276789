#pragma once
// Reading a menu exported over D-Bus (com.canonical.dbusmenu) the way a panel does.
#include <gio/gio.h>

#include <string>

#include <fmt/format.h>

#include "base/json.hpp"
#include "gui/gui_support.hpp"

namespace tumbleden::testing {

using json::Json;

// One exported entry: its properties as JSON (an image as its byte count) and its children.
inline Json layout_json(GVariant* node) {
  gint32 id = 0;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &id, &props, &children);
  Json p = Json::object();
  GVariantIter it;
  g_variant_iter_init(&it, props);
  const char* key = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_next(&it, "{&sv}", &key, &value)) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
      p[key] = g_variant_get_string(value, nullptr);
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
      p[key] = static_cast<bool>(g_variant_get_boolean(value));
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) {
      p[key] = g_variant_get_int32(value);
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE("ay"))) {
      p[key] = fmt::format("{} bytes", g_variant_get_size(value));
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE("aas"))) {
      Json all = Json::array();
      GVariantIter outer;
      g_variant_iter_init(&outer, value);
      GVariant* one = nullptr;
      while ((one = g_variant_iter_next_value(&outer))) {
        gsize n = 0;
        const gchar** parts = g_variant_get_strv(one, &n);
        all.push_back(Json(std::vector<std::string>(parts, parts + n)));
        g_free(parts);
        g_variant_unref(one);
      }
      p[key] = all;
    } else {
      gchar* text = g_variant_print(value, TRUE);
      p[key] = text;
      g_free(text);
    }
    g_variant_unref(value);
  }
  Json kids = Json::array();
  GVariantIter cit;
  g_variant_iter_init(&cit, children);
  GVariant* child = nullptr;
  while (g_variant_iter_next(&cit, "v", &child)) {
    kids.push_back(layout_json(child));
    g_variant_unref(child);
  }
  g_variant_unref(props);
  g_variant_unref(children);
  Json j{{"id", id}, {"props", p}};
  if (!kids.empty()) j["children"] = kids;
  return j;
}

// The id of the first exported entry with this label, depth first; -1 when none has it.
inline int find_id(const Json& node, const std::string& label) {
  if (node["props"].value("label", "") == label) return node["id"];
  for (const Json& c : node.value("children", Json::array()))
    if (int id = find_id(c, label); id >= 0) return id;
  return -1;
}

// The exported tree without the ids, which the export numbers as it likes.
inline Json without_ids(Json node) {
  node.erase("id");
  if (node.contains("children"))
    for (Json& c : node["children"]) c = without_ids(c);
  return node;
}

// A panel reading an item's menu. An item in another process is asked with calls that wait for
// their answers; one served by this thread's main loop (`served_here`) is asked asynchronously while
// that loop runs.
class PanelClient {
 public:
  PanelClient(GDBusConnection* conn, std::pair<std::string, std::string> item, bool served_here = false)
      : conn_(conn), item_(std::move(item)), served_here_(served_here) {}

  // The whole exported menu, or a JSON text starting "error:".
  Json layout() {
    GVariant* r = call(item_.second, "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"));
    if (!r) return error_;
    GVariant* v = nullptr;
    g_variant_get(r, "(v)", &v);
    menu_ = g_variant_get_string(v, nullptr);
    g_variant_unref(v);
    g_variant_unref(r);
    r = call(menu_, "com.canonical.dbusmenu", "GetLayout",
             g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!r) return error_;
    guint revision = 0;
    GVariant* root = nullptr;
    g_variant_get(r, "(u@(ia{sv}av))", &revision, &root);
    Json j = layout_json(root);
    g_variant_unref(root);
    g_variant_unref(r);
    return j;
  }
  // Clicks the entry with this exported id as a panel would; false when the call fails.
  bool click(int id) {
    if (menu_.empty() && layout().is_string()) return false;
    GVariant* r = call(menu_, "com.canonical.dbusmenu", "Event",
                       g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    if (r) g_variant_unref(r);
    return r != nullptr;
  }
  // Clicks the entry with this label; false when the menu has none.
  bool click(const std::string& label) {
    int id = find_id(layout(), label);
    return id >= 0 && click(id);
  }

 private:
  GVariant* call(const std::string& path, const char* iface, const char* method, GVariant* params) {
    GError* e = nullptr;
    GVariant* r = nullptr;
    if (served_here_) {
      struct Out {
        bool done = false;
        GVariant* value = nullptr;
        GError* error = nullptr;
      } out;
      g_dbus_connection_call(
          conn_, item_.first.c_str(), path.c_str(), iface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
          nullptr,
          [](GObject* c, GAsyncResult* res, gpointer p) {
            auto* o = static_cast<Out*>(p);
            o->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(c), res, &o->error);
            o->done = true;
          },
          &out);
      spin_until([&] { return out.done; });
      r = out.value;
      e = out.error;
    } else {
      r = g_dbus_connection_call_sync(conn_, item_.first.c_str(), path.c_str(), iface, method, params, nullptr,
                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &e);
    }
    if (!r) error_ = std::string("error: ") + (e ? e->message : "?");
    g_clear_error(&e);
    return r;
  }

  GDBusConnection* conn_;
  std::pair<std::string, std::string> item_;
  bool served_here_;
  std::string menu_;
  std::string error_;
};

}  // namespace tumbleden::testing
