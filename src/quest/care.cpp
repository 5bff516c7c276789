/*
 * Ages each pet's needs over time, applies feeding, play and sleep, and turns mood into idle
 * earnings for the quest game. A thread wakes every 15 seconds, measures how long really passed,
 * pays the idle step, then ages the needs, tells the windows and saves when due. User actions take
 * the same route: change the book under the care lock, emit the change, save. All of this shares
 * the book in AppState and one save mark holding a dirty flag and a generation counter. Where the
 * care lock and the mark's lock nest, care is taken first; keep that order to avoid deadlock.
 */
#include "quest/care.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <set>
#include <thread>
#include <tuple>

#include <fmt/format.h>

#include "pages/events.hpp"
#include "app/state.hpp"
#include "base/clock.hpp"
#include "base/members.hpp"
#include "base/persist.hpp"
#include "desktop/card.hpp"
#include "pets/pet.hpp"
#include "quest/app.hpp"
#include "quest/bounty.hpp"
#include "quest/dice.hpp"
#include "quest/game.hpp"
#include "quest/hero_class.hpp"
#include "quest/mine.hpp"
#include "quest/record_io.hpp"
#include "shell/app.hpp"

namespace tumbleden {
namespace {

using json::Json;
using namespace std::chrono_literals;

// ---- care.json ------------------------------------------------------------------------------------

template <class T>
struct Record;

// This table drives both reading and writing, so a key renamed here changes the file format. The
// flag true makes read_record refuse an object lacking that key, so a file with the old name would
// fail as a whole.
template <>
struct Record<Needs> {
  using T = Needs;
  static constexpr auto members =
      std::make_tuple(members::member("food", &T::food, true), members::member("energy", &T::energy, true),
                      members::member("fun", &T::fun, true), members::member("bond", &T::bond, true),
                      members::member("asleep", &T::asleep, true));
};

template <>
struct Record<CareBook> {
  using T = CareBook;
  static constexpr auto members =
      std::make_tuple(members::member("pets", &T::pets), members::member("savedAt", &T::saved_at));
};

// A reader's failure, with the keys that lead to the value, innermost last.
struct Fail {
  std::string message;
  std::vector<std::string> path;
};
using Err = std::optional<Fail>;

Err fail(std::string message) { return Fail{std::move(message), {}}; }

// Inserts at the front because outer callers run later than inner ones. A success passes through
// unchanged, so callers can wrap any read without testing it first.
Err under(Err e, std::string_view key) {
  if (e) e->path.insert(e->path.begin(), std::string(key));
  return e;
}

// Turns a Result into the reader's style of error, where an empty optional means success. On
// failure out keeps its old value.
template <class R, class T>
Err store(Result<R> r, T& out) {
  if (!r) return fail(r.error());
  out = std::move(r).value();
  return std::nullopt;
}

// Declared ahead because reading Needs and reading a record call each other.
template <class T>
Err read_record(const Json& v, T& out, std::string_view name);

// These overloads must stay above the definition of read_record. Its call depends on a template
// type, and for plain types such as double, argument lookup does not search this namespace, so
// only overloads already declared there are found.
Err read_value(const Json& v, double& out) { return store(json::read_f64(v), out); }
Err read_value(const Json& v, bool& out) { return store(json::read_bool(v), out); }
Err read_value(const Json& v, std::uint64_t& out) { return store(json::read_u64(v), out); }
Err read_value(const Json& v, Needs& out) { return read_record(v, out, "struct Needs"); }

Err read_value(const Json& v, std::map<std::string, Needs, std::less<>>& out) {
  if (!v.is_object()) return fail(fmt::format("invalid type: {}, expected a map", json::describe(v)));
  // Filled on the side and moved out at the end, so one bad pet fails the read without leaving
  // half a map in out.
  std::map<std::string, Needs, std::less<>> pets;
  for (auto it = v.begin(); it != v.end(); ++it) {
    Needs n;
    if (Err e = read_value(it.value(), n)) return under(std::move(e), it.key());
    // The end hint makes each insert cheap when keys arrive sorted; in another order it only costs
    // time, and the map is still right.
    pets.emplace_hint(pets.end(), it.key(), n);
  }
  out = std::move(pets);
  return std::nullopt;
}

// An object's members by the record's table: unknown keys skipped, required ones checked. The strict
// parse has already refused a key given twice.
template <class T>
Err read_record(const Json& v, T& out, std::string_view name) {
  if (!v.is_object()) return fail(fmt::format("invalid type: {}, expected {}", json::describe(v), name));
  constexpr std::size_t n = members::count<decltype(Record<T>::members)>;
  std::array<bool, n> seen{};
  T record{};
  Err e;
  // Each key in the object is matched against the table. The first error ends the outer loop, and
  // the test of e in the lambda keeps it from being overwritten by a later member.
  for (auto it = v.begin(); it != v.end() && !e; ++it)
    members::for_each(Record<T>::members, [&](const auto& m, std::size_t i) {
      if (e || m.key != it.key()) return;
      seen[i] = true;
      e = under(read_value(it.value(), record.*(m.field)), m.key);
    });
  // Runs only to effect when no value failed, and names the first absent required key in table
  // order. Inside a pet the result reads like "pets.rex: missing field `food`".
  members::for_each(Record<T>::members, [&](const auto& m, std::size_t i) {
    if (!e && m.required && !seen[i]) e = fail(fmt::format("missing field `{}`", m.key));
  });
  if (e) return e;
  out = std::move(record);
  return std::nullopt;
}

void put(game::io::PrettyWriter& w, double v) { w.real(v); }
void put(game::io::PrettyWriter& w, bool v) { w.boolean(v); }

void write_pets(game::io::PrettyWriter& w, const CareBook& book) {
  w.begin_object();
  for (const auto& entry : book.pets) {
    const Needs& needs = entry.second;  // a lambda cannot capture a structured binding everywhere
    w.key(entry.first).begin_object();
    members::for_each(Record<Needs>::members, [&](const auto& m, std::size_t) { put(w.key(m.key), needs.*(m.field)); });
    w.end_object();
  }
  w.end_object();
}

// ---- saving ---------------------------------------------------------------------------------------

std::function<void(shell::App&)>& trash_purge_hook() {
  static std::function<void(shell::App&)> hook;
  return hook;
}

// Marks a change while the care lock is held (care, then the save state).
void mark_changed_locked() {
  CareSaveState& m = care_save_mark();
  std::lock_guard lock(m.mu);
  m.dirty = true;
  ++m.generation;
}

// Pet windows are keyed "pet-" plus the instance id. If the window has closed meanwhile, the
// reaction is dropped silently.
void send_reaction(AppState& state, const std::string& instance_id, const pets::CareEvent& event) {
  auto windows = state.pet_windows.lock();
  if (auto it = windows->find("pet-" + instance_id); it != windows->end())
    pets::send_pet_message(it->second.channel, pets::msg::Care{event});
}

// Cuts towards zero, so 119.9 seconds count as 119 and a 120 second interval is not yet due.
std::int64_t whole_seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

double hours_of(std::chrono::nanoseconds d) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
  return (static_cast<double>(secs.count()) + static_cast<double>((d - secs).count()) / 1e9) / 3600.0;
}

// The pets out with their needs from the snapshot: one element per pet window, by pet key.

// The care part of a tick: the pets out and at home age by the away span and the step.
void tick_care(shell::App& app, AppState& state, double step_hours, double away_hours) {
  bool care_on = false;
  CarePace pace = CarePace::Normal;
  {
    auto settings = state.settings.lock();
    care_on = settings->care;
    pace = settings->care_pace;
  }
  if (!care_on) return;
  std::set<std::string, std::less<>> out;
  {
    auto windows = state.pet_windows.lock();
    for (const auto& [label, w] : *windows) out.insert(w.instance.pet_key);
  }
  const bool away = state.away.load();
  std::vector<std::string> keys;
  {
    auto care = state.care.lock();
    // A pet out for the first time gets starting needs here, so the loop below ages it from this
    // very tick.
    for (const std::string& key : out) care->pets.try_emplace(key, starting_needs());
    keys.reserve(care->pets.size());
    for (auto& [key, needs] : care->pets) {
      const bool is_out = out.contains(key);
      // The away span goes first, since it lies before the present step. A sleeping pet that was
      // out may pass 85 energy during it and wake, and the step then ages it as awake.
      if (away_hours > 0) decay_needs(needs, is_out ? DecayMode::Absent : DecayMode::Home, pace, away_hours);
      decay_needs(needs, !is_out ? DecayMode::Home : away ? DecayMode::Absent : DecayMode::Present, pace, step_hours);
      keys.push_back(key);
    }
  }
  emit_care_changed(app, keys);
  bool due = false;
  {
    CareSaveState& m = care_save_mark();
    std::lock_guard lock(m.mu);
    m.dirty = true;
    ++m.generation;
    // Each tick dirties the book, but the disk is written at most every 120 seconds from here,
    // about every eighth tick. The interval counts from the last attempt, whether or not it
    // reached the disk.
    due = !m.last_save || whole_seconds(clock().mono() - *m.last_save) >= 120;
  }
  if (due) save_care_file(app);
}

}  // namespace

// ---- the book and its rules -----------------------------------------------------------------------

Result<CareBook> parse_care_file(std::string_view bytes) {
  Result<Json> j = json::parse_strict(bytes);
  if (!j) return make_error(j.error());
  CareBook book;
  if (Err e = read_record(*j, book, "struct CareBook")) {
    std::string where;
    for (const std::string& key : e->path) where += (where.empty() ? "" : ".") + key;
    return make_error(where.empty() ? e->message : fmt::format("{}: {}", where, e->message));
  }
  return book;
}

Json write_needs(const Needs& n) {
  Json j = Json::object();
  members::for_each(Record<Needs>::members, [&](const auto& m, std::size_t) { j[std::string(m.key)] = n.*(m.field); });
  return j;
}

Json write_needs_map(const CareBook& book) {
  Json pets = Json::object();
  for (const auto& [key, needs] : book.pets) pets[key] = write_needs(needs);
  return pets;
}

Json write_care_file(const CareBook& book) {
  Json j = Json::object();
  j["pets"] = write_needs_map(book);
  j["savedAt"] = book.saved_at;
  return j;
}

Result<std::string> care_file_text(const CareBook& book) {
  game::io::PrettyWriter w(64 + 120 * book.pets.size());
  w.begin_object();
  write_pets(w.key("pets"), book);
  w.key("savedAt").number(book.saved_at);
  w.end_object();
  return std::move(w).finish();
}

// The same object as write_needs_map, written straight to text. Unlike that one it can fail, and
// emit_care_changed then falls back to the other.
Result<std::string> needs_map_text(const CareBook& book) {
  game::io::PrettyWriter w(16 + 80 * book.pets.size(), true);
  write_pets(w, book);
  return std::move(w).finish();
}

// Bond has a higher ceiling, 150, than the other needs. Rules may add and subtract freely as long
// as this runs afterwards.
void clamp_needs(Needs& n) {
  // A NaN would stay NaN through clamp; it never gets here (readers and rules give finite numbers).
  n.food = std::clamp(n.food, 0.0, 100.0);
  n.energy = std::clamp(n.energy, 0.0, 100.0);
  n.fun = std::clamp(n.fun, 0.0, 100.0);
  n.bond = std::clamp(n.bond, 0.0, 150.0);
}

// Ages one pet by h hours. The pace factor scales losses only; energy comes back at the same rate
// for every pace. At normal pace an awake, present pet loses 12 food an hour, so a 15 second step
// takes 0.05. Bond does not decay.
void decay_needs(Needs& n, DecayMode mode, CarePace pace, double h) {
  const double r = pace == CarePace::Relaxed ? 0.5 : pace == CarePace::Demanding ? 2.0 : 1.0;
  if (mode == DecayMode::Present && !n.asleep) {
    n.food -= 12 * r * h;
    n.fun -= 9 * r * h;
    n.energy -= 10 * r * h;
  } else if (mode == DecayMode::Present) {
    n.food -= 5 * r * h;
    n.fun -= 2 * r * h;
    n.energy += 45 * h;
  } else {
    // Food and fun sink towards 35 and stop there; what is already lower stays.
    n.food = std::max(n.food - 3 * r * h, std::min(n.food, 35.0));
    n.fun = std::max(n.fun - 2 * r * h, std::min(n.fun, 35.0));
    n.energy += 25 * h;
    if (mode == DecayMode::Home) n.asleep = false;
  }
  clamp_needs(n);
  // Two distant thresholds keep a pet from flickering between states: it falls asleep below 12 and
  // wakes at 85, which takes about 1.6 hours at 45 energy an hour. A pet at home is excluded, as
  // it was just woken above.
  if (mode != DecayMode::Home && !n.asleep && n.energy < 12) {
    n.asleep = true;
  } else if (n.asleep && n.energy >= 85) {
    n.asleep = false;
  }
}

// Ages the whole book for the time since it was stamped. A zero stamp gives no start to count
// from, and a clock set back is caught before the unsigned subtraction could wrap to a huge span.
// The cap is 48 hours, as in measure_tick.
void catch_up_care(CareBook& book, CarePace pace, std::uint64_t now) {
  if (book.saved_at == 0 || now <= book.saved_at || book.pets.empty()) return;
  const double hours = std::min(static_cast<double>(now - book.saved_at) / 3600.0, 48.0);
  for (auto& [key, needs] : book.pets) decay_needs(needs, DecayMode::Home, pace, hours);
}

// No needs means a plain factor of 1, so earnings go on unchanged when care is off or a pet has no
// entry. Sleep is tested before mood and overrides it, giving 0.25 even to a well-fed pet.
double care_income_factor(const std::optional<Needs>& needs) {
  if (!needs) return 1.0;
  if (needs->asleep) return 0.25;
  switch (mood_of(needs->food, needs->energy, needs->fun)) {
    case Mood::Sad:
    case Mood::Tired:
      return 0.5;
    case Mood::Hungry:
    case Mood::Bored:
      return 0.75;
    case Mood::Happy:
      return 1.5;
    case Mood::Ok:
      break;
  }
  return 1.0;
}

// Ranks the pets by care factor and lets the best three earn. For factors 1.5, 1 and 0.25 the
// shares are 1.5 × 1.41, 1 × 0.94 and 0.25 × 0.47 of the base rate. Fewer pets leave the remaining
// weights unused.
std::vector<Earner> pick_earners(std::uint32_t cleared, std::uint32_t stars, const std::vector<PetOut>& pets_out) {
  struct Kept {
    // Points into pets_out, which outlives this list, so the keys are copied only for the winners.
    const std::string* key;
    double factor;
  };
  std::vector<Kept> kept;
  std::set<std::string_view> seen;
  for (const auto& [key, needs] : pets_out)
    if (seen.insert(key).second) kept.push_back({&key, care_income_factor(needs)});
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    // Equal factors fall back to the key, so the same pets win from tick to tick whatever order
    // they came in.
    return a.factor != b.factor ? a.factor > b.factor : *a.key < *b.key;
  });
  constexpr std::array<double, 3> kWeights = {1.41, 0.94, 0.47};
  const double base = game::idle_base_rate(cleared, stars);
  std::vector<Earner> earners;
  for (std::size_t i = 0; i < kept.size() && i < kWeights.size(); ++i)
    earners.push_back({*kept[i].key, kept[i].factor * base * kWeights[i]});
  return earners;
}

// ---- saving and telling ---------------------------------------------------------------------------

CareSaveState& care_save_mark() {
  static CareSaveState* m = new CareSaveState();  // the exit flush may run while statics go
  return *m;
}

void mark_care_changed() { mark_changed_locked(); }

bool care_has_unsaved_changes() {
  CareSaveState& m = care_save_mark();
  std::lock_guard lock(m.mu);
  return m.dirty;
}

void save_care_file(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  // Held until the job is handed on, so the saver gets the books in the order they were stamped.
  auto care = state->care.lock();
  care->saved_at = now_unix_seconds();
  std::uint64_t generation = 0;
  {
    CareSaveState& m = care_save_mark();
    std::lock_guard lock(m.mu);
    m.last_save = clock().mono();
    generation = m.generation;
  }
  // The changes count as saved only once this book reached the disk and nothing changed after it;
  // a refused or failed save leaves them owed, for the next save or the exit flush.
  persist::save_state_bytes(state->paths.care, care_file_text(*care), persist::reads_back_with(parse_care_file),
                           [generation](bool written) {
                             if (!written) return;
                             CareSaveState& m = care_save_mark();
                             std::lock_guard lock(m.mu);
                             // If generation 7 was written and a change made it 8 in the meantime,
                             // the flag stays set and the newer book is still owed.
                             if (m.generation == generation) m.dirty = false;
                           });
}

// Pet windows get a message only if their key is listed, while the manager gets the whole map.
// With care off the pets are sent empty needs. The map is copied first so the care lock is not
// held while messages go out.
void emit_care_changed(shell::App& app, const std::vector<std::string>& pet_keys) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  const bool care_on = state->settings.lock()->care;
  CareBook copy;
  copy.pets = state->care.lock()->pets;
  {
    const std::set<std::string_view> wanted(pet_keys.begin(), pet_keys.end());
    auto windows = state->pet_windows.lock();
    for (const auto& [label, window] : *windows) {
      const std::string& key = window.instance.pet_key;
      if (!wanted.contains(key)) continue;
      std::optional<Needs> needs;
      if (care_on)
        if (auto it = copy.pets.find(key); it != copy.pets.end()) needs = it->second;
      pets::send_pet_message(window.channel, pets::msg::Needs{needs});
    }
  }
  refresh_card_care(app);
  if (!app.window("manager")) return;
  if (Result<std::string> text = needs_map_text(copy))
    app.emit_to("manager", "care-changed", std::move(text).value());
  else  // a key that is not UTF-8, repaired for the page
    emit_json(app, "manager", "care-changed", json::with_valid_text(write_needs_map(copy)));
}

// Adds a pet with starting needs if it has none, without marking the book as changed. Use
// stored_needs to look without adding.
std::optional<Needs> needs_of_pet(AppState& state, const std::string& pet_key) {
  if (!state.settings.lock()->care) return std::nullopt;
  auto care = state.care.lock();
  return care->pets.try_emplace(pet_key, starting_needs()).first->second;
}

std::optional<Needs> stored_needs(AppState& state, const std::string& pet_key) {
  auto care = state.care.lock();
  auto it = care->pets.find(pet_key);
  if (it == care->pets.end()) return std::nullopt;
  return it->second;
}

// The callback runs under the care lock, so it must not call anything that takes that lock. Limits
// are applied after it, so it may overshoot. Telling the windows and saving are left to the
// caller.
void change_needs(AppState& state, const std::string& pet_key, const std::function<void(Needs&)>& change) {
  auto care = state.care.lock();
  Needs& n = care->pets.try_emplace(pet_key, starting_needs()).first->second;
  change(n);
  clamp_needs(n);
  mark_changed_locked();
}

// ---- care actions ---------------------------------------------------------------------------------

std::optional<std::string> apply_care_rules(Needs& n, CareAct act) {
  const bool play = act == CareAct::Play;
  if (n.asleep) return "Shh\u2026 it's asleep.";
  if (!play && n.food >= 95) return "Not hungry right now.";
  if (play && n.energy < 15) return "Too tired to play.";
  if (play) {
    n.fun += 20;
    n.energy -= 8;
    n.food -= 3;
    n.bond += 2;
  } else {
    // Must come before the food is added, since feeding a hungry pet earns more bond. A meal at
    // food 60 gives 3 bond and brings food to 100; tested afterwards, it would give only 1.
    n.bond += n.food < 70 ? 3 : 1;
    if (act == CareAct::Snack) {
      n.food += 15;
      n.fun += 3;
    } else if (act == CareAct::Meal) {
      n.food += 40;
      n.energy += 5;
    } else {
      n.food += 10;
      n.fun += 15;
    }
  }
  clamp_needs(n);
  return std::nullopt;
}

std::optional<std::string> apply_care_action(shell::App& app, const std::string& instance_id,
                                             const std::string& pet_key, CareAct act) {
  auto state = app.try_state<AppState>();
  if (!state) return std::nullopt;
  const bool play = act == CareAct::Play;
  // Taken before the rules run and in a separate lock, so a tick may fall in between. It lets a
  // refusal below still say the pet was asleep when asked.
  const std::optional<Needs> before = needs_of_pet(*state, pet_key);
  const bool care_on = state->settings.lock()->care;
  std::optional<std::string> refusal;
  if (care_on) {
    {
      auto care = state->care.lock();
      Needs& n = care->pets.try_emplace(pet_key, starting_needs()).first->second;
      refusal = apply_care_rules(n, act);
      mark_changed_locked();
    }
    // Sent out and saved even when refused: the page shows needs as they are.
    emit_care_changed(app, {pet_key});
    save_care_file(app);
  } else {
    // A page out of date asked with care off: nothing changes or is saved; the pet still says no,
    // in the words it would use.
    const std::optional<Needs> stored = stored_needs(*state, pet_key);
    refusal = stored && stored->asleep ? "Shh\u2026 it's asleep." : play ? "Too tired to play." : "Not hungry right now.";
  }
  if (refusal && before && before->asleep) refusal = "Shh\u2026 it's asleep.";
  pets::CareEvent event;
  // A refused act sends the event with its default values, so the pet reacts either way.
  if (!refusal) {
    event.kind = play ? pets::CareEvent::Kind::Play : pets::CareEvent::Kind::Eat;
    event.food = act == CareAct::Meal    ? pets::FoodKind::Meal
                 : act == CareAct::Treat ? pets::FoodKind::Treat
                                         : pets::FoodKind::Snack;
  }
  send_reaction(*state, instance_id, event);
  return refusal;
}

// Waking a pet with less than 50 energy costs 5 fun, floored at 0. Calling it again with the state
// it already has costs nothing.
void apply_sleep_rule(Needs& n, bool asleep) {
  if (!asleep && n.asleep && n.energy < 50) n.fun = std::max(n.fun - 5, 0.0);
  n.asleep = asleep;
}

void set_asleep(shell::App& app, const std::string& pet_key, bool asleep) {
  auto state = app.try_state<AppState>();
  if (!state || !state->settings.lock()->care) return;
  change_needs(*state, pet_key, [asleep](Needs& n) { apply_sleep_rule(n, asleep); });
  emit_care_changed(app, {pet_key});
  save_care_file(app);
}

// ---- the care tick --------------------------------------------------------------------------------

TickSpan measure_tick(std::chrono::nanoseconds mono, std::chrono::nanoseconds wall) {
  constexpr std::chrono::nanoseconds kLongest = 75s, kOrdinary = 15s, kLead = 60s, kCap = 172800s;
  // A negative wall span means the clock was set back; it counts as zero, so it cannot age the
  // pets backwards.
  if (mono < 0ns) mono = 0ns;
  if (wall < 0ns) wall = 0ns;
  TickSpan span;
  if (mono <= kLongest) {
    span.step = mono;
    // A wall lead under 60 seconds is ignored, so small clock corrections do not count as time
    // away.
    if (wall - mono >= kLead) span.away = std::min(wall - mono, kCap);
  } else {
    // The process stood still (stopped, or a clock that kept counting through a suspend).
    span.step = kOrdinary;
    span.away = std::min(std::max(mono, wall) - kOrdinary, kCap);
  }
  return span;
}

CareTicker start_care_ticker() {
  CareTicker t;
  t.mono_base = clock().mono();
  t.wall_base = clock().wall();
  return t;
}

void set_trash_purge_hook(std::function<void(shell::App&)> hook) { trash_purge_hook() = std::move(hook); }

// Keys come out sorted, with one entry per window, so a pet with two windows appears twice;
// pick_earners counts it once. The lookup is done before the key is moved out.
std::vector<PetOut> needs_of_pets_out(AppState& state, const CareSnapshot& snapshot) {
  std::vector<std::string> keys;
  {
    auto windows = state.pet_windows.lock();
    keys.reserve(windows->size());
    for (const auto& [label, w] : *windows) keys.push_back(w.instance.pet_key);
  }
  std::sort(keys.begin(), keys.end());
  std::vector<PetOut> out;
  out.reserve(keys.size());
  for (std::string& key : keys) {
    auto it = snapshot.find(key);
    out.emplace_back(std::move(key), it == snapshot.end() ? std::nullopt : std::optional<Needs>(it->second));
  }
  return out;
}

CareSnapshot snapshot_care_needs(AppState& state) {
  if (!state.settings.lock()->care) return {};
  return state.care.lock()->pets;
}

bool quest_coins_on(AppState& state) {
  auto settings = state.settings.lock();
  return settings->quest && settings->quest_coins;
}

// Gathers everything it needs under short separate locks, then changes the game under one. Idle
// pay covers only the step it is given; care_tick does not pass it the away span.
void run_idle_step(shell::App& app, double minutes) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  // The care snapshot of the pets out alone: the earners are picked among them.
  std::vector<std::string> keys;
  std::vector<std::string> coin_pets;
  {
    auto windows = state->pet_windows.lock();
    keys.reserve(windows->size());
    for (const auto& [label, w] : *windows) {
      keys.push_back(w.instance.pet_key);
      // Only ready windows in the bottom lane qualify for coins, while every pet out can be an
      // earner.
      if (w.ready && w.instance.lane == Lane::Bottom) coin_pets.push_back(w.instance.pet_key);
    }
  }
  std::sort(keys.begin(), keys.end());
  std::sort(coin_pets.begin(), coin_pets.end());
  coin_pets.erase(std::unique(coin_pets.begin(), coin_pets.end()), coin_pets.end());
  if (!quest_coins_on(*state)) coin_pets.clear();
  std::vector<PetOut> pets_out;
  pets_out.reserve(keys.size());
  if (state->settings.lock()->care) {
    auto care = state->care.lock();
    for (std::string& key : keys) {
      auto it = care->pets.find(key);
      pets_out.emplace_back(std::move(key), it == care->pets.end() ? std::nullopt : std::optional<Needs>(it->second));
    }
  } else {
    for (std::string& key : keys) pets_out.emplace_back(std::move(key), std::nullopt);
  }
  const bool looking = state->quest_looking.load();
  // The hero classes come from the library, read before the game lock.
  const bool mine_open = game::unlock_count(state->game.lock()->xp, "mine") >= 1;
  game::KeyMap<game::HeroClass> classes;
  if (mine_open) classes = game::hero_classes(game::library_facts(*state, {}, false, true).pets);
  {
    auto game = state->game.lock();
    game::add_idle_step(*game, pick_earners(game->cleared, game->stars, pets_out), coin_pets, minutes, looking);
    game::refresh_board_and_shop(*game, now_unix_seconds());
    // Asked again because the game lock was released while the classes were read. If the mine
    // opened in between, classes is empty, so its first step waits for the next tick.
    if (mine_open && game::unlock_count(game->xp, "mine") >= 1)
      game::mine_care_step(*game, classes, looking, minutes, game::now_unix_seconds_precise());
  }
  // Called after the block above because it takes the game lock itself.
  refresh_coin_steps(app);
  game::save_game_state(*state, false);
  game::emit_game_changed(app);
}

void refresh_coin_steps(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  const bool coins_on = quest_coins_on(*state);
  game::CoinStepChanges changes;
  {
    auto game = state->game.lock();
    changes = game::update_coin_steps(*game, coins_on);
  }
  if (changes.empty()) return;
  auto windows = state->pet_windows.lock();
  for (const auto& [label, window] : *windows) {
    // The binary search relies on the changes being sorted by pet key. Windows whose pet has no
    // change get no message.
    auto it = std::lower_bound(changes.begin(), changes.end(), window.instance.pet_key,
                               [](const auto& change, const std::string& key) { return change.first < key; });
    if (it != changes.end() && it->first == window.instance.pet_key)
      pets::send_pet_message(window.channel, pets::msg::Stash{it->second});
  }
}

void send_pet_hat(shell::App& app, const std::string& pet_key) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  const bool quest = state->settings.lock()->quest;
  std::optional<std::string> hat;
  // With the quest off the hat stays empty, and that is still sent, so the window is told there is
  // none. The game lock is released before the windows are locked.
  if (quest) hat = game::hero_of_pet(*state->game.lock(), pet_key).hat;
  const pets::PetMsg message = pets::msg::Hat{hat};
  auto windows = state->pet_windows.lock();
  for (const auto& [label, window] : *windows)
    if (window.instance.pet_key == pet_key) pets::send_pet_message(window.channel, message);
}

void cheer_pet(shell::App& app, const std::string& pet_key, const std::string& text) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  auto windows = state->pet_windows.lock();
  for (const auto& [label, window] : *windows)
    if (window.instance.pet_key == pet_key) pets::send_pet_message(window.channel, pets::msg::Cheer{text});
}

// Pays the idle step before ageing the needs, so earnings follow the needs as they stood when the
// tick began. A 15 second step is 0.25 minutes.
void care_tick(shell::App& app, CareTicker& ticker) {
  const auto mono_now = clock().mono();
  const auto wall_now = clock().wall();
  const TickSpan span = measure_tick(std::chrono::duration_cast<std::chrono::nanoseconds>(mono_now - ticker.mono_base),
                                     std::chrono::duration_cast<std::chrono::nanoseconds>(wall_now - ticker.wall_base));
  // What the rest of this tick takes counts towards the next step.
  ticker.mono_base = clock().mono();
  ticker.wall_base = clock().wall();
  const double step_hours = hours_of(span.step), away_hours = hours_of(span.away);
  const double step_minutes = step_hours * 60;

  auto state = app.try_state<AppState>();
  if (!state) return;
  if (step_minutes > 0 && state->settings.lock()->quest) run_idle_step(app, step_minutes);

  const auto now = clock().mono();
  // An unset time makes the first tick purge at once; after that it happens about hourly. The time
  // is noted before the hook runs, so its own duration does not push the next purge back.
  if (!ticker.last_purge || whole_seconds(now - *ticker.last_purge) >= 3600) {
    ticker.last_purge = now;
    if (auto& purge = trash_purge_hook()) purge(app);
  }

  tick_care(app, *state, step_hours, away_hours);
}

// Never returns, so app must outlive the thread. The ticker lives here alone and needs no lock.
void care_tick_thread(shell::App& app) {
  CareTicker ticker = start_care_ticker();
  for (;;) {
    // A sleep on the monotonic clock, which stands still while the computer sleeps; the wall clock
    // tells the tick how long that was.
    std::this_thread::sleep_for(15s);
    care_tick(app, ticker);
  }
}

}  // namespace tumbleden
