#pragma once
// The thread "buddy": the day companion's rounds, wired to the live application's surfaces.
namespace tumbleden {
namespace shell {
class App;
}

// Starts the thread once the application state exists; it runs until the process ends.
void start_buddy_thread(shell::App& app);

}  // namespace tumbleden
