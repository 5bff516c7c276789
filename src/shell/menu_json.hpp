#pragma once
// Menus that pages build: the JSON form a page sends with "plugin:menu|popup".
//
//   {"items": [ {"id": "a", "text": "Open", "enabled": true, "accelerator": "Control+O",
//                "icon": {"width": 16, "height": 16, "rgba": "<Base64>"}},
//               {"kind": "check", "id": "b", "text": "Pinned", "checked": true},
//               {"kind": "separator"},
//               {"kind": "submenu", "text": "More", "items": [...]} ]}
#include "core/json.hpp"
#include "core/result.hpp"
#include "shell/menu.hpp"

namespace tumbleden::shell {

Result<MenuModel> menu_model_from_json(const json::Json& value);

}  // namespace tumbleden::shell
