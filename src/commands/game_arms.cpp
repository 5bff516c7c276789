/*
 * Fills the table of game rules, which has one entry for each kind of action, placed by that
 * kind's position in the GameAction variant. Five functions each register a group of kinds through
 * set_arm, which wraps a small typed lambda so that the table can hold callables of one signature.
 * When an entry runs, the action is unpacked to its own type, its fields are handed to a function
 * of the game code, and that function's return value goes straight back to the caller. The lambdas
 * keep nothing between calls; they work on the game state and the result passed in by reference.
 */
#include <utility>

#include "commands/game.hpp"
#include "quest/gear.hpp"
#include "quest/merge.hpp"
#include "quest/potion.hpp"
#include "quest/shop.hpp"
#include "quest/stones.hpp"
#include "quest/talents.hpp"

namespace tumbleden::commands {
namespace {

namespace act = game::action;

// Makes an action holding an empty Kind just to ask the variant for its index, so the number
// follows the order of the variant's alternatives and needs no list kept by hand. Kind must be
// constructible without arguments and occur exactly once in the variant.
template <class Kind>
std::size_t place_of() {
  return game::GameAction(std::in_place_type<Kind>).index();
}

// Sets the arm of one kind from a function of that kind alone.
template <class Kind, class Work>
void set_arm(GameRules& rules, Work work) {
  // Registering a kind twice replaces the first entry. The work function is copied into the
  // closure, so nothing refers to the parameter once set_arm has returned.
  rules.arms[place_of<Kind>()] = [work](game::GameState& g, const game::GameAction& a, const ArmFacts& facts,
                                        game::ActionResult& result) {
    // std::get throws if the action holds another kind, so an entry must be picked by the index of
    // the very action it is given.
    return work(g, std::get<Kind>(a), facts, result);
  };
}

}  // namespace

void add_gear_arms(GameRules& rules) {
  using game::GameState;
  using game::ActionResult;
  // Lambdas here that leave the facts or the result unnamed have no use for them, but they still
  // take all four parameters because set_arm calls each one the same way.
  set_arm<act::Sell>(rules, [](GameState& g, const act::Sell& a, const ArmFacts&, ActionResult& r) {
    return game::sell_items(g, a.items, r);
  });
  set_arm<act::Salvage>(rules, [](GameState& g, const act::Salvage& a, const ArmFacts&, ActionResult& r) {
    return game::salvage_items(g, a.items, r);
  });
  set_arm<act::Lock>(rules, [](GameState& g, const act::Lock& a, const ArmFacts&, ActionResult& r) {
    return game::lock_item(g, a.item, a.locked, r);
  });
  set_arm<act::EquipItem>(rules, [](GameState& g, const act::EquipItem& a, const ArmFacts&, ActionResult& r) {
    return game::equip_item(g, a.key, a.item, r);
  });
  set_arm<act::EquipMany>(rules, [](GameState& g, const act::EquipMany& a, const ArmFacts&, ActionResult&) {
    // The steps are copied in their order into the type that equip_many takes, so the plan goes
    // down in one call and not as one equip_item for each step. An empty plan still reaches
    // equip_many, as an empty list.
    std::vector<game::PlanStep> plan;
    plan.reserve(a.plan.size());
    for (const game::EquipStep& step : a.plan) plan.push_back({step.key, step.item});
    return game::equip_many(g, plan);
  });
  set_arm<act::Unequip>(rules, [](GameState& g, const act::Unequip& a, const ArmFacts&, ActionResult& r) {
    return game::unequip_slot(g, a.key, a.slot, r);
  });
  set_arm<act::ReclaimGear>(rules, [](GameState& g, const act::ReclaimGear&, const ArmFacts& f, ActionResult&) {
    // The keys come from the facts handed in beside the action; the action itself carries none.
    return game::reclaim_gear(g, f.library_keys);
  });
  set_arm<act::UpgradeBag>(rules, [](GameState& g, const act::UpgradeBag&, const ArmFacts&, ActionResult& r) {
    return game::upgrade_bag(g, r);
  });
  set_arm<act::Enhance>(rules, [](GameState& g, const act::Enhance& a, const ArmFacts&, ActionResult& r) {
    return game::enhance_item(g, a.item, a.blessed, r);
  });
  set_arm<act::Reforge>(rules, [](GameState& g, const act::Reforge& a, const ArmFacts&, ActionResult& r) {
    return game::reforge_item(g, a.item, r);
  });
}

// None of these calls is given the ActionResult, so what they have to tell comes back through
// their return value or the state.
void add_talent_arms(GameRules& rules) {
  using game::GameState;
  using game::ActionResult;
  set_arm<act::AddTalent>(rules, [](GameState& g, const act::AddTalent& a, const ArmFacts&, ActionResult&) {
    return game::add_talent(g, a.key, a.talent);
  });
  set_arm<act::RemoveTalent>(rules, [](GameState& g, const act::RemoveTalent& a, const ArmFacts&, ActionResult&) {
    return game::remove_talent(g, a.key, a.talent);
  });
  set_arm<act::ResetTalents>(rules, [](GameState& g, const act::ResetTalents& a, const ArmFacts&, ActionResult&) {
    return game::reset_talents(g, a.key);
  });
}

}  // namespace tumbleden::commands

namespace tumbleden::commands {

void add_stone_arms(GameRules& rules) {
  using game::GameState;
  using game::ActionResult;
  set_arm<act::SocketStone>(rules, [](GameState& g, const act::SocketStone& a, const ArmFacts&, ActionResult&) {
    return game::socket_stone(g, a.key, a.colour, a.size);
  });
  set_arm<act::UnsocketStone>(rules, [](GameState& g, const act::UnsocketStone& a, const ArmFacts&, ActionResult&) {
    return game::unsocket_stone(g, a.key, a.colour);
  });
  set_arm<act::CombineStones>(rules, [](GameState& g, const act::CombineStones& a, const ArmFacts&, ActionResult& r) {
    return game::combine_stones(g, a.colour, a.size, a.all, r);
  });
}

void add_roster_arms(GameRules& rules) {
  using game::GameState;
  using game::ActionResult;
  set_arm<act::Merge>(rules, [](GameState& g, const act::Merge& a, const ArmFacts&, ActionResult& r) {
    // The order of the two heroes matters: from goes first, into second.
    return game::merge_heroes(g, a.from, a.into, r);
  });
  set_arm<act::SetReserve>(rules, [](GameState& g, const act::SetReserve& a, const ArmFacts&, ActionResult&) {
    return game::set_reserve(g, a.key);
  });
  set_arm<act::SetFx>(rules, [](GameState& g, const act::SetFx& a, const ArmFacts&, ActionResult&) {
    return game::set_fx(g, a.key, a.fx);
  });
}

}  // namespace tumbleden::commands

namespace tumbleden::commands {

void add_board_arms(GameRules& rules) {
  using game::GameState;
  using game::ActionResult;
  set_arm<act::ClaimBounty>(rules, [](GameState& g, const act::ClaimBounty& a, const ArmFacts& f, ActionResult& r) {
    // The time comes from the facts as well, so no clock is read here and the same action with the
    // same facts sees the same time.
    return game::claim_bounty(g, a.id, f.now, r);
  });
  set_arm<act::DropBounty>(rules, [](GameState& g, const act::DropBounty& a, const ArmFacts&, ActionResult&) {
    return game::drop_bounty(g, a.id);
  });
  set_arm<act::OpenChest>(rules, [](GameState& g, const act::OpenChest&, const ArmFacts&, ActionResult& r) {
    return game::open_chest(g, r);
  });
  set_arm<act::ShopBuy>(rules, [](GameState& g, const act::ShopBuy& a, const ArmFacts&, ActionResult& r) {
    return game::shop_buy(g, a.index, a.item, r);
  });
  set_arm<act::ShopReroll>(rules, [](GameState& g, const act::ShopReroll&, const ArmFacts&, ActionResult& r) {
    return game::shop_reroll(g, r);
  });
  set_arm<act::BuyPotion>(rules, [](GameState& g, const act::BuyPotion& a, const ArmFacts& f, ActionResult& r) {
    return game::buy_potion(g, a.kind, a.level, f.now, r);
  });
}

}  // namespace tumbleden::commands
