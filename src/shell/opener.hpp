#pragma once
// Opens web and mail addresses with the desktop's default handler and folders with its file manager.
// The address or folder goes to the handler as one argument, never through a shell.
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace tumbleden::shell {

// http, https and mailto addresses only. When no handler is known (or inside Flatpak) the desktop
// portal is asked instead; its answer comes later and a refusal is logged. Fails with a text for
// another scheme, an unusable address, or when neither way can be tried.
Result<void> open_url(std::string_view url);

// An existing folder, given by its absolute path.
Result<void> open_folder(const std::filesystem::path& folder);

// Asks the file manager (org.freedesktop.FileManager1 ShowItems) to show the items selected in their
// folders, else the desktop portal (OpenURI OpenDirectory, given the first item as a descriptor).
// Main thread only; never waits: `done` runs on the main loop with the outcome, each bus call
// bounded by a timeout.
void reveal_items(const std::vector<std::filesystem::path>& items, std::function<void(Result<void>)> done);

}  // namespace tumbleden::shell
