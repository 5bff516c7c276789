#include "commands/update.hpp"

#include "app/setup.hpp"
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

}  // namespace tumbleden::commands
