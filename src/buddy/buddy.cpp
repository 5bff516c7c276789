#include "buddy/buddy.hpp"

#include "core/persist.hpp"
#include "core/threads.hpp"

namespace tumbleden::buddy {

const json::Json* record_member(const json::Json& record, std::string_view key, std::size_t index) {
  if (record.is_object()) {
    auto it = record.find(std::string(key));
    return it == record.end() ? nullptr : &*it;
  }
  if (record.is_array() && index < record.size()) return &record[index];
  return nullptr;
}

bool record_flag(const json::Json& record, std::string_view key, std::size_t index) {
  const json::Json* v = record_member(record, key, index);
  return v && v->is_boolean() && v->get<bool>();
}

Result<BuddyBook> parse_buddy_file(std::string_view bytes) { return parse_kept_record<BuddyBook>(bytes, "BuddyBook"); }

void save_buddy_file(const std::filesystem::path& path, const BuddyBook& book) {
  persist::save_state_file(path, book.fields, persist::reads_back_with(parse_buddy_file));
}

void wake_buddy_for(BuddyWake& wake, std::string target) {
  {
    std::lock_guard lock(wake.mu);
    wake.target = std::move(target);
    wake.woken = true;
  }
  wake.cv.notify_all();
}

// Reminders, water and the focus timer are not kept yet, so there is nothing to deliver.
void run_buddy_loop(shell::App&) { park_forever(); }

}  // namespace tumbleden::buddy
