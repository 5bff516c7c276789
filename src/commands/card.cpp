/*
 * Turns the card page's JSON into typed actions and carries them out on a pet's window, its care
 * or the app. Parsing checks the tag and, for feeding, the food; card_action then finds the pet
 * from the label the card holds, while care_action finds it by key and takes only the four care
 * kinds. State shared through AppState is copied out in short locked blocks, and the helpers that
 * take the app are called after those locks are released.
 */
#include "commands/card.hpp"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "app/instances.hpp"
#include "app/state.hpp"
#include "desktop/card.hpp"
#include "desktop/manager.hpp"
#include "desktop/tray.hpp"
#include "pets/pet.hpp"
#include "quest/care.hpp"

namespace tumbleden::commands {
namespace {

using json::Json;

// The order must match CardAction::Type, because the index found is cast straight to the enum:
// "sleep" is at 2, which is Type::Sleep.
constexpr std::array<std::string_view, 9> kTags = {"feed", "play", "sleep", "wake", "wave",
                                                   "jump", "stay", "home",  "open"};
// Same rule as the tags, for CardAction::Food: "meal" is at 1, which is Food::Meal.
constexpr std::array<std::string_view, 3> kFoods = {"snack", "meal", "treat"};

CareAct care_act_of(CardAction::Food food) {
  switch (food) {
    case CardAction::Food::Meal:
      return CareAct::Meal;
    case CardAction::Food::Treat:
      return CareAct::Treat;
    case CardAction::Food::Snack:
      break;
  }
  return CareAct::Snack;
}

// The map stays locked from lookup to send, so the window's entry can't go in between. A label
// with no window is silently dropped.
void send_to_pet(AppState& state, const std::string& label, const pets::PetMsg& message) {
  auto windows = state.pet_windows.lock();
  if (auto it = windows->find(label); it != windows->end()) pets::send_pet_message(it->second.channel, message);
}

}  // namespace

Result<CardAction> read_card_action(const Json& value) {
  Result<std::size_t> tag = json::read_tag(value, "type", "CardAction", kTags);
  if (!tag) return make_error(tag.error());
  CardAction action{static_cast<CardAction::Type>(*tag)};
  // Other kinds return here with the default food, so a stray `food` beside "wave" is neither
  // checked nor refused.
  if (action.type != CardAction::Type::Feed) return action;
  auto food = value.find("food");
  if (food == value.end()) return make_error("missing field `food`");
  if (!food->is_string())
    return make_error(fmt::format("invalid type: {}, expected variant identifier", json::describe(*food)));
  const std::string& name = food->get_ref<const std::string&>();
  for (std::size_t i = 0; i < kFoods.size(); ++i)
    if (kFoods[i] == name) {
      action.food = static_cast<CardAction::Food>(i);
      return action;
    }
  return make_error(fmt::format("unknown variant `{}`, expected one of `snack`, `meal`, `treat`", name));
}

Result<CardAction> read_arg(const Json& value, ArgTag<CardAction>) { return read_card_action(value); }

std::string_view pet_id_of(std::string_view label) {
  // "pet-7" gives "7", "pet-pet-7" gives "pet-7", and "7" stays as it is. The result is a view
  // into the caller's characters, so they must outlive it.
  if (label.starts_with("pet-")) label.remove_prefix(4);
  return label;
}

void card_init(const CommandContext& ctx, std::shared_ptr<shell::Channel> channel) {
  AppState& state = ctx.state;
  {
    // The replay goes out first, on the new channel; the channel is swapped only after it.
    auto last = state.last_card_message.lock();
    if (*last && channel) channel->send(write_card_message(**last));
  }
  *state.card_channel.lock() = std::move(channel);
  refresh_card_care(ctx.app);
  show_waiting_card(ctx.app);
}

void card_action(const CommandContext& ctx, CardAction action) {
  AppState& state = ctx.state;
  shell::App& app = ctx.app;
  std::string label;
  {
    auto card = state.card.lock();
    if (!card->pet) return;
    label = *card->pet;
  }
  const std::string id(pet_id_of(label));
  // Rebuilt from the bare id, so a card label of "7" or "pet-7" finds the same window, "pet-7".
  label = "pet-" + id;
  std::string pet_key;
  {
    auto windows = state.pet_windows.lock();
    auto it = windows->find(label);
    if (it == windows->end()) return;  // sent home meanwhile
    pet_key = it->second.instance.pet_key;
  }
  using Type = CardAction::Type;
  switch (action.type) {
    case Type::Feed:
    case Type::Play: {
      const CareAct act = action.type == Type::Play ? CareAct::Play : care_act_of(action.food);
      // A refusal's sentence goes to the card as a notice; on success nothing is sent from here.
      if (std::optional<std::string> refusal = apply_care_action(app, id, pet_key, act))
        send_to_card(state, card_msg::Notice{*refusal});
      break;
    }
    case Type::Sleep:
    case Type::Wake:
      set_asleep(app, pet_key, action.type == Type::Sleep);
      break;
    case Type::Wave:
      send_to_pet(state, label, pets::msg::Command{pets::PetCommand::Wave});
      break;
    case Type::Jump:
      send_to_pet(state, label, pets::msg::Command{pets::PetCommand::Jump});
      break;
    case Type::Stay: {
      {
        // Looked up afresh, since the lock was released after the first lookup and the window may
        // have closed. The flip and the message share one lock, so the page is told the value just
        // stored.
        auto windows = state.pet_windows.lock();
        if (auto it = windows->find(label); it != windows->end()) {
          bool& stay = it->second.instance.stay;
          stay = !stay;
          pets::send_pet_message(it->second.channel, pets::msg::Stay{stay});
        }
      }
      emit_instances_changed(app);
      refresh_card_care(app);
      break;
    }
    case Type::Home: {
      close_card(app);
      bool closed = false;
      // Walks a snapshot instead of holding the window lock while a window is closed.
      for (const Instance& out : snapshot_instances(state)) {
        if (out.id != id) continue;
        pets::close_pet_window(app, out.id);
        closed = true;
      }
      // If the pet was already gone, the instances did not change, so neither the event nor the
      // tray menu is needed.
      if (closed) {
        emit_instances_changed(app);
        rebuild_tray_menu(app);
      }
      break;
    }
    case Type::Open:
      close_card(app);
      show_manager_window(app);
      break;
  }
}

Result<void> care_action(const CommandContext& ctx, std::string key, CardAction action) {
  using Type = CardAction::Type;
  // Wave, Jump, Stay, Home and Open are refused before any pet is looked up.
  if (action.type != Type::Feed && action.type != Type::Play && action.type != Type::Sleep &&
      action.type != Type::Wake)
    return make_error("not a care action");
  std::optional<std::string> id;
  for (const Instance& out : snapshot_instances(ctx.state))
    if (out.pet_key == key) {
      id = out.id;
      break;
    }
  if (!id) return make_error("That pet isn't on the desktop.");
  if (action.type == Type::Sleep || action.type == Type::Wake) {
    set_asleep(ctx.app, key, action.type == Type::Sleep);
    return {};
  }
  const CareAct act = action.type == Type::Play ? CareAct::Play : care_act_of(action.food);
  // The sentence card_action would show as a notice is returned here as the error instead.
  if (std::optional<std::string> refusal = apply_care_action(ctx.app, *id, key, act)) return make_error(*refusal);
  return {};
}

void card_fit(const CommandContext& ctx, double height) {
  std::optional<double> h = fitted_card_height(height);
  if (!h) return;
  double current = 0;
  {
    auto card = ctx.state.card.lock();
    if (!card->pet || !card->nudge) return;  // the hover card keeps its height
    current = card->card_frame.h;
  }
  // Differences under one unit are ignored, so rounding in the page's measuring can't cause
  // endless refits: from 120, a height of 120.6 does nothing and 121 refits.
  if (std::abs(current - *h) >= 1) refit_card(ctx.app, *h);
}

}  // namespace tumbleden::commands
