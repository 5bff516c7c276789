/*
 * Reads the nested menu looks a page sends into MenuLook values, where one bad icon or entry fails
 * the whole look, and then drops them in a command with an empty body.
 */
#include "desktop/menu_looks.hpp"

#include <fmt/format.h>

namespace tumbleden::desktop {

Result<MenuLook> read_arg(const json::Json& value, ArgTag<MenuLook>) {
  if (!value.is_object())
    return make_error(fmt::format("invalid type: {}, expected struct MenuLook", json::describe(value)));
  MenuLook look;
  if (auto it = value.find("icon"); it != value.end() && !it->is_null()) {
    Result<std::string> icon = json::read_text(*it);
    if (!icon) return make_error(icon.error());
    look.icon = std::move(icon).value();
  }
  // A null or absent list leaves items unset, which does not compare equal to an empty list.
  if (auto it = value.find("items"); it != value.end() && !it->is_null()) {
    Result<std::vector<MenuLook>> items = tumbleden::read_arg(*it, ArgTag<std::vector<MenuLook>>{});
    if (!items) return make_error(items.error());
    look.items = std::move(items).value();
  }
  return look;
}

void menu_looks(const CommandContext&, std::vector<MenuLook>) {}

}  // namespace tumbleden::desktop
