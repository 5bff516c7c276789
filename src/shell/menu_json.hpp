#pragma once
// Menus that pages build: the JSON form a page sends with "plugin:menu|popup".
//
//   {"items": [ {"id": "a", "text": "Open", "enabled": true, "accelerator": "Control+O",
//                "icon": {"width": 16, "height": 16, "rgba": "<Base64>"}},
//               {"kind": "check", "id": "b", "text": "Pinned", "checked": true},
//               {"kind": "separator"},
//               {"kind": "submenu", "text": "More", "items": [...]} ]}
#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/menu.hpp"

namespace tumbleden::shell {

Result<MenuModel> menu_model_from_json(const json::Json& value);

// The same form back: keys left out where they hold their defaults (an action's kind, enabled true,
// checked false, no accelerator), so a dump shows what differs. Reads back as the same model.
json::Json menu_model_to_json(const MenuModel& model);

}  // namespace tumbleden::shell
