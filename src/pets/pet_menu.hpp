#pragma once
// A pet's right-click menu: built from the pet's live record, popped up over its window, and the
// actions its entries name ("pet:<id>:<action>").
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/instance.hpp"
#include "base/result.hpp"
#include "library/library.hpp"
#include "pets/pets.hpp"
#include "shell/menu.hpp"

namespace tumbleden {
namespace shell {
class App;
}
struct CommandContext;
struct AppState;

namespace pets {

// What the menu shows of one pet.
struct PetMenuFacts {
  std::string id;  // the instance id: the window label without its "pet-"
  double scale = 1.0;
  bool stay = false;
  Lane lane = Lane::Bottom;
  bool care = false;       // the care setting
  bool animation = false;  // the pet's sheet has the animation layout
  bool notch_den = false;  // the notch island offers a den
};

shell::MenuModel build_pet_menu(const PetMenuFacts& pet);

// The action after "pet:<id>:". Acts only on a pet that is out (a size is still told to the pages);
// anything else is ignored. Main thread.
void run_pet_menu_action(shell::App& app, std::string_view id, std::string_view action);

// The pet page's right-click: the calling pet's menu at the pointer. Fails "pet not found: {}"
// when the calling window has no pet.
Result<void> pet_context_menu(const CommandContext& ctx);
// The same for the window of that label; under Wayland with the cover over the displays.
Result<void> open_pet_menu(shell::App& app, AppState& state, const std::string& label, bool wayland);

// What the menu needs of the desktop, registered in the app's state by the desktop layer: the menu
// popped up at the pointer (GTK shows it and returns), and a see-through window over every display
// that takes the clicks outside the menu while it shows, without which a Wayland compositor does not
// close an XWayland menu on a click elsewhere. The cover's two calls run on the main thread.
struct PetMenuDesk {
  std::function<Result<void>(const shell::MenuModel&, shell::MenuHandler, shell::Window*)> popup;
  std::function<void(int x, int y, int w, int h)> show_cover;
  std::function<void()> hide_cover;
};

// The rectangle the cover takes: the union of the displays, outward to whole numbers within the
// 32-bit range (a number that is not one counts as 0); none without displays.
struct CoverRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const CoverRect&) const = default;
};
std::optional<CoverRect> cover_rect(const std::vector<DisplayInfo>& displays);


}  // namespace pets
}  // namespace tumbleden
