#pragma once
// The pet menu on GTK: the menu itself and its cover window.
#include <memory>

#include "pets/pet_menu.hpp"

namespace tumbleden::pets {

std::shared_ptr<PetMenuDesk> linux_pet_menu();

}  // namespace tumbleden::pets
