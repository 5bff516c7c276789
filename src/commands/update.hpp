#pragma once
// The updater's commands from the manager page.
#include "pages/command.hpp"

namespace tumbleden::commands {

// The user has read the news: it is not shown again in this run, and the running version becomes
// the one seen, so no later launch shows it either. Writes update.json only when that changes it.
void update_news_seen(const CommandContext& ctx);
// "Check for Updates": starts a check when none runs and nothing is staged; the state events tell
// the rest.
void update_check(const CommandContext& ctx);
// "Restart to Update": on the blocking pool; answers only a failure, with its sentence.
void update_install(const CommandContext& ctx, Later later);

}  // namespace tumbleden::commands
