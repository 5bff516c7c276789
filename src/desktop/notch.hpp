#pragma once
// The notch island: pets living in the top bar.
#include "core/json.hpp"

namespace tumbleden {
namespace shell {
class App;
}

namespace desktop {

// The body of the thread "notch"; never returns.
[[noreturn]] void run_notch_loop(shell::App& app);

// Takes the island down when it is up.
void take_notch_down(shell::App& app);

// A message to the notch page, one JSON object tagged by "type"; nothing is sent while the page
// has no channel.
void send_to_notch(shell::App& app, const json::Json& message);

}  // namespace desktop
}  // namespace tumbleden
