#pragma once
// The application core's own commands: the manager page's start-up and its ways out to the desktop.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pages/command.hpp"
#include "model/instance.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace tumbleden::commands {

// The manager's whole starting picture in one answer; takes the pending tab.
json::Json get_snapshot(const CommandContext& ctx);

// Shows and focuses the manager once its page has drawn; never builds it.
void manager_ready(const CommandContext& ctx);

// The reports of background imports since the last call, oldest first.
json::Json take_imports(const CommandContext& ctx);

// Clears the user notices; the page clears its own list, so nothing is sent.
void dismiss_notices(const CommandContext& ctx);

// Opens a web or mail address with the desktop's default handler.
Result<void> open_link(const CommandContext& ctx, std::string url);

// Opens one of the program's fixed links or folders, named by key.
Result<void> open_external(const CommandContext& ctx, std::string target);

// Sets the lane a pet walks on, for its saved setting and every window of it that is out.
void set_pet_lane(const CommandContext& ctx, std::string key, Lane lane);

// rescan: the library scanned again under its lock; the scan's problems are logged after the lock
// is released and "library-changed" is sent only when the list changed. Answers the pet count.
json::Json rescan(const CommandContext& ctx);

// show_hidden_zarvo: every zarvo pet of the Trash restored, the hidden list emptied, the settings
// saved and broadcast, the library rescanned; then "library-changed" and "trash-changed".
void show_hidden_zarvo(const CommandContext& ctx);

// Takes pets off the desktop and into the Trash; the first error's text. Settings are saved and
// "library-changed" and "trash-changed" sent whatever came of it.
Result<void> remove_pet(const CommandContext& ctx, std::string key);
Result<void> remove_many(const CommandContext& ctx, std::vector<std::string> keys);
// Purges what is due, then the rows newest first; never fails and sends nothing.
json::Json trash_list(const CommandContext& ctx);
// Each sends its events whatever came of it.
Result<void> trash_restore(const CommandContext& ctx, std::string id);
Result<void> trash_delete(const CommandContext& ctx, std::string id);
Result<void> trash_empty(const CommandContext& ctx);

// reveal_pet {key}: the pet's folder shown selected in the file manager; answers when the desktop
// has, with null or the reason it could not.
void reveal_pet(const CommandContext& ctx, Later later, std::string key);

// Whether open_link hands the address on: http, https or mailto in any letter case, and no white
// space or control character anywhere.
bool is_openable_link(std::string_view url);

// The address behind a key of open_external's fixed links; none for another key.
std::optional<std::string_view> external_link(std::string_view key);

// update_settings {settings}: the page's whole record, brought into range, becomes the settings;
// what other commands own (pet sizes, lanes and facings, collections, hidden zarvo pets) is kept.
// Applies, saves and broadcasts; fails with the reason the argument was refused.
Result<void> update_settings(const CommandContext& ctx, json::Json settings);

}  // namespace tumbleden::commands
