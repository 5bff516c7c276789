#pragma once
// The pets' window layer on GTK and X11.
#include <memory>

#include "pets/layer.hpp"

namespace tumbleden::pets {

std::shared_ptr<WindowLayer> linux_window_layer();

}  // namespace tumbleden::pets
