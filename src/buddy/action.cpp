#include "buddy/action.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include "app/dispatch.hpp"
#include "app/events.hpp"
#include "app/state.hpp"
#include "desktop/glance.hpp"
#include "desktop/tray.hpp"
#include "base/text.hpp"
#include "settings/settings.hpp"
#include "shell/app.hpp"
#include "base/log.hpp"

namespace tumbleden::buddy {
namespace {

using json::Json;

constexpr std::size_t kTextLimit = 120;
constexpr std::size_t kLabelLimit = 40;
constexpr std::size_t kMaxReminders = 50;
constexpr std::size_t kMaxTodos = 50;
constexpr std::size_t kMaxTimers = 10;
constexpr std::size_t kMaxDrinks = 200;
constexpr std::size_t kMaxHistory = 400;

// The canonical order of the book's members; unknown members follow them as read.
constexpr std::array<std::string_view, 21> kMembers = {
    "day",       "drinks",        "nextDrink", "waterBase", "waterSnooze", "reminders",   "nextId",
    "todos",     "nextTodo",      "morning",   "evening",   "focus",       "timers",      "nextTimer",
    "stopwatch", "remindersDone", "tasksDone", "finished",  "breaks",      "habitSnooze", "history"};

std::uint64_t number_or(const Json& record, std::string_view key, std::size_t index = 0, std::uint64_t fallback = 0) {
  const Json* v = record_member(record, key, record.is_array() ? index : 0);
  return v && v->is_number_unsigned() ? v->get<std::uint64_t>() : fallback;
}

std::string word(const Json& record, std::string_view key) {
  const Json* v = record.is_object() ? record_member(record, key, 0) : nullptr;
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// A list member of the book, created empty when missing; none when the file holds something else.
Json* list_member(Json& book, std::string_view key) {
  Json& v = book[std::string(key)];
  if (v.is_null()) v = Json::array();
  return v.is_array() ? &v : nullptr;
}

// The counter plus one, skipping 0; the counter becomes the new id.
std::uint32_t next_id(Json& book, std::string_view counter) {
  auto last = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(number_or(book, counter), std::numeric_limits<std::uint32_t>::max()));
  std::uint32_t id = last + 1;
  if (id == 0) id = 1;
  book[std::string(counter)] = id;
  return id;
}

void put_in_order(Json& book) {
  Json ordered = Json::object();
  for (std::string_view key : kMembers) {
    auto it = book.find(std::string(key));
    if (it != book.end()) ordered[std::string(key)] = std::move(*it);
  }
  for (auto it = book.begin(); it != book.end(); ++it)
    if (!ordered.contains(it.key())) ordered[it.key()] = std::move(it.value());
  book = std::move(ordered);
}

const std::string kNotYet = "This version of Tumbleden can't do that yet.";
const std::string kUnreadable = "Today's list couldn't be read, so nothing was added.";

}  // namespace

Result<BuddyAction> read_arg(const Json& value, ArgTag<BuddyAction>) { return read_buddy_action(value); }

void roll_buddy_day(BuddyBook& book, const Settings& settings, const ClockSnapshot& clock) {
  Json& b = book.fields;
  const std::string day = word(b, "day");
  if (!day.empty() && !(clock.day > day)) return;
  const std::uint64_t now = clock.now_secs;
  if (!day.empty()) {
    Json* history = list_member(b, "history");
    if (history) {
      std::uint64_t ml = 0;
      if (b.contains("drinks") && b["drinks"].is_array()) {
        for (const Json& d : b["drinks"]) {
          if (d.is_object())
            ml += number_or(d, "ml");
          else if (d.is_array() && d.size() == 3 && d[2].is_number_unsigned())
            ml += d[2].get<std::uint64_t>();
        }
      }
      Json focus = b.contains("focus") && b["focus"].is_object() ? b["focus"] : Json::object();
      std::uint64_t secs = number_or(focus, "focusedSecs");
      const Json* state = record_member(focus, "state", 0);
      if (state && word(*state, "state") == "running" && word(*state, "phase") == "focus") {
        const std::uint64_t end = std::min(number_or(*state, "endsAt"), now);
        const std::uint64_t from = number_or(focus, "countedTo");
        if (end > from) secs += end - from;
      }
      auto routine = [&](std::string_view key, bool enabled) -> Json {
        const Json r = b.contains(std::string(key)) ? b[std::string(key)] : Json::object();
        if (record_flag(r, "finished", 1)) return true;
        return enabled ? Json(false) : Json(nullptr);
      };
      Json record = Json::object();
      record["day"] = day;
      record["focusRounds"] = number_or(focus, "rounds");
      record["focusMinutes"] = secs / 60;
      record["waterMl"] = static_cast<std::uint32_t>(std::min<std::uint64_t>(ml, 0xffffffffu));
      record["waterGoalMl"] = settings.water.goal_ml;
      record["morning"] = routine("morning", settings.morning.enabled);
      record["evening"] = routine("evening", settings.evening.enabled);
      record["remindersDone"] = number_or(b, "remindersDone");
      record["tasksDone"] = number_or(b, "tasksDone");
      record["tasks"] = b.contains("finished") && b["finished"].is_array() ? b["finished"] : Json::array();
      history->push_back(std::move(record));
      if (history->size() > kMaxHistory) history->erase(history->begin(), history->end() - kMaxHistory);
    }
  }
  b["day"] = clock.day;
  b["drinks"] = Json::array();
  b["nextDrink"] = 0;
  b["waterBase"] = 0;
  b["waterSnooze"] = 0;
  if (b.contains("todos") && b["todos"].is_array()) {
    Json open = Json::array();
    for (Json& t : b["todos"])
      if (!record_flag(t, "done", 2)) open.push_back(std::move(t));
    b["todos"] = std::move(open);
  }
  const Json routine = {{"done", Json::array()}, {"finished", false}, {"greeted", false}, {"snoozeUntil", 0}};
  b["morning"] = routine;
  b["evening"] = routine;
  if (b.contains("focus") && b["focus"].is_object()) {
    Json& f = b["focus"];
    f["focusedSecs"] = 0;
    f["rounds"] = 0;
    f["countedTo"] = std::max(number_or(f, "countedTo"), now);
  }
  b["remindersDone"] = 0;
  b["tasksDone"] = 0;
  b["finished"] = Json::array();
  b["habitSnooze"] = Json::object();
  put_in_order(b);
}

Result<void> apply_buddy_action(BuddyBook& book, const BuddyAction& action, const ClockSnapshot& clock) {
  Json& b = book.fields;
  return std::visit(
      [&](const auto& a) -> Result<void> {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, AddReminder>) {
          std::string text = clean_name(a.text, kTextLimit);
          if (text.empty()) return make_error("Write what to remind you of.");
          Json* list = list_member(b, "reminders");
          if (!list) return make_error(kUnreadable);
          if (list->size() >= kMaxReminders) return make_error("That's a lot of reminders. Clear a few first.");
          Json reminder = {{"id", next_id(b, "nextId")}, {"text", text}, {"dueAt", a.due_at}};
          list = list_member(b, "reminders");  // a new counter member moves the others
          list->push_back(std::move(reminder));
          std::stable_sort(list->begin(), list->end(), [](const Json& x, const Json& y) {
            auto key = [](const Json& r) { return std::pair{number_or(r, "dueAt", 2), number_or(r, "id", 0)}; };
            return key(x) < key(y);
          });
        } else if constexpr (std::is_same_v<A, Drink>) {
          if (a.ml == 0) return make_error("Enter how much you drank.");
          if (a.ml > 5000) return make_error("That's more than 5 liters at once. Log it in parts.");
          Json* list = list_member(b, "drinks");
          if (!list) return make_error(kUnreadable);
          if (list->size() >= kMaxDrinks) return make_error("That's a lot of drinks for one day.");
          const std::uint32_t id = next_id(b, "nextDrink");
          list_member(b, "drinks")->push_back(Json{{"id", id}, {"at", clock.now_secs}, {"ml", a.ml}});
          b["waterBase"] = clock.now_secs;
          b["waterSnooze"] = 0;
        } else if constexpr (std::is_same_v<A, TimerStart>) {
          if (a.secs < 1 || a.secs > 86400) return make_error("A timer can run from a second to 24 hours.");
          Json* list = list_member(b, "timers");
          if (!list) return make_error(kUnreadable);
          if (list->size() >= kMaxTimers) return make_error("That's a lot of timers. Clear a few first.");
          const std::uint32_t id = next_id(b, "nextTimer");
          list_member(b, "timers")
              ->push_back(Json{{"id", id},
                               {"label", clean_name(a.label, kLabelLimit)},
                               {"secs", a.secs},
                               {"endsAt", clock.now_secs + a.secs},
                               {"left", a.secs},
                               {"done", false}});
        } else if constexpr (std::is_same_v<A, TodoAdd>) {
          std::string text = clean_name(a.text, kTextLimit);
          if (text.empty()) return make_error("Write what to do.");
          Json* list = list_member(b, "todos");
          if (!list) return make_error(kUnreadable);
          if (list->size() >= kMaxTodos) return make_error("That's a lot of tasks. Finish a few first.");
          Json todo = {{"id", next_id(b, "nextTodo")},
                       {"text", text},
                       {"done", false},
                       {"focusSecs", 0},
                       {"focusRounds", 0},
                       {"doneAt", 0}};
          list = list_member(b, "todos");
          auto first_done =
              std::find_if(list->begin(), list->end(), [](const Json& t) { return record_flag(t, "done", 2); });
          list->insert(first_done, std::move(todo));
        } else {
          return make_error(kNotYet);
        }
        put_in_order(b);
        return {};
      },
      action);
}

Result<json::Json> run_buddy_action(shell::App& app, const BuddyAction& action) {
  auto state = app.try_state<AppState>();
  if (!state) return make_error("Tumbleden is still starting.");
  const Settings settings = *state->settings.lock();
  const ClockSnapshot clock = read_buddy_clock();
  {
    auto book = state->buddy.lock();
    roll_buddy_day(*book, settings, clock);
    // A failed action leaves the book as it was after the day change; nothing is saved.
    BuddyBook changed = *book;
    Result<void> done = apply_buddy_action(changed, action, clock);
    if (!done) return make_error(done.error());
    *book = std::move(changed);
    save_buddy_file(state->paths.buddy, *book);
  }
  const Json view = desktop::write_buddy_glance(desktop::build_today_view(app));
  emit_json(app, "manager", "buddy-changed", view);
  rebuild_tray_menu(app);
  return view;
}

Result<json::Json> buddy_action(const CommandContext& ctx, BuddyAction action) {
  return run_buddy_action(ctx.app, action);
}

}  // namespace tumbleden::buddy
