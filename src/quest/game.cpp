#include "quest/game.hpp"

#include <chrono>
#include <mutex>

#include "base/clock.hpp"
#include "base/persist.hpp"
#include "app/state.hpp"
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

void write_away(io::PrettyWriter& w, const Away& a) {
  w.begin_object();
  w.key("gold").real(a.gold);
  w.key("minutes").real(a.minutes);
  w.key("treasures").number(a.treasures);
  w.key("treasureGold").real(a.treasure_gold);
  w.key("mineMetres").number(a.mine_metres);
  w.key("mineCrystals").real(a.mine_crystals);
  w.key("cartFull").boolean(a.cart_full);
  io::write_numbers<std::uint32_t>(w.key("mineFossils"), a.mine_fossils);
  io::write_texts(w.key("mineHats"), a.mine_hats);
  io::write_texts(w.key("mineFeats"), a.mine_feats);
  w.end_object();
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

void write_task(io::PrettyWriter& w, const Task& t) {
  w.begin_object();
  w.key("type").text(kTaskNames[static_cast<std::size_t>(t.type)]);
  switch (t.type) {
    case TaskType::kills:
    case TaskType::special:
      w.key("kind").text(t.kind);
      break;
    case TaskType::reach:
      w.key("stage").number(t.number);
      break;
    case TaskType::region:
      w.key("region").number(t.number);
      break;
    default:
      break;
  }
  w.end_object();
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

void write_bounty(io::PrettyWriter& w, const Bounty& b) {
  w.begin_object();
  w.key("id").number(b.id);
  write_task(w.key("task"), b.task);
  w.key("goal").number(b.goal);
  w.key("progress").number(b.progress);
  w.key("gold").real(b.gold);
  w.key("xp").number(b.xp);
  b.item ? write_item_rarity(w.key("item"), *b.item) : w.key("item").null();
  w.key("stone").boolean(b.stone);
  w.end_object();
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

void write_board(io::PrettyWriter& w, const Board& b) {
  w.begin_object();
  io::write_list(w.key("slots"), b.slots, [](io::PrettyWriter& o, const std::optional<Bounty>& s) {
    s ? write_bounty(o, *s) : o.null();
  });
  w.key("refilledAt").number(b.refilled_at);
  w.key("chest").number(b.chest);
  w.key("chests").number(b.chests);
  w.key("streak").number(b.streak);
  w.key("streakDay").number(b.streak_day);
  w.end_object();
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

void write_shop(io::PrettyWriter& w, const ShopState& s) {
  w.begin_object();
  io::write_list(w.key("stock"), s.stock, [](io::PrettyWriter& o, const std::optional<ShopOffer>& offer) {
    if (!offer) return o.null();
    o.begin_object();
    write_item(o.key("item"), offer->item);
    o.key("price").real(offer->price);
    o.end_object();
  });
  w.key("refreshedAt").number(s.refreshed_at);
  w.key("rerolls").number(s.rerolls);
  w.end_object();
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

void write_potion(io::PrettyWriter& w, const ActivePotion& p) {
  w.begin_object();
  w.key("kind").text(kPotionNames[static_cast<std::size_t>(p.kind)]);
  w.key("level").number(p.level);
  w.key("until").number(p.until);
  w.end_object();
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

Result<std::string> serialize_game(const GameState& g) {
  // About what a hero in full gear and an item take, so the text is seldom copied while it grows.
  const std::size_t items = g.bag.size() + g.shop.stock.size() + g.board.slots.size() + g.bounties.size();
  io::PrettyWriter w(16384 + 3200 * g.heroes.size() + 400 * items);
  w.begin_object();
  w.key("version").number(g.version);
  w.key("gold").real(g.gold);
  io::write_map(w.key("heroes"), g.heroes, write_hero);
  w.key("cleared").number(g.cleared);
  w.key("record").number(g.record);
  io::write_texts(w.key("hats"), g.hats);
  io::write_texts(w.key("party"), g.party);
  w.key("reserve").optional_text(g.reserve);
  w.key("stars").number(g.stars);
  w.key("rebirths").number(g.rebirths);
  w.key("paidTo").number(g.paid_to);
  w.key("replays").number(g.replays);
  write_away(w.key("away"), g.away);
  w.key("xp").number(g.xp);
  io::write_map(w.key("book"), g.book, [](io::PrettyWriter& o, std::uint32_t n) { o.number(n); });
  io::write_texts(w.key("recentKinds"), g.recent_kinds);
  w.key("flawless").number(g.flawless);
  w.key("salt").number(g.salt);
  w.key("rolls").number(g.rolls);
  io::write_list(w.key("bag"), g.bag, write_item);
  w.key("bagUpgrades").number(g.bag_upgrades);
  w.key("nextItem").number(g.next_item);
  write_shop(w.key("shop"), g.shop);
  io::write_list(w.key("bounties"), g.bounties, write_bounty);
  write_board(w.key("board"), g.board);
  w.key("nextBounty").number(g.next_bounty);
  io::write_list(w.key("potions"), g.potions, write_potion);
  w.key("stones").begin_array();
  for (const auto& row : g.stones) io::write_numbers<std::uint32_t>(w, row);
  w.end_array();
  w.key("ore").number(g.ore);
  io::write_map(w.key("stash"), g.stash, [](io::PrettyWriter& o, double d) { o.real(d); });
  write_mine_state(w.key("mine"), g.mine);
  w.end_object();
  return std::move(w).finish();
}

void write_game_file(const std::filesystem::path& path, const GameState& game) {
  persist::save_state_bytes(path, serialize_game(game), check_game_file);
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

void save_game_locked(const std::filesystem::path& path, GameState& game, bool force) {
  game.rev += 1;
  persist::SaveMark& m = game_save_mark();
  std::lock_guard lock(m.mu);
  const auto now = clock().mono();
  const bool saved_before = m.last_save != std::chrono::steady_clock::time_point{};
  if (!force && saved_before && std::chrono::duration_cast<std::chrono::seconds>(now - m.last_save).count() <= 119) {
    m.pending = true;
    return;
  }
  write_game_file(path, game);
  m.last_save = now;
  m.pending = false;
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
