#pragma once
// The day companion's state, kept in buddy.json.
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/kept_record.hpp"

namespace tumbleden::shell {
class App;
}

namespace tumbleden::buddy {

struct BuddyBook : KeptRecord {};

// A member of a book record in either form the file allows: an object, or an array by position.
const json::Json* record_member(const json::Json& record, std::string_view key, std::size_t index);
// A true boolean member; anything else is false.
bool record_flag(const json::Json& record, std::string_view key, std::size_t index);

// Wakes the thread "buddy" and tells it where to deliver the waiting nudges.
struct BuddyWake {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<std::string> target;  // a pet window's label, or "notch"; a new one replaces the old
  bool woken = false;
  bool show_waiting = false;  // present the waiting nudges again, even those shown before
};

// Sets the delivery target and the woken flag, then wakes every waiter.
void wake_buddy_for(BuddyWake& wake, std::string target);

Result<BuddyBook> parse_buddy_file(std::string_view bytes);
void save_buddy_file(const std::filesystem::path& path, const BuddyBook& book);

// The body of the thread "buddy"; never returns.
[[noreturn]] void run_buddy_loop(shell::App& app);

}  // namespace tumbleden::buddy
