#pragma once
// The icons a page wants on the entries of the native menu it is about to show. Menus here show no
// symbol icons, so the looks are read, checked and let go.
#include <optional>
#include <string>
#include <vector>

#include "base/args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace tumbleden {
struct CommandContext;

namespace desktop {

struct MenuLook {
  std::optional<std::string> icon;             // a symbol name ("house", "eye.slash")
  std::optional<std::vector<MenuLook>> items;  // a submenu's entries, in order
  bool operator==(const MenuLook&) const = default;
};

// An object whose "icon" is text and whose "items" are looks, each absent or null; other keys are
// ignored.
Result<MenuLook> read_arg(const json::Json& value, ArgTag<MenuLook>);

// The command: one look per top-level entry. Answers null.
void menu_looks(const CommandContext& ctx, std::vector<MenuLook> looks);

}  // namespace desktop
}  // namespace tumbleden
