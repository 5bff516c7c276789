#include "commands/update.hpp"

#include "app/setup.hpp"
#include "base/guarded.hpp"
#include "app/state.hpp"
#include "base/version.hpp"
#include "updates/update.hpp"

namespace tumbleden::commands {

void update_news_seen(const CommandContext& ctx) {
  std::shared_ptr<Updates> updates = ctx.app.try_state<Updates>();
  if (!updates) return;
  *updates->news.lock() = std::nullopt;
  // Written while the book is held, so two calls cannot write their books out of order.
  auto book = updates->book.lock();
  if (book->seen() == kVersion) return;
  book->set_seen(std::string(kVersion));
  write_update_file(ctx.state.paths.update, *book);
}

void update_check(const CommandContext& ctx) { start_update_check(ctx.app); }

void update_install(const CommandContext& ctx, Later later) {
  shell::App& app = ctx.app;
  app.spawn_blocking([&app, later = std::move(later)]() mutable {
    if (std::optional<std::string> failed = install_update_now(app)) return later.fail(*failed);
    // Installed: the process becomes the new version, so the call is never answered (a dropped
    // answer would read as a failure).
    static Guarded<std::vector<Later>>* const unanswered = new Guarded<std::vector<Later>>();
    unanswered->lock()->push_back(std::move(later));
  });
}

}  // namespace tumbleden::commands
