#include "quest/care.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>

#include "base/clock.hpp"
#include "app/events.hpp"
#include "base/persist.hpp"
#include "app/state.hpp"
#include "base/threads.hpp"
#include "desktop/card.hpp"
#include "pets/pet.hpp"
#include "shell/app.hpp"

namespace tumbleden {
namespace {

persist::SaveMark& care_save_mark() {
  static persist::SaveMark m;
  return m;
}

}  // namespace

void clamp_needs(Needs& n) {
  n.food = std::clamp(n.food, 0.0, 100.0);
  n.energy = std::clamp(n.energy, 0.0, 100.0);
  n.fun = std::clamp(n.fun, 0.0, 100.0);
  n.bond = std::clamp(n.bond, 0.0, 150.0);
}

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
  if (mode != DecayMode::Home && !n.asleep && n.energy < 12) {
    n.asleep = true;
  } else if (n.asleep && n.energy >= 85) {
    n.asleep = false;
  }
}

namespace {

// An entry that does not hold all five needs is left as it is; the full reader refuses such books.
std::optional<Needs> needs_of(const json::Json& e) {
  auto number = [&](const char* k) -> std::optional<double> {
    auto it = e.find(k);
    if (it == e.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
  };
  auto food = number("food"), energy = number("energy"), fun = number("fun"), bond = number("bond");
  auto asleep = e.find("asleep");
  if (!food || !energy || !fun || !bond || asleep == e.end() || !asleep->is_boolean()) return std::nullopt;
  return Needs{*food, *energy, *fun, *bond, asleep->get<bool>()};
}

// The book's entry for the pet, made with the default needs when it has none or an unreadable one.
json::Json& entry_of(CareBook& book, const std::string& pet_key) {
  json::Json& pets = book.fields["pets"];
  if (!pets.is_object()) pets = json::Json::object();
  json::Json& entry = pets[pet_key];
  if (!entry.is_object() || !needs_of(entry)) entry = write_needs(Needs{});
  return entry;
}

// Writes the five needs into the entry, keeping its other members.
void put_needs(json::Json& entry, const Needs& n) {
  const json::Json written = write_needs(n);
  for (const auto& [key, value] : written.items()) entry[key] = value;
}

}  // namespace

json::Json write_needs(const Needs& n) {
  return json::Json{{"food", n.food}, {"energy", n.energy}, {"fun", n.fun}, {"bond", n.bond}, {"asleep", n.asleep}};
}

std::optional<Needs> needs_of_pet(AppState& state, const std::string& pet_key) {
  if (!state.settings.lock()->care) return std::nullopt;
  auto care = state.care.lock();
  return needs_of(entry_of(*care, pet_key));
}

std::optional<Needs> stored_needs(AppState& state, const std::string& pet_key) {
  auto care = state.care.lock();
  auto pets = care->fields.find("pets");
  if (pets == care->fields.end() || !pets->is_object()) return std::nullopt;
  auto entry = pets->find(pet_key);
  if (entry == pets->end() || !entry->is_object()) return std::nullopt;
  return needs_of(*entry);
}

void change_needs(AppState& state, const std::string& pet_key, const std::function<void(Needs&)>& change) {
  auto care = state.care.lock();
  json::Json& entry = entry_of(*care, pet_key);
  Needs n = *needs_of(entry);
  change(n);
  clamp_needs(n);
  put_needs(entry, n);
}

void catch_up_care(CareBook& book, CarePace pace, std::uint64_t now) {
  auto saved = book.fields.find("savedAt");
  auto pets = book.fields.find("pets");
  if (saved == book.fields.end() || !saved->is_number_unsigned() || pets == book.fields.end() || !pets->is_object())
    return;
  const std::uint64_t saved_at = saved->get<std::uint64_t>();
  if (saved_at == 0 || now <= saved_at || pets->empty()) return;
  const double hours = std::min(static_cast<double>(now - saved_at) / 3600.0, 48.0);
  for (auto& [key, entry] : pets->items()) {
    if (!entry.is_object()) continue;
    std::optional<Needs> n = needs_of(entry);
    if (!n) continue;
    decay_needs(*n, DecayMode::Home, pace, hours);
    entry["food"] = n->food;
    entry["energy"] = n->energy;
    entry["fun"] = n->fun;
    entry["bond"] = n->bond;
    entry["asleep"] = n->asleep;
  }
}

// Needs change only while pets are out; until they come out there is nothing to tick.
void care_tick_thread(shell::App&) { park_forever(); }

Result<CareBook> parse_care_file(std::string_view bytes) { return parse_kept_record<CareBook>(bytes, "CareBook"); }

json::Json write_needs_map(const CareBook& book) {
  auto pets = book.fields.find("pets");
  return pets != book.fields.end() && pets->is_object() ? *pets : json::Json::object();
}

void save_care_file(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  // The care lock is held until the mark is cleared, so a change made meanwhile marks care again.
  auto care = state->care.lock();
  care->fields["savedAt"] = now_unix_seconds();
  persist::save_state_file(state->paths.care, care->fields, persist::reads_back_with(parse_care_file));
  persist::SaveMark& m = care_save_mark();
  std::lock_guard lock(m.mu);
  m.last_save = clock().mono();
  m.pending = false;
}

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
  const bool care_on = state->settings.lock()->care;
  std::optional<std::string> refusal;
  if (care_on) {
    auto care = state->care.lock();
    json::Json& entry = entry_of(*care, pet_key);
    Needs n = *needs_of(entry);
    refusal = apply_care_rules(n, act);
    if (!refusal) put_needs(entry, n);
  } else {
    // Nothing changes with care off; the pet still says no, in the words it would use.
    const std::optional<Needs> n = stored_needs(*state, pet_key);
    refusal = n && n->asleep ? "Shh… it's asleep." : play ? "Too tired to play." : "Not hungry right now.";
  }
  pets::CareEvent event;
  if (!refusal) {
    event.kind = play ? pets::CareEvent::Kind::Play : pets::CareEvent::Kind::Eat;
    event.food = act == CareAct::Meal    ? pets::FoodKind::Meal
                 : act == CareAct::Treat ? pets::FoodKind::Treat
                                         : pets::FoodKind::Snack;
  }
  {
    auto windows = state->pet_windows.lock();
    if (auto it = windows->find("pet-" + instance_id); it != windows->end())
      pets::send_pet_message(it->second.channel, pets::msg::Care{event});
  }
  if (!refusal) {
    emit_care_changed(app, {pet_key});
    save_care_file(app);
  }
  return refusal;
}

void emit_care_changed(shell::App& app, const std::vector<std::string>& pet_keys) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  const bool care_on = state->settings.lock()->care;
  std::map<std::string, std::optional<Needs>> needs;
  for (const std::string& key : pet_keys) needs[key] = care_on ? stored_needs(*state, key) : std::nullopt;
  {
    auto windows = state->pet_windows.lock();
    for (const auto& [label, window] : *windows)
      if (auto it = needs.find(window.instance.pet_key); it != needs.end())
        pets::send_pet_message(window.channel, pets::msg::Needs{it->second});
  }
  refresh_card_care(app);
  if (!app.window("manager")) return;
  json::Json book;
  {
    auto care = state->care.lock();
    book = write_needs_map(*care);
  }
  emit_json(app, "manager", "care-changed", book);
}

void mark_care_changed() {
  persist::SaveMark& m = care_save_mark();
  std::lock_guard lock(m.mu);
  m.pending = true;
}

bool care_has_unsaved_changes() {
  persist::SaveMark& m = care_save_mark();
  std::lock_guard lock(m.mu);
  return m.pending;
}

}  // namespace tumbleden
