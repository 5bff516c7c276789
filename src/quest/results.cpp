/*
 * Builds the JSON answers for game actions and battles from plain structs. Small helpers turn
 * stones, items and unset optionals into values, so an absent result appears as null and its key
 * is still present. Both public functions take the view by value and move it in, which spares a
 * copy when the caller hands over a temporary.
 */
#include "quest/results.hpp"

#include <cmath>
#include <utility>

namespace tumbleden::game {
namespace {

using json::Json;

// JSON has no form for NaN or infinity, so the null is chosen here explicitly.
Json number_or_null(double d) { return std::isfinite(d) ? Json(d) : Json(nullptr); }

Json stone_json(const Stone& s) {
  Json j = Json::object();
  j["colour"] = s.colour;
  j["size"] = s.size;
  return j;
}
Json stone_or_null(const std::optional<Stone>& s) { return s ? stone_json(*s) : Json(nullptr); }

// The item in its stored key order.
Json item_json(const Item& item) {
  // Going through write_item and parsing its text back leaves the item's layout defined in one
  // place. A failed write gives null, and the parse is told not to throw.
  json::PrettyWriter w(256, true);
  write_item(w, item);
  Result<std::string> text = std::move(w).finish();
  return text ? Json::parse(*text, nullptr, false) : Json(nullptr);
}

}  // namespace

Json write_action_result(const ActionResult& r, Json view) {
  Json j = Json::object();
  j["view"] = std::move(view);
  j["gold"] = number_or_null(r.gold);
  j["item"] = r.item ? item_json(*r.item) : Json(nullptr);
  j["xp"] = r.xp;
  j["accountUp"] = r.account_up ? Json(*r.account_up) : Json(nullptr);
  j["unlocks"] = r.unlocks;
  j["enhanced"] = r.enhanced ? Json(*r.enhanced) : Json(nullptr);
  j["made"] = stone_or_null(r.made);
  j["madeCount"] = r.made_count;
  j["stone"] = stone_or_null(r.stone);
  j["ore"] = r.ore;
  j["rolled"] = r.rolled ? Json(*r.rolled) : Json(nullptr);
  j["sold"] = number_or_null(r.sold);
  j["chestFilled"] = r.chest_filled;
  j["streakUp"] = r.streak_up;
  j["lucky"] = r.lucky;
  j["mine"] = r.mine ? *r.mine : Json(nullptr);
  return j;
}

void add_battle_entries(Json& result, const std::vector<Stone>& stones, const std::vector<RankReached>& ranks,
                        Json view) {
  // Starting from an array value makes an empty list come out as [] where a default Json would be
  // null.
  Json given = Json::array();
  for (const Stone& s : stones) given.push_back(stone_json(s));
  Json reached = Json::array();
  for (const RankReached& r : ranks) {
    Json one = Json::object();
    one["kind"] = r.kind;
    one["rank"] = r.rank;
    reached.push_back(std::move(one));
  }
  result["stones"] = std::move(given);
  result["ranks"] = std::move(reached);
  result["view"] = std::move(view);
}

}  // namespace tumbleden::game
