// The buddy action message as pages send it: any JSON either reads as one of the 40 kinds, whose
// written form reads back equal and names the same tag, or is refused. An array is a sequence of
// actions, run in order on a book that holds a little of everything while the clock steps on (and
// back): a refusal changes nothing, and after every action the book writes and reads back equal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "buddy/action.hpp"
#include "base/log.hpp"
#include "settings/settings.hpp"

using namespace tumbleden;
using json::Json;

namespace {

buddy::BuddyBook fixture_book() {
  buddy::BuddyBook b;
  b.day = "2026-03-10";
  b.reminders = {{1, "call", 900}, {2, "later", 5000}};
  b.next_id = 2;
  b.todos = {{1, "open", false, 30, 1, 0}, {2, "done", true, 60, 0, 800}};
  b.next_todo = 4294967295u;
  b.finished = {b.todos[1]};
  b.tasks_done = 2;
  b.timers = {{1, "tea", 60, 1030, 60, false}, {2, "", 90, std::nullopt, 20, false}, {3, "", 5, 990, 0, true}};
  b.next_timer = 3;
  b.focus.state = buddy::FocusRunning{buddy::FocusPhase::Break, 1200};
  b.focus.prompt = buddy::PromptAt{buddy::BreakStarted{false}, 950};
  b.focus.rounds = 1;
  b.focus.todo = 1;
  b.stopwatch = {1500, 999000, {700}};
  b.history = {{"2026-03-09", 4, 100, 2000, 2000, true, std::nullopt, 1, 2, {{9, "old", true, 0, 0, 5}}}};
  return b;
}

bool reads_back(const buddy::BuddyBook& book) {
  Result<std::string> text = buddy::serialize_buddy_book(book);
  if (!text) return false;
  Result<buddy::BuddyBook> back = buddy::parse_buddy_file(*text);
  return back && *back == book;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log::configure({.to_stdout = false, .file = std::nullopt});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Result<Json> value = json::parse_strict(bytes);
  if (!value) return 0;
  std::vector<Json> messages;
  if (value->is_array())
    messages.assign(value->begin(), value->end());
  else
    messages.push_back(*value);
  if (messages.size() > 64) return 0;
  Settings settings;
  settings.morning.steps = {"Water", "Stretch"};
  buddy::BuddyBook book = fixture_book();
  std::uint64_t now = 1000;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const Json& message = messages[i];
    Result<buddy::BuddyAction> action = buddy::read_buddy_action(message);
    if (!action) {
      if (action.error().empty()) __builtin_trap();
      continue;
    }
    if (!message.is_object() || !message.contains("type")) __builtin_trap();
    const Json written = buddy::write_buddy_action(*action);
    if (written["type"] != message["type"]) __builtin_trap();
    Result<buddy::BuddyAction> again = buddy::read_buddy_action(written);
    if (!again || !(*again == *action)) __builtin_trap();
    // Most steps move the clock on a little; every fifth sets it back.
    now = i % 5 == 4 ? now - 300 : now + 37 * (i + 1);
    const buddy::ClockSnapshot clock{"2026-03-10", now, now * 1000, 600};
    const buddy::BuddyBook before = book;
    Result<std::vector<buddy::PetCue>> done = buddy::apply_buddy_action(book, *action, settings, clock);
    if (!done && !(book == before)) __builtin_trap();  // a refusal changes nothing
    if (!reads_back(book)) __builtin_trap();
  }
  return 0;
}
