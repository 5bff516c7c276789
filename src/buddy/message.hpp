/*
 * Defines the action message as a closed set of plain structs held in one variant. Each struct
 * describes itself through kTag, kKeys and fields(), and the generic reader and writer work from
 * these three without naming a kind. To add a kind, write its struct with keys and tied members in
 * matching order and list it in BuddyAction; a field of a new type also needs its own read_field
 * and field_json overloads. Reading checks a field's type and width, not whether an id names
 * something that exists.
 */
#pragma once
// The day companion's action message: one JSON object tagged by "type", 40 kinds. Pages send it to
// buddy_action, nudge buttons carry it in the written form, and the tray builds it in memory.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "core/json.hpp"
#include "core/result.hpp"

namespace tumbleden::buddy {

// Morning is the zero value and the default in the structs below. JSON carries the routine's name,
// not this number.
enum class Routine : std::uint8_t { Morning, Evening };
// Gives the same lower-case words that reading accepts, so a written routine reads back unchanged.
std::string_view routine_name(Routine routine);

// Each kind names its tag and its fields' keys; fields() ties the members in the same order.

struct AddReminder {
  // The value of "type" in the JSON. It must differ from the tags of the other kinds, as it alone
  // selects the struct.
  static constexpr std::string_view kTag = "addReminder";
  // Keys pair with members by position, not by name: "dueAt" fills due_at because both stand
  // second. The array needs one key for each tied member, since the reader and writer step through
  // it without a bounds check.
  static constexpr std::array<std::string_view, 2> kKeys = {"text", "dueAt"};
  std::string text;
  // The one 64-bit number among the messages; the other counts, ids and durations are 32 or 16
  // bits wide.
  std::uint64_t due_at = 0;
  // This overload hands out references that the reader assigns through, while the const one below
  // gives the writer read-only access. Both must tie the same members in the same order, or a
  // message would not read back as it was written.
  auto fields() { return std::tie(text, due_at); }
  auto fields() const { return std::tie(text, due_at); }
  // Defaulted, so a member added later is compared without further work.
  bool operator==(const AddReminder&) const = default;
};
// The "Done" button of a due reminder sends this with the reminder's id.
struct DoneReminder {
  static constexpr std::string_view kTag = "doneReminder";
  static constexpr std::array<std::string_view, 1> kKeys = {"id"};
  std::uint32_t id = 0;
  auto fields() { return std::tie(id); }
  auto fields() const { return std::tie(id); }
  bool operator==(const DoneReminder&) const = default;
};
// The delay travels as minutes and not as a new due time; the reminder nudge's "In 10 minutes"
// button sends 10.
struct SnoozeReminder {
  static constexpr std::string_view kTag = "snoozeReminder";
  static constexpr std::array<std::string_view, 2> kKeys = {"id", "minutes"};
  std::uint32_t id = 0;
  std::uint32_t minutes = 0;
  auto fields() { return std::tie(id, minutes); }
  auto fields() const { return std::tie(id, minutes); }
  bool operator==(const SnoozeReminder&) const = default;
};
// Holds the amount itself and not which container was used: the water nudge fills ml with the
// glass or bottle size from the settings.
struct DrinkAction {
  static constexpr std::string_view kTag = "drink";
  static constexpr std::array<std::string_view, 1> kKeys = {"ml"};
  std::uint32_t ml = 0;
  auto fields() { return std::tie(ml); }
  auto fields() const { return std::tie(ml); }
  bool operator==(const DrinkAction&) const = default;
};
// Points at the drink by id and not by amount, so two equal amounts stay distinct.
struct RemoveDrink {
  static constexpr std::string_view kTag = "removeDrink";
  static constexpr std::array<std::string_view, 1> kKeys = {"id"};
  std::uint32_t id = 0;
  auto fields() { return std::tie(id); }
  auto fields() const { return std::tie(id); }
  bool operator==(const RemoveDrink&) const = default;
};
// With no fields, std::tie() is an empty tuple, so reading needs just the tag and writing gives
// {"type":"waterLater"}. The other kinds without fields work the same way.
struct WaterLater {
  static constexpr std::string_view kTag = "waterLater";
  static constexpr std::array<std::string_view, 0> kKeys = {};
  auto fields() { return std::tie(); }
  auto fields() const { return std::tie(); }
  bool operator==(const WaterLater&) const = default;
};
// Three fields of three types, each read by the read_field overload for its member type. All three
// are required: a message without "done" is refused, not taken as false.
struct CheckStep {
  static constexpr std::string_view kTag = "checkStep";
  static constexpr std::array<std::string_view, 3> kKeys = {"routine", "step", "done"};
  Routine routine = Routine::Morning;
  std::uint32_t step = 0;
  bool done = false;
  auto fields() { return std::tie(routine, step, done); }
  auto fields() const { return std::tie(routine, step, done); }
  bool operator==(const CheckStep&) const = default;
};
// Carries the routine so that one kind serves both the morning and the evening nudge. Their
// primary button sends it whether or not the routine has steps.
struct RoutineDone {
  static constexpr std::string_view kTag = "routineDone";
  static constexpr std::array<std::string_view, 1> kKeys = {"routine"};
  Routine routine = Routine::Morning;
  auto fields() { return std::tie(routine); }
  auto fields() const { return std::tie(routine); }
  bool operator==(const RoutineDone&) const = default;
};
// Sent by the routine nudge's "Later" button; the length of the delay is not part of the message.
struct RoutineLater {
  static constexpr std::string_view kTag = "routineLater";
  static constexpr std::array<std::string_view, 1> kKeys = {"routine"};
  Routine routine = Routine::Morning;
  auto fields() { return std::tie(routine); }
  auto fields() const { return std::tie(routine); }
  bool operator==(const RoutineLater&) const = default;
};
struct FocusStart {
  static constexpr std::string_view kTag = "focusStart";
  static constexpr std::array<std::string_view, 0> kKeys = {};
  auto fields() { return std::tie(); }
  auto fields() const { return std::tie(); }
  bool operator==(const FocusStart&) const = default;
};
// Like FocusResume and FocusStop, this names no session, so the receiver has to apply it to
// whatever session it holds.
struct FocusPause {
  static constexpr std::string_view kTag = "focusPause";
  static constexpr std::array<std::string_view, 0> kKeys = {};
  auto fields() { return std::tie(); }
  auto fields() const { return std::tie(); }
  bool operator==(const FocusPause&) const = default;
};
struct FocusResume {
  static constexpr std::string_view kTag = "focusResume";
  static constexpr std::array<std::string_view, 0> kKeys = {};
  auto fields() { return std::tie(); }
  auto fields() const { return std::tie(); }
  bool operator==(const FocusResume&) const = default;
};
struct FocusStop {
  static constexpr std::string_view kTag = "focusStop";
  static constexpr std::array<std::string_view, 0> kKeys = {};
  auto fields() { return std::tie(); }
  auto fields() const { return std::tie(); }
  bool operator==(const FocusStop&) const = default;
};
// The break prompt's "5 more minutes" button sends 5 here.
struct FocusExtend {
  static constexpr std::string_view kTag = "focusExtend";
  static constexpr std::array<std::string_view, 1> kKeys = {"minutes"};
  std::uint32_t minutes = 0;
  auto fields() { return std::tie(minutes); }
  auto fields() const { return std::tie(minutes); }
  bool operator==(const FocusExtend&) const = default;
};
// Sent by "OK" when a break starts and by "Not now" when one is over, so the message does not tell
// which prompt was answered.
struct FocusDismiss {
  static constexpr std::string_view kTag = "focusDismiss";
  static constexpr std::array<std::string_view, 0> kKeys = {};
  auto fields() { return std::tie(); }
  auto fields() const { return std::tie(); }
  bool operator==(const FocusDismiss&) const = default;
};
// Both keys are required: label may be an empty string but cannot be left out, since a plain
// string is not an optional field.
struct TimerStart {
  static constexpr std::string_view kTag = "timerStart";
  static constexpr std::array<std::string_view, 2> kKeys = {"secs", "label"};
  std::uint32_t secs = 0;
  std::string label;
  auto fields() { return std::tie(secs, label); }
  auto fields() const { return std::tie(secs, label); }
  bool operator==(const TimerStart&) const = default;
};
// Timer kinds after TimerStart address their timer by id, as several can exist at once; the
// stopwatch kinds carry no id.
struct TimerPause {
  static constexpr std::string_view kTag = "timerPause";
  static constexpr std::array<std::string_view, 1> kKeys = {"id"};
  std::uint32_t id = 0;
  auto fields() { return std::tie(id); }
  auto fields() const { return std::tie(id); }
  bool operator==(const TimerPause&) const = default;
};
// Has the same shape as TimerPause, so in JSON the tag is all that separates the two.
struct TimerResume {
  static constexpr std::string_view kTag = "timerResume";
  static constexpr std::array<std::string_view, 1> kKeys = {"id"};
  std::uint32_t id = 0;
  auto fields() { return std::tie(id); }
  auto fields() const { return std::tie(id); }
  bool operator==(const TimerResume&) const = default;
};
// secs is unsigned, so the message can ask for more time but cannot express a cut. The
// finished-timer nudge sends 60 for "1 more minute".
struct TimerAdd {
  static constexpr std::string_view kTag = "timerAdd";
  static constexpr std::array<std::string_view, 2> kKeys = {"id", "secs"};
  std::uint32_t id = 0;
  std::uint32_t secs = 0;
  auto fields() { return std::tie(id, secs); }
  auto fields() const { return std::tie(id, secs); }
  bool operator==(const TimerAdd&) const = default;
};
// Sent by "Again" on a finished timer; the duration is not repeated in the message.
struct TimerRestart {
  static constexpr std::string_view kTag = "timerRestart";
  static constexpr std::array<std::string_view, 1> kKeys = {"id"};
  std::uint32_t id = 0;
  auto fields() { return std::tie(id); }
  auto fields() const { return std::tie(id); }
  bool operator==(const TimerRestart&) const = default;
};
// "OK" on a finished timer sends this, so acknowledging the nudge is a request to remove the
// timer.
struct TimerRemove {
  static constexpr std::string_view kTag = "timerRemove";
  static constexpr std::array<std::string_view, 1> kKeys = {"id"};
  std::uint32_t id = 0;
  auto fields() { return std::tie(id); }
  auto fields() const { return std::tie(id); }
  bool operator==(const TimerRemove&) const = default;
};
struct StopwatchStart {
  static constexpr std::string_view kTag = "stopwatchStart";
  static constexpr std::array<std::string_view, 0> kKeys = {};
  auto fields() { return std::tie(); }
  auto fields() const { return std::tie(); }
  bool operator==(const StopwatchStart&) const = default;
};
struct StopwatchPause {
  static constexpr std::string_view kTag = "stopwatchPause";
  static constexpr std::array<std::string_view, 0> kKeys = {};
  auto fields() { return std::tie(); }
  auto fields() const { return std::tie(); }
  bool operator==(const StopwatchPause&) const = default;
};
// No time is carried, so the moment of the lap has to come from the receiver.
struct StopwatchLap {
  static constexpr std::string_view kTag = "stopwatchLap";
  static constexpr std::array<std::string_view, 0> kKeys = {};
  auto fields() { return std::tie(); }
  auto fields() const { return std::tie(); }
  bool operator==(const StopwatchLap&) const = default;
};
struct StopwatchReset {
  static constexpr std::string_view kTag = "stopwatchReset";
  static constexpr std::array<std::string_view, 0> kKeys = {};
  auto fields() { return std::tie(); }
  auto fields() const { return std::tie(); }
  bool operator==(const StopwatchReset&) const = default;
};
// read_field adds no check on the text's length or on blank text; a limit belongs with the code
// that handles the action.
struct TodoAdd {
  static constexpr std::string_view kTag = "todoAdd";
  static constexpr std::array<std::string_view, 1> kKeys = {"text"};
  std::string text;
  auto fields() { return std::tie(text); }
  auto fields() const { return std::tie(text); }
  bool operator==(const TodoAdd&) const = default;
};
struct TodoEdit {
  static constexpr std::string_view kTag = "todoEdit";
  static constexpr std::array<std::string_view, 2> kKeys = {"id", "text"};
  std::uint32_t id = 0;
  std::string text;
  auto fields() { return std::tie(id, text); }
  auto fields() const { return std::tie(id, text); }
  bool operator==(const TodoEdit&) const = default;
};
// done states the wanted value and is not a toggle, so ticking and unticking share this kind.
struct TodoCheck {
  static constexpr std::string_view kTag = "todoCheck";
  static constexpr std::array<std::string_view, 2> kKeys = {"id", "done"};
  std::uint32_t id = 0;
  bool done = false;
  auto fields() { return std::tie(id, done); }
  auto fields() const { return std::tie(id, done); }
  bool operator==(const TodoCheck&) const = default;
};
struct TodoRemove {
  static constexpr std::string_view kTag = "todoRemove";
  static constexpr std::array<std::string_view, 1> kKeys = {"id"};
  std::uint32_t id = 0;
  auto fields() { return std::tie(id); }
  auto fields() const { return std::tie(id); }
  bool operator==(const TodoRemove&) const = default;
};
// Reading cannot compare index with the length of the list, which is not known here; the receiver
// has to deal with a position past the end.
struct TodoMove {
  static constexpr std::string_view kTag = "todoMove";
  static constexpr std::array<std::string_view, 2> kKeys = {"id", "index"};
  std::uint32_t id = 0;
  std::uint32_t index = 0;
  auto fields() { return std::tie(id, index); }
  auto fields() const { return std::tie(id, index); }
  bool operator==(const TodoMove&) const = default;
};
// A null id and a missing one both read as nullopt. Writing gives "id": null, so the message still
// compares equal after a round trip.
struct FocusLink {
  static constexpr std::string_view kTag = "focusLink";
  static constexpr std::array<std::string_view, 1> kKeys = {"id"};
  std::optional<std::uint32_t> id;
  auto fields() { return std::tie(id); }
  auto fields() const { return std::tie(id); }
  bool operator==(const FocusLink&) const = default;
};
// Unlike in FocusLink, the id must be a number here: null or a missing key refuses the message.
struct FocusOn {
  static constexpr std::string_view kTag = "focusOn";
  static constexpr std::array<std::string_view, 1> kKeys = {"id"};
  std::uint32_t id = 0;
  auto fields() { return std::tie(id); }
  auto fields() const { return std::tie(id); }
  bool operator==(const FocusOn&) const = default;
};
struct FocusDone {
  static constexpr std::string_view kTag = "focusDone";
  static constexpr std::array<std::string_view, 1> kKeys = {"id"};
  std::uint32_t id = 0;
  auto fields() { return std::tie(id); }
  auto fields() const { return std::tie(id); }
  bool operator==(const FocusDone&) const = default;
};
// day is required while id may be null or missing. day is read as plain text, with no check of its
// format in read_field.
struct ForgetTask {
  static constexpr std::string_view kTag = "forgetTask";
  static constexpr std::array<std::string_view, 2> kKeys = {"day", "id"};
  std::string day;
  std::optional<std::uint32_t> id;
  auto fields() { return std::tie(day, id); }
  auto fields() const { return std::tie(day, id); }
  bool operator==(const ForgetTask&) const = default;
};
// The nudge's button reads "Take 5 min", but the length is not in the message.
struct BreakTake {
  static constexpr std::string_view kTag = "breakTake";
  static constexpr std::array<std::string_view, 0> kKeys = {};
  auto fields() { return std::tie(); }
  auto fields() const { return std::tie(); }
  bool operator==(const BreakTake&) const = default;
};
struct BreakLater {
  static constexpr std::string_view kTag = "breakLater";
  static constexpr std::array<std::string_view, 0> kKeys = {};
  auto fields() { return std::tie(); }
  auto fields() const { return std::tie(); }
  bool operator==(const BreakLater&) const = default;
};
// count is the total to record and not an increment: at 3 of 8, the nudge's "+1" button sends 4
// and "All done" sends 8.
struct HabitSet {
  static constexpr std::string_view kTag = "habitSet";
  static constexpr std::array<std::string_view, 2> kKeys = {"id", "count"};
  std::uint32_t id = 0;
  // Only 16 bits wide, so a count of 65536 is refused on reading instead of wrapping to 0.
  std::uint16_t count = 0;
  auto fields() { return std::tie(id, count); }
  auto fields() const { return std::tie(id, count); }
  bool operator==(const HabitSet&) const = default;
};
// Names the habit but no time, so the length of the snooze is up to the receiver.
struct HabitLater {
  static constexpr std::string_view kTag = "habitLater";
  static constexpr std::array<std::string_view, 1> kKeys = {"id"};
  std::uint32_t id = 0;
  auto fields() { return std::tie(id); }
  auto fields() const { return std::tie(id); }
  bool operator==(const HabitLater&) const = default;
};
// Kept apart from HabitLater so the receiver can tell "Not today" from a short delay.
struct HabitSkip {
  static constexpr std::string_view kTag = "habitSkip";
  static constexpr std::array<std::string_view, 1> kKeys = {"id"};
  std::uint32_t id = 0;
  auto fields() { return std::tie(id); }
  auto fields() const { return std::tie(id); }
  bool operator==(const HabitSkip&) const = default;
};
// Last in BuddyAction, so its index is 39 and its tag is the final entry of the tag table.
struct Close {
  static constexpr std::string_view kTag = "close";
  static constexpr std::array<std::string_view, 0> kKeys = {};
  auto fields() { return std::tie(); }
  auto fields() const { return std::tie(); }
  bool operator==(const Close&) const = default;
};

using BuddyAction =
    std::variant<AddReminder, DoneReminder, SnoozeReminder, DrinkAction, RemoveDrink, WaterLater, CheckStep, RoutineDone,
                 RoutineLater, FocusStart, FocusPause, FocusResume, FocusStop, FocusExtend, FocusDismiss, TimerStart,
                 TimerPause, TimerResume, TimerAdd, TimerRestart, TimerRemove, StopwatchStart, StopwatchPause,
                 StopwatchLap, StopwatchReset, TodoAdd, TodoEdit, TodoCheck, TodoRemove, TodoMove, FocusLink, FocusOn,
                 FocusDone, ForgetTask, BreakTake, BreakLater, HabitSet, HabitLater, HabitSkip, Close>;

// Reads the message whole or refuses it in the reader's words: "type" anywhere in the object, the
// variant's keys exactly, numbers as whole numbers within their kind, unknown keys skipped.
Result<BuddyAction> read_buddy_action(const json::Json& value);
// {"type", then the fields in order}; an absent optional id is written as null.
json::Json write_buddy_action(const BuddyAction& action);
// The view points at static text, so it stays valid after the action is gone.
std::string_view buddy_action_tag(const BuddyAction& action);

}  // namespace tumbleden::buddy
