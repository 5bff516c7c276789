#pragma once
// The notch island: pets living in the top bar.
namespace tumbleden {
namespace shell {
class App;
}

namespace desktop {

// The body of the thread "notch"; never returns.
[[noreturn]] void run_notch_loop(shell::App& app);

// Takes the island down when it is up.
void take_notch_down(shell::App& app);

}  // namespace desktop
}  // namespace tumbleden
