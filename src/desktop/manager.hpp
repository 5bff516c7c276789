#pragma once
// The manager window: built on demand, hidden, and shown by its own page once it has drawn.
namespace tumbleden {
namespace shell {
class App;
}

// Builds the window "manager"; failures are logged. Runs on a worker thread and waits there.
void open_manager(shell::App& app);

// Brings the manager up from any thread: unminimise, show and focus it, or build it when missing.
void show_manager_window(shell::App& app);

}  // namespace tumbleden
