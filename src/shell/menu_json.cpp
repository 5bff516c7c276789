/*
 * Converts menus between the JSON form that pages send and MenuModel. Reading goes through
 * items_of, which calls itself for submenus; the first bad item or icon ends the whole parse with
 * an error text that is handed up unchanged, so no partial menu comes out. Writing goes through
 * items_json in the same recursive way and has no error path. A new key or default has to change
 * on both sides, or a written menu no longer reads back.
 */
#include "shell/menu_json.hpp"

#include <openssl/evp.h>

#include <fmt/format.h>

namespace tumbleden::shell {
namespace {

constexpr std::size_t kMaxItems = 500;  // across the whole menu
// Per side, in pixels and inclusive, so the largest icon takes 256 * 256 * 4 = 262144 bytes once
// decoded.
constexpr int kMaxIcon = 256;

// A missing key and a value of another type both read as empty text, so callers that need a value
// test for empty.
std::string text_of(const json::Json& item, const char* key) {
  auto it = item.find(key);
  return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag_of(const json::Json& item, const char* key, bool fallback) {
  auto it = item.find(key);
  return it != item.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

Result<std::vector<std::uint8_t>> base64(const std::string& text) {
  // Each started group of four characters gets room for three bytes, the most the decoder writes
  // for it.
  std::vector<std::uint8_t> out(3 * ((text.size() + 3) / 4));
  int n =
      EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0 || text.size() % 4 != 0) return make_error("an icon is not Base64");
  // EVP_DecodeBlock counts padding as zero bytes: "TQ==" decodes to n = 3 with pad = 2, which
  // leaves the one real byte.
  std::size_t pad = text.empty() ? 0 : (text.back() == '=') + (text.size() > 1 && text[text.size() - 2] == '=');
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

Result<MenuIcon> icon_of(const json::Json& icon) {
  auto w = icon.find("width");
  auto h = icon.find("height");
  if (!icon.is_object() || w == icon.end() || h == icon.end() || !w->is_number_unsigned() || !h->is_number_unsigned())
    return make_error("an icon needs its width and height");
  auto width = w->get<std::uint64_t>(), height = h->get<std::uint64_t>();
  if (width == 0 || height == 0 || width > kMaxIcon || height > kMaxIcon)
    return make_error("an icon's size is out of range");
  Result<std::vector<std::uint8_t>> rgba = base64(text_of(icon, "rgba"));
  if (!rgba) return make_error(rgba.error());
  // The range check above keeps this product small. A 16 x 16 icon needs exactly 1024 bytes; a
  // missing rgba reads as empty text and cannot match.
  if (rgba->size() != width * height * 4) return make_error("an icon's pixels do not match its size");
  return MenuIcon{static_cast<int>(width), static_cast<int>(height), std::move(rgba).value()};
}

Result<std::vector<MenuItem>> items_of(const json::Json& list, std::size_t& count) {
  if (!list.is_array()) return make_error("menu items must be a list");
  std::vector<MenuItem> out;
  for (const json::Json& item : list) {
    // The count is shared by all recursion levels, so separators, submenus and their children draw
    // on one limit and item 501 is refused. Each nesting level needs an item, which bounds the
    // recursion too.
    if (++count > kMaxItems) return make_error("a menu has too many items");
    if (!item.is_object()) return make_error("a menu item must be an object");
    // Only an absent kind means action. A kind that is not a string becomes empty text and is
    // refused below as unknown.
    std::string kind = item.contains("kind") ? text_of(item, "kind") : "action";
    if (kind == "separator") {
      out.push_back(MenuItem::separator());
      continue;
    }
    std::string text = text_of(item, "text");
    if (kind == "submenu") {
      auto sub = item.find("items");
      if (sub == item.end()) return make_error(fmt::format("the submenu {} has no items", text));
      Result<std::vector<MenuItem>> children = items_of(*sub, count);
      if (!children) return make_error(children.error());
      MenuItem m = MenuItem::submenu(std::move(text), std::move(children).value());
      m.enabled = flag_of(item, "enabled", true);
      out.push_back(std::move(m));
      continue;
    }
    if (kind != "action" && kind != "check") return make_error(fmt::format("unknown menu item kind {}", kind));
    std::string id = text_of(item, "id");
    if (id.empty()) return make_error(fmt::format("the menu item {} has no id", text));
    MenuItem m = kind == "check"
                     ? MenuItem::check(id, text, flag_of(item, "checked", false), flag_of(item, "enabled", true))
                     : MenuItem::action(id, text, flag_of(item, "enabled", true));
    m.accelerator = text_of(item, "accelerator");
    // An explicit null counts as no icon.
    if (auto icon = item.find("icon"); icon != item.end() && !icon->is_null()) {
      if (kind == "check") return make_error(fmt::format("the check item {} cannot have an icon", text));
      Result<MenuIcon> i = icon_of(*icon);
      if (!i) return make_error(i.error());
      m.icon = std::move(i).value();
    }
    out.push_back(std::move(m));
  }
  return out;
}

std::string base64_of(const std::vector<std::uint8_t>& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  // Also writes a terminating NUL, which lands on the string's own terminator; n leaves it out.
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

json::Json items_json(const std::vector<MenuItem>& items) {
  json::Json list = json::Json::array();
  for (const MenuItem& m : items) {
    json::Json j = json::Json::object();
    switch (m.kind) {
      case MenuItem::Kind::Separator:
        list.push_back(json::Json{{"kind", "separator"}});
        continue;
      case MenuItem::Kind::Submenu:
        j["kind"] = "submenu";
        j["text"] = m.text;
        if (!m.enabled) j["enabled"] = false;
        j["items"] = items_json(m.items);
        list.push_back(std::move(j));
        continue;
      case MenuItem::Kind::Check:
        j["kind"] = "check";
        break;
      case MenuItem::Kind::Action:
        break;
    }
    j["id"] = m.id;
    j["text"] = m.text;
    if (!m.enabled) j["enabled"] = false;
    if (m.checked) j["checked"] = true;
    if (!m.accelerator.empty()) j["accelerator"] = m.accelerator;
    // The casts matter for reading back: icon_of accepts only unsigned JSON numbers, and a plain
    // int would be stored as signed.
    if (m.icon)
      j["icon"] = {{"width", static_cast<unsigned>(m.icon->width)},
                   {"height", static_cast<unsigned>(m.icon->height)},
                   {"rgba", base64_of(m.icon->rgba)}};
    list.push_back(std::move(j));
  }
  return list;
}

}  // namespace

json::Json menu_model_to_json(const MenuModel& model) { return json::Json{{"items", items_json(model.items)}}; }

Result<MenuModel> menu_model_from_json(const json::Json& value) {
  if (!value.is_object() || !value.contains("items")) return make_error("a menu needs its items");
  std::size_t count = 0;
  Result<std::vector<MenuItem>> items = items_of(value["items"], count);
  if (!items) return make_error(items.error());
  return MenuModel{std::move(items).value()};
}

}  // namespace tumbleden::shell
