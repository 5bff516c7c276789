#pragma once
// The capture box's desktop work on GTK and X11.
#include <memory>

#include "desktop/capture.hpp"

namespace tumbleden {

std::shared_ptr<CaptureDesk> linux_capture_desk();

}  // namespace tumbleden
