#pragma once
// The "Today at a glance" flyout of the tray icon.
namespace tumbleden {
namespace shell {
class App;
}

// Hides the flyout when it is shown.
void hide_flyout(shell::App& app);

}  // namespace tumbleden
