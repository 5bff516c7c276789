#pragma once
// A pet's right-click menu: built from the pet's live record, popped up over its window, and the
// actions its entries name ("pet:<id>:<action>").
#include <string>
#include <string_view>

#include "core/instances.hpp"
#include "core/result.hpp"
#include "shell/menu.hpp"

namespace tumbleden {
namespace shell {
class App;
}
struct CommandContext;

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

// The action after "pet:<id>:". Acts only on a pet that is out; anything else is ignored.
void run_pet_menu_action(shell::App& app, std::string_view id, std::string_view action);

// The pet page's right-click: the calling pet's menu at the pointer. Fails "pet not found: {}"
// when the calling window has no pet.
Result<void> pet_context_menu(const CommandContext& ctx);

}  // namespace pets
}  // namespace tumbleden
