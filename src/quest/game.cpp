#include "quest/game.hpp"

#include <chrono>
#include <mutex>

#include "core/clock.hpp"
#include "core/persist.hpp"
#include "core/state.hpp"
#include "quest/record_io.hpp"

namespace tumbleden::game {
namespace {

using json::Json;

// Far above the largest save a player can make; a larger file is damage, not progress.
constexpr std::size_t kMaxGameFileBytes = 16u << 20;

constexpr std::array<std::string_view, 31> kGameKeys = {
    "version",   "gold",     "heroes",      "cleared", "record",  "hats",     "party",       "reserve",
    "stars",     "rebirths", "paidTo",      "replays", "away",    "xp",       "book",        "recentKinds",
    "flawless",  "salt",     "rolls",       "bag",     "bagUpgrades", "nextItem", "shop",     "bounties",
    "board",     "nextBounty", "potions",   "stones",  "ore",     "stash",    "mine"};
constexpr std::array<std::string_view, 10> kAwayKeys = {"gold",        "minutes",      "treasures", "treasureGold",
                                                        "mineMetres",  "mineCrystals", "cartFull",  "mineFossils",
                                                        "mineHats",    "mineFeats"};
constexpr std::array<std::string_view, 8> kBountyKeys = {"id", "task", "goal", "progress", "gold", "xp", "item", "stone"};
constexpr std::array<std::string_view, 6> kBoardKeys = {"slots", "refilledAt", "chest", "chests", "streak", "streakDay"};
constexpr std::array<std::string_view, 3> kShopKeys = {"stock", "refreshedAt", "rerolls"};
constexpr std::array<std::string_view, 2> kOfferKeys = {"item", "price"};
constexpr std::array<std::string_view, 3> kPotionKeys = {"kind", "level", "until"};

Result<std::vector<std::string>> read_texts(const Json& v) { return io::read_list<std::string>(v, json::read_text); }

Result<Away> read_away(const Json& v) {
  Away a;
  io::Fields f(v, kAwayKeys, "Away");
  f.read("gold", a.gold, io::read_finite);
  f.read("minutes", a.minutes, io::read_finite);
  f.read("treasures", a.treasures, json::read_u32);
  f.read("treasureGold", a.treasure_gold, io::read_finite);
  f.read("mineMetres", a.mine_metres, json::read_u32);
  f.read("mineCrystals", a.mine_crystals, io::read_finite);
  f.read("cartFull", a.cart_full, json::read_bool);
  f.read("mineFossils", a.mine_fossils, [](const Json& e) { return io::read_list<std::uint32_t>(e, json::read_u32); });
  f.read("mineHats", a.mine_hats, read_texts);
  f.read("mineFeats", a.mine_feats, read_texts);
  if (Result<void> r = f.done(); !r) return make_error(r.error());
  return a;
}

Json write_away(const Away& a) {
  Json j = Json::object();
  j["gold"] = a.gold;
  j["minutes"] = a.minutes;
  j["treasures"] = a.treasures;
  j["treasureGold"] = a.treasure_gold;
  j["mineMetres"] = a.mine_metres;
  j["mineCrystals"] = a.mine_crystals;
  j["cartFull"] = a.cart_full;
  j["mineFossils"] = io::list(a.mine_fossils);
  j["mineHats"] = io::list(a.mine_hats);
  j["mineFeats"] = io::list(a.mine_feats);
  return j;
}

Result<Task> read_task(const Json& v) {
  Result<std::size_t> tag = json::read_tag(v, "type", "Task", kTaskNames);
  if (!tag) return make_error(tag.error());
  Task t;
  t.type = static_cast<TaskType>(*tag);
  auto own = [&](std::string_view key) -> const Json* {
    auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
  };
  auto missing = [](std::string_view key) { return make_error(fmt::format("missing field `{}`", key)); };
  switch (t.type) {
    case TaskType::kills:
    case TaskType::special: {
      const Json* kind = own("kind");
      if (!kind) return missing("kind");
      Result<std::string> k = json::read_text(*kind);
      if (!k) return make_error(fmt::format("kind: {}", k.error()));
      if (t.type == TaskType::special && std::find(kSpecialKinds.begin(), kSpecialKinds.end(), *k) == kSpecialKinds.end())
        return make_error(fmt::format("kind: unknown variant `{}`, expected a special foe", *k));
      t.kind = std::move(k).value();
      break;
    }
    case TaskType::reach:
    case TaskType::region: {
      const char* key = t.type == TaskType::reach ? "stage" : "region";
      const Json* n = own(key);
      if (!n) return missing(key);
      Result<std::uint32_t> r = json::read_u32(*n);
      if (!r) return make_error(fmt::format("{}: {}", key, r.error()));
      t.number = *r;
      break;
    }
    default:
      break;
  }
  return t;
}

Json write_task(const Task& t) {
  Json j = Json::object();
  j["type"] = kTaskNames[static_cast<std::size_t>(t.type)];
  switch (t.type) {
    case TaskType::kills:
    case TaskType::special:
      j["kind"] = t.kind;
      break;
    case TaskType::reach:
      j["stage"] = t.number;
      break;
    case TaskType::region:
      j["region"] = t.number;
      break;
    default:
      break;
  }
  return j;
}

Result<Rarity> read_rarity(const Json& v) { return io::read_name<Rarity>(v, kRarityNames, "a rarity name"); }

Result<Bounty> read_bounty(const Json& v) {
  Bounty b;
  io::Fields f(v, kBountyKeys, "Bounty");
  f.require("id", b.id, json::read_u32);
  f.require("task", b.task, read_task);
  f.require("goal", b.goal, json::read_u32);
  f.require("progress", b.progress, json::read_u32);
  f.require("gold", b.gold, io::read_finite);
  f.require("xp", b.xp, json::read_u32);
  f.read("item", b.item, [](const Json& e) { return io::read_nullable<Rarity>(e, read_rarity); });
  f.read("stone", b.stone, json::read_bool);
  if (Result<void> r = f.done(); !r) return make_error(r.error());
  return b;
}

Json write_bounty(const Bounty& b) {
  Json j = Json::object();
  j["id"] = b.id;
  j["task"] = write_task(b.task);
  j["goal"] = b.goal;
  j["progress"] = b.progress;
  j["gold"] = b.gold;
  j["xp"] = b.xp;
  j["item"] = b.item ? write_item_rarity(*b.item) : Json(nullptr);
  j["stone"] = b.stone;
  return j;
}

Result<Board> read_board(const Json& v) {
  Board b;
  io::Fields f(v, kBoardKeys, "Board");
  f.read("slots", b.slots, [](const Json& e) {
    return io::read_list<std::optional<Bounty>>(e, [](const Json& s) { return io::read_nullable<Bounty>(s, read_bounty); });
  });
  f.read("refilledAt", b.refilled_at, json::read_u64);
  f.read("chest", b.chest, json::read_u32);
  f.read("chests", b.chests, json::read_u32);
  f.read("streak", b.streak, json::read_u32);
  f.read("streakDay", b.streak_day, json::read_i32);
  if (Result<void> r = f.done(); !r) return make_error(r.error());
  return b;
}

Json write_board(const Board& b) {
  Json j = Json::object();
  j["slots"] = io::list(b.slots, [](const std::optional<Bounty>& s) { return s ? write_bounty(*s) : Json(nullptr); });
  j["refilledAt"] = b.refilled_at;
  j["chest"] = b.chest;
  j["chests"] = b.chests;
  j["streak"] = b.streak;
  j["streakDay"] = b.streak_day;
  return j;
}

Result<ShopOffer> read_offer(const Json& v) {
  ShopOffer o;
  io::Fields f(v, kOfferKeys, "ShopOffer");
  f.require("item", o.item, parse_item);
  f.require("price", o.price, io::read_finite);
  if (Result<void> r = f.done(); !r) return make_error(r.error());
  return o;
}

Result<ShopState> read_shop(const Json& v) {
  ShopState s;
  io::Fields f(v, kShopKeys, "ShopState");
  f.read("stock", s.stock, [](const Json& e) {
    return io::read_list<std::optional<ShopOffer>>(e, [](const Json& o) { return io::read_nullable<ShopOffer>(o, read_offer); });
  });
  f.read("refreshedAt", s.refreshed_at, json::read_u64);
  f.read("rerolls", s.rerolls, json::read_u32);
  if (Result<void> r = f.done(); !r) return make_error(r.error());
  return s;
}

Json write_shop(const ShopState& s) {
  Json j = Json::object();
  j["stock"] = io::list(s.stock, [](const std::optional<ShopOffer>& o) {
    if (!o) return Json(nullptr);
    Json offer = Json::object();
    offer["item"] = write_item(o->item);
    offer["price"] = o->price;
    return offer;
  });
  j["refreshedAt"] = s.refreshed_at;
  j["rerolls"] = s.rerolls;
  return j;
}

Result<ActivePotion> read_potion(const Json& v) {
  ActivePotion p;
  io::Fields f(v, kPotionKeys, "ActivePotion");
  f.require("kind", p.kind, [](const Json& e) { return io::read_name<PotionKind>(e, kPotionNames, "a potion kind"); });
  f.require("level", p.level, json::read_u8);
  f.require("until", p.until, json::read_u64);
  if (Result<void> r = f.done(); !r) return make_error(r.error());
  return p;
}

Json write_potion(const ActivePotion& p) {
  Json j = Json::object();
  j["kind"] = kPotionNames[static_cast<std::size_t>(p.kind)];
  j["level"] = p.level;
  j["until"] = p.until;
  return j;
}

Result<StonePouch> read_pouch(const Json& v) {
  return io::read_fixed<std::array<std::uint32_t, kStoneSizes>, kStoneColours>(
      v, [](const Json& row) { return io::read_fixed<std::uint32_t, kStoneSizes>(row, json::read_u32); });
}

persist::SaveMark& game_save_mark() {
  static persist::SaveMark m;
  return m;
}

}  // namespace

bool GameState::same_record(const GameState& o) const {
  return version == o.version && gold == o.gold && heroes == o.heroes && cleared == o.cleared && record == o.record &&
         hats == o.hats && party == o.party && reserve == o.reserve && stars == o.stars && rebirths == o.rebirths &&
         paid_to == o.paid_to && replays == o.replays && away == o.away && xp == o.xp && book == o.book &&
         recent_kinds == o.recent_kinds && flawless == o.flawless && salt == o.salt && rolls == o.rolls &&
         bag == o.bag && bag_upgrades == o.bag_upgrades && next_item == o.next_item && shop == o.shop &&
         bounties == o.bounties && board == o.board && next_bounty == o.next_bounty && potions == o.potions &&
         stones == o.stones && ore == o.ore && stash == o.stash && mine == o.mine;
}

GameState default_game_state() { return GameState{}; }

Result<GameState> parse_game_file(std::string_view bytes) {
  if (bytes.size() > kMaxGameFileBytes)
    return make_error(fmt::format("the file is {} bytes, more than a save can hold", bytes.size()));
  Result<Json> parsed = json::parse_strict(bytes);
  if (!parsed) return make_error(parsed.error());
  const Json& v = *parsed;
  if (!v.is_object()) return make_error(fmt::format("invalid type: {}, expected struct GameState", json::describe(v)));

  GameState g;
  g.version = 0;
  io::Fields f(v, kGameKeys, "GameState");
  f.read("version", g.version, json::read_u32);
  f.read("gold", g.gold, io::read_finite);
  f.read("heroes", g.heroes, [](const Json& e) { return io::read_map<Hero>(e, parse_hero); });
  f.read("cleared", g.cleared, json::read_u32);
  f.read("record", g.record, json::read_u32);
  f.read("hats", g.hats, read_texts);
  f.read("party", g.party, read_texts);
  f.read("reserve", g.reserve, io::read_optional_text);
  f.read("stars", g.stars, json::read_u32);
  f.read("rebirths", g.rebirths, json::read_u32);
  f.read("paidTo", g.paid_to, json::read_u32);
  f.read("replays", g.replays, json::read_u64);
  f.read("away", g.away, read_away);
  f.read("xp", g.xp, json::read_u32);
  f.read("book", g.book, [](const Json& e) { return io::read_map<std::uint32_t>(e, json::read_u32); });
  f.read("recentKinds", g.recent_kinds, read_texts);
  f.read("flawless", g.flawless, json::read_u32);
  f.read("salt", g.salt, json::read_u64);
  f.read("rolls", g.rolls, json::read_u64);
  f.read("bag", g.bag, [](const Json& e) { return io::read_list<Item>(e, parse_item); });
  f.read("bagUpgrades", g.bag_upgrades, json::read_u32);
  f.read("nextItem", g.next_item, json::read_u32);
  f.read("shop", g.shop, read_shop);
  f.read("bounties", g.bounties, [](const Json& e) { return io::read_list<Bounty>(e, read_bounty); });
  f.read("board", g.board, read_board);
  f.read("nextBounty", g.next_bounty, json::read_u32);
  f.read("potions", g.potions, [](const Json& e) { return io::read_list<ActivePotion>(e, read_potion); });
  f.read("stones", g.stones, read_pouch);
  f.read("ore", g.ore, json::read_u32);
  f.read("stash", g.stash, [](const Json& e) { return io::read_map<double>(e, io::read_finite); });
  f.read("mine", g.mine, read_mine_state);
  if (Result<void> r = f.done(); !r) return make_error(r.error());
  return g;
}

bool check_game_file(std::string_view bytes) { return parse_game_file(bytes).ok(); }

Json write_game_json(const GameState& g) {
  Json j = Json::object();
  j["version"] = g.version;
  j["gold"] = g.gold;
  j["heroes"] = io::map(g.heroes, write_hero);
  j["cleared"] = g.cleared;
  j["record"] = g.record;
  j["hats"] = io::list(g.hats);
  j["party"] = io::list(g.party);
  j["reserve"] = io::text_or_null(g.reserve);
  j["stars"] = g.stars;
  j["rebirths"] = g.rebirths;
  j["paidTo"] = g.paid_to;
  j["replays"] = g.replays;
  j["away"] = write_away(g.away);
  j["xp"] = g.xp;
  j["book"] = io::map(g.book, [](std::uint32_t n) { return Json(n); });
  j["recentKinds"] = io::list(g.recent_kinds);
  j["flawless"] = g.flawless;
  j["salt"] = g.salt;
  j["rolls"] = g.rolls;
  j["bag"] = io::list(g.bag, write_item);
  j["bagUpgrades"] = g.bag_upgrades;
  j["nextItem"] = g.next_item;
  j["shop"] = write_shop(g.shop);
  j["bounties"] = io::list(g.bounties, write_bounty);
  j["board"] = write_board(g.board);
  j["nextBounty"] = g.next_bounty;
  j["potions"] = io::list(g.potions, write_potion);
  j["stones"] = g.stones;
  j["ore"] = g.ore;
  j["stash"] = io::map(g.stash, [](double d) { return Json(d); });
  j["mine"] = write_mine_state(g.mine);
  return j;
}

Result<std::string> serialize_game(const GameState& game) { return json::to_pretty(write_game_json(game)); }

void write_game_file(const std::filesystem::path& path, const GameState& game) {
  persist::save_state_file(path, write_game_json(game), check_game_file);
}

const Hero& hero_of_pet(const GameState& game, std::string_view pet_key) {
  static const Hero fresh;
  auto it = game.heroes.find(pet_key);
  return it == game.heroes.end() ? fresh : it->second;
}

CoinFacts coin_facts(const GameState& game, std::string_view pet_key) {
  CoinFacts facts;
  facts.cleared = game.cleared;
  facts.stars = game.stars;
  if (auto it = game.stash.find(pet_key); it != game.stash.end()) facts.coins = it->second;
  return facts;
}

void mark_game_save_pending() {
  persist::SaveMark& m = game_save_mark();
  std::lock_guard lock(m.mu);
  m.pending = true;
}

void flush_if_pending(AppState& state) {
  auto game = state.game.lock();
  persist::SaveMark& m = game_save_mark();
  std::lock_guard lock(m.mu);
  if (!m.pending) return;
  write_game_file(state.paths.game, *game);
  m.last_save = clock().mono();
  m.pending = false;
}

}  // namespace tumbleden::game
