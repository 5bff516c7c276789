/*
 * Reads and writes the game's save, decides when a save goes to disk, and builds the view sent to
 * the manager window. Loading goes from parse_game_file down through one reader for each nested
 * record, and saving goes back through the matching writers, so the two sides must agree on keys
 * and shapes. A change is saved under the game lock, and the shared save mark, with its own mutex
 * taken inside that lock, remembers whether the disk is still owed a write. Views are built from
 * copied library and care facts, with the game locked last.
 */
#include "quest/game.hpp"

#include <chrono>
#include <mutex>

#include "base/clock.hpp"
#include "base/persist.hpp"
#include "app/state.hpp"
#include "quest/app.hpp"
#include "quest/care.hpp"
#include "quest/record_io.hpp"
#include "shell/app.hpp"

namespace tumbleden::game {
namespace {

using json::Reader;
namespace stream = json::stream;

// Far above the largest save a player can make; a larger file is damage, not progress.
constexpr std::size_t kMaxGameFileBytes = 16u << 20;

// A saved field has to appear here, in parse_game_file, in serialize_game and in same_record. Left
// out of serialize_game it is gone after the next restart; left out of same_record a change to it
// goes unnoticed there. The array's size has to follow the list.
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

Result<std::vector<std::string>> read_texts(Reader& r) { return io::read_list<std::string>(r, stream::read_text); }

// The fields here are read as optional, so a record without one of them keeps the value the member
// started with. Records that make no sense without a field, such as a bounty or an offer, use
// require instead.
Result<Away> read_away(Reader& r) {
  Away a;
  Result<void> read = io::read_record(r, kAwayKeys, "Away", false, [&](io::Fields& f) {
  f.read("gold", a.gold, io::read_finite);
  f.read("minutes", a.minutes, io::read_finite);
  f.read("treasures", a.treasures, stream::read_u32);
  f.read("treasureGold", a.treasure_gold, io::read_finite);
  f.read("mineMetres", a.mine_metres, stream::read_u32);
  f.read("mineCrystals", a.mine_crystals, io::read_finite);
  f.read("cartFull", a.cart_full, stream::read_bool);
  f.read("mineFossils", a.mine_fossils, [](Reader& e) { return io::read_list<std::uint32_t>(e, stream::read_u32); });
  f.read("mineHats", a.mine_hats, read_texts);
  f.read("mineFeats", a.mine_feats, read_texts);
  });
  if (!read) return make_error(read.error());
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

// Works in two passes because the type decides which other field matters and JSON members come in
// no fixed order. The first pass notes where the four known values begin; the second jumps to the
// tag, and then to the one value that tag needs.
Result<Task> read_task(Reader& r) {
  if (r.peek() != Reader::Kind::object)
    return make_error(fmt::format("invalid type: {}, expected internally tagged enum Task", json::describe(r.scalar())));
  // The tag may follow the fields it decides on.
  constexpr std::array<std::string_view, 4> keys = {"type", "kind", "stage", "region"};
  std::array<std::optional<Reader::Mark>, 4> at;
  r.find_members(keys, at);
  // Marks the place behind the object before any jumping back, so that reading can go on from
  // there.
  const Reader::Mark end = r.mark();
  // The inner function gathers the early returns, so the reset to the end mark runs after an error
  // as well as after a success.
  Result<Task> t = [&]() -> Result<Task> {
    if (!at[0]) return make_error("missing field `type`");
    r.reset(*at[0]);
    // The tag is worded as read_tag words it, which reads it from its object.
    Result<std::size_t> tag = json::read_tag(json::Json{{"type", r.scalar()}}, "type", "Task", kTaskNames);
    if (!tag) return make_error(tag.error());
    Task t;
    // The tag's index becomes the enum value, so kTaskNames must keep the order of TaskType.
    // write_task indexes the same table the other way.
    t.type = static_cast<TaskType>(*tag);
    auto missing = [](std::string_view key) { return make_error(fmt::format("missing field `{}`", key)); };
    switch (t.type) {
      case TaskType::kills:
      case TaskType::special: {
        if (!at[1]) return missing("kind");
        r.reset(*at[1]);
        Result<std::string> k = stream::read_text(r);
        if (!k) return make_error(fmt::format("kind: {}", k.error()));
        // A kills task takes whatever text it finds as its kind, while a special task is refused
        // unless the kind stands in kSpecialKinds.
        if (t.type == TaskType::special &&
            std::find(kSpecialKinds.begin(), kSpecialKinds.end(), *k) == kSpecialKinds.end())
          return make_error(fmt::format("kind: unknown variant `{}`, expected a special foe", *k));
        t.kind = std::move(k).value();
        break;
      }
      case TaskType::reach:
      case TaskType::region: {
        // The same index serves both keys and at: 2 is the stage, 3 the region. Both values end up
        // in t.number, and the type tells later which one it is.
        const std::size_t which = t.type == TaskType::reach ? 2 : 3;
        if (!at[which]) return missing(keys[which]);
        r.reset(*at[which]);
        Result<std::uint32_t> n = stream::read_u32(r);
        if (!n) return make_error(fmt::format("{}: {}", keys[which], n.error()));
        t.number = *n;
        break;
      }
      // The remaining types consist of their tag alone; a kind, stage or region given with them is
      // not looked at.
      default:
        break;
    }
    return t;
  }();
  r.reset(end);
  return t;
}

void write_task(io::PrettyWriter& w, const Task& t) {
  w.begin_object();
  w.key("type").text(kTaskNames[static_cast<std::size_t>(t.type)]);
  // Has to mirror the switch in read_task: a type that writes no field which the reader demands
  // would give a save that cannot be loaded again.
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

Result<Rarity> read_rarity(Reader& r) { return io::read_name<Rarity>(r, kRarityNames, "a rarity name"); }

// Only item and stone may be absent. A bounty that lacks its id, task, goal, progress, gold or xp
// is an error here, not a bounty filled up with zeros.
Result<Bounty> read_bounty(Reader& r) {
  Bounty b;
  Result<void> read = io::read_record(r, kBountyKeys, "Bounty", false, [&](io::Fields& f) {
  f.require("id", b.id, stream::read_u32);
  f.require("task", b.task, read_task);
  f.require("goal", b.goal, stream::read_u32);
  f.require("progress", b.progress, stream::read_u32);
  f.require("gold", b.gold, io::read_finite);
  f.require("xp", b.xp, stream::read_u32);
  f.read("item", b.item, [](Reader& e) { return io::read_nullable<Rarity>(e, read_rarity); });
  f.read("stone", b.stone, stream::read_bool);
  });
  if (!read) return make_error(read.error());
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
  // The key is written in both branches, since a bounty without an item is stored as an explicit
  // null, which read_nullable turns back into none.
  b.item ? write_item_rarity(w.key("item"), *b.item) : w.key("item").null();
  w.key("stone").boolean(b.stone);
  w.end_object();
}

Result<Board> read_board(Reader& r) {
  Board b;
  Result<void> read = io::read_record(r, kBoardKeys, "Board", false, [&](io::Fields& f) {
  // An empty slot is an entry of its own, stored as null, so the bounties after it keep their
  // index: none, A, none comes back as three slots with A still in the second.
  f.read("slots", b.slots, [](Reader& e) {
    return io::read_list<std::optional<Bounty>>(e, [](Reader& s) { return io::read_nullable<Bounty>(s, read_bounty); });
  });
  f.read("refilledAt", b.refilled_at, stream::read_u64);
  f.read("chest", b.chest, stream::read_u32);
  f.read("chests", b.chests, stream::read_u32);
  f.read("streak", b.streak, stream::read_u32);
  f.read("streakDay", b.streak_day, stream::read_i32);
  });
  if (!read) return make_error(read.error());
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

// An offer needs both its item and its price. A place with nothing for sale is not an offer with
// empty fields but a null in the stock list, handled by read_shop.
Result<ShopOffer> read_offer(Reader& r) {
  ShopOffer o;
  Result<void> read = io::read_record(r, kOfferKeys, "ShopOffer", false, [&](io::Fields& f) {
  f.require("item", o.item, [](Reader& e) { return parse_item(e); });
  f.require("price", o.price, io::read_finite);
  });
  if (!read) return make_error(read.error());
  return o;
}

Result<ShopState> read_shop(Reader& r) {
  ShopState s;
  Result<void> read = io::read_record(r, kShopKeys, "ShopState", false, [&](io::Fields& f) {
  f.read("stock", s.stock, [](Reader& e) {
    return io::read_list<std::optional<ShopOffer>>(e, [](Reader& o) { return io::read_nullable<ShopOffer>(o, read_offer); });
  });
  f.read("refreshedAt", s.refreshed_at, stream::read_u64);
  f.read("rerolls", s.rerolls, stream::read_u32);
  });
  if (!read) return make_error(read.error());
  return s;
}

void write_shop(io::PrettyWriter& w, const ShopState& s) {
  w.begin_object();
  io::write_list(w.key("stock"), s.stock, [](io::PrettyWriter& o, const std::optional<ShopOffer>& offer) {
    // Writing null instead of skipping the place keeps the offers behind it at the same index
    // after loading.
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

Result<ActivePotion> read_potion(Reader& r) {
  ActivePotion p;
  Result<void> read = io::read_record(r, kPotionKeys, "ActivePotion", false, [&](io::Fields& f) {
  // The name's position in kPotionNames gives the kind, and write_potion looks the name up by the
  // same number, so table and enum must stay in step.
  f.require("kind", p.kind, [](Reader& e) { return io::read_name<PotionKind>(e, kPotionNames, "a potion kind"); });
  f.require("level", p.level, stream::read_u8);
  f.require("until", p.until, stream::read_u64);
  });
  if (!read) return make_error(read.error());
  return p;
}

void write_potion(io::PrettyWriter& w, const ActivePotion& p) {
  w.begin_object();
  w.key("kind").text(kPotionNames[static_cast<std::size_t>(p.kind)]);
  w.key("level").number(p.level);
  w.key("until").number(p.until);
  w.end_object();
}

// The outer list holds one row for each colour and each row one count for each size;
// serialize_game writes the rows in that same order. Swapping the two dimensions would put counts
// under the wrong stones.
Result<StonePouch> read_pouch(Reader& r) {
  return io::read_fixed<std::array<std::uint32_t, kStoneSizes>, kStoneColours>(
      r, [](Reader& row) { return io::read_fixed<std::uint32_t, kStoneSizes>(row, stream::read_u32); });
}

}  // namespace

// Compares the fields that go into the file and leaves out rev, which rises with every save
// request. Two states that differ only in rev therefore count as the same record.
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
  // Tested before any parsing, so an oversized file costs no more than this comparison. The limit
  // is 16 * 1,048,576 = 16,777,216 bytes, and a file of exactly that size still passes.
  if (bytes.size() > kMaxGameFileBytes)
    return make_error(fmt::format("the file is {} bytes, more than a save can hold", bytes.size()));
  return json::read_strict<GameState>(bytes, {}, [](Reader& r) -> Result<GameState> {
    GameState g;
    // Cleared before the fields are read, so that a file without a version comes out as version 0
    // and not with whatever version a new state starts with.
    g.version = 0;
    Result<void> read = io::read_record(r, kGameKeys, "GameState", false, [&](io::Fields& f) {
    f.read("version", g.version, stream::read_u32);
    f.read("gold", g.gold, io::read_finite);
    f.read("heroes", g.heroes, [](Reader& e) { return io::read_map<Hero>(e, [](Reader& h) { return parse_hero(h); }); });
    f.read("cleared", g.cleared, stream::read_u32);
    f.read("record", g.record, stream::read_u32);
    f.read("hats", g.hats, read_texts);
    f.read("party", g.party, read_texts);
    f.read("reserve", g.reserve, io::read_optional_text);
    f.read("stars", g.stars, stream::read_u32);
    f.read("rebirths", g.rebirths, stream::read_u32);
    f.read("paidTo", g.paid_to, stream::read_u32);
    f.read("replays", g.replays, stream::read_u64);
    f.read("away", g.away, read_away);
    f.read("xp", g.xp, stream::read_u32);
    f.read("book", g.book, [](Reader& e) { return io::read_map<std::uint32_t>(e, stream::read_u32); });
    f.read("recentKinds", g.recent_kinds, read_texts);
    f.read("flawless", g.flawless, stream::read_u32);
    f.read("salt", g.salt, stream::read_u64);
    f.read("rolls", g.rolls, stream::read_u64);
    f.read("bag", g.bag, [](Reader& e) { return io::read_list<Item>(e, [](Reader& i) { return parse_item(i); }); });
    f.read("bagUpgrades", g.bag_upgrades, stream::read_u32);
    f.read("nextItem", g.next_item, stream::read_u32);
    f.read("shop", g.shop, read_shop);
    f.read("bounties", g.bounties, [](Reader& e) { return io::read_list<Bounty>(e, read_bounty); });
    f.read("board", g.board, read_board);
    f.read("nextBounty", g.next_bounty, stream::read_u32);
    f.read("potions", g.potions, [](Reader& e) { return io::read_list<ActivePotion>(e, read_potion); });
    f.read("stones", g.stones, read_pouch);
    f.read("ore", g.ore, stream::read_u32);
    f.read("stash", g.stash, [](Reader& e) { return io::read_map<double>(e, io::read_finite); });
    f.read("mine", g.mine, read_mine_state);
    });
    if (!read) return make_error(read.error());
    return g;
  });
}

// A full parse whose result is thrown away. write_game_file_then passes it to the saver as the
// test for a readable save, so a rule added to the parser also applies to what is written.
bool check_game_file(std::string_view bytes) { return parse_game_file(bytes).ok(); }

Result<std::string> serialize_game(const GameState& g) {
  // About what a hero in full gear and an item take, so the text is seldom copied while it grows.
  const std::size_t items = g.bag.size() + g.shop.stock.size() + g.board.slots.size() + g.bounties.size();
  // Only a starting size, not a limit: 10 heroes and 50 items give 16384 + 32000 + 20000 = 68384.
  // Empty shop places and board slots count as items too, which merely reserves a little more.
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
  // Written by hand as a list of lists, one inner list for each row of the pouch, which is the
  // shape read_pouch expects.
  w.key("stones").begin_array();
  for (const auto& row : g.stones) io::write_numbers<std::uint32_t>(w, row);
  w.end_array();
  w.key("ore").number(g.ore);
  io::write_map(w.key("stash"), g.stash, [](io::PrettyWriter& o, double d) { o.real(d); });
  write_mine_state(w.key("mine"), g.mine);
  w.end_object();
  return std::move(w).finish();
}

void write_game_file(const std::filesystem::path& path, const GameState& game) { write_game_file_then(path, game, {}); }

// The text is made here, on the calling thread, so the saver gets finished bytes and no reference
// to the game. The caller can release the game lock as soon as this returns.
void write_game_file_then(const std::filesystem::path& path, const GameState& game, persist::Done done) {
  persist::save_state_bytes(path, serialize_game(game), check_game_file, std::move(done));
}

// Answers with a reference and never adds an entry: an unknown pet gets one shared, unchanging
// fresh hero. A reference to a stored hero holds only while its map entry does, so keep the game
// lock while using it.
const Hero& hero_of_pet(const GameState& game, std::string_view pet_key) {
  static const Hero fresh;
  auto it = game.heroes.find(pet_key);
  return it == game.heroes.end() ? fresh : it->second;
}

// These three pass straight through to the writers above, which are private to this file, so that
// records written elsewhere have the same form as in the save.
void write_away_record(io::PrettyWriter& w, const Away& away) { write_away(w, away); }
void write_bounty_record(io::PrettyWriter& w, const Bounty& bounty) { write_bounty(w, bounty); }
void write_potion_record(io::PrettyWriter& w, const ActivePotion& potion) { write_potion(w, potion); }

CoinFacts coin_facts(const GameState& game, std::string_view pet_key) {
  CoinFacts facts;
  facts.cleared = game.cleared;
  facts.stars = game.stars;
  // Looks the pet up without inserting it; a pet with no stash entry leaves coins at its starting
  // value.
  if (auto it = game.stash.find(pet_key); it != game.stash.end()) facts.coins = it->second;
  return facts;
}

// One mark for the whole program, made at the first call. Its fields are read and changed under
// its own mutex, since a write's outcome may be reported apart from the game lock.
GameSaveState& game_save_mark() {
  static GameSaveState m;
  return m;
}

namespace {

// Hands the state to the saver as the request numbered `generation`; its write clears the debt
// unless a later request came since.
void write_owed(const std::filesystem::path& path, const GameState& game, std::uint64_t generation) {
  // The callback captures the number alone, so it stays valid after the game has changed. If
  // request 7 is written when the count already stands at 8, pending stays set; the same happens
  // when the write fails.
  write_game_file_then(path, game, [generation](bool written) {
    GameSaveState& m = game_save_mark();
    std::lock_guard lock(m.mu);
    if (written && m.generation == generation) m.pending = false;
  });
}

}  // namespace

// The caller must already hold the game lock, as save_game_state does, because the state is
// changed and then turned into text here. With force off, saves are spaced out and a skipped one
// stays owed.
void save_game_locked(const std::filesystem::path& path, GameState& game, bool force) {
  // Raised even when the write below is put off, so a view built afterwards carries a new number
  // for the changed state.
  game.rev += 1;
  GameSaveState& m = game_save_mark();
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(m.mu);
    const auto now = clock().mono();
    // Counted and marked as pending before the time test, so a save that returns early is still
    // found by flush_if_pending or covered by the next write.
    generation = ++m.generation;
    m.pending = true;
    // The cast drops fractions: 119.9 seconds count as 119 and wait, 120 go through. Without an
    // earlier save there is nothing to wait for, so the first request writes at once.
    if (!force && m.last_save && std::chrono::duration_cast<std::chrono::seconds>(now - *m.last_save).count() <= 119)
      return;
    // The wait runs from handing the save over, not from its reaching the disk, so a slow or
    // failed write does not bring the next unforced one forward.
    m.last_save = now;
  }
  // Outside the mark: a job this one replaces reports on this thread.
  write_owed(path, game, generation);
}

// Takes the game lock first and the mark's mutex inside it, the same order as flush_if_pending.
// Code that holds the mark and then asks for the game could deadlock with either.
void save_game_state(AppState& state, bool force) {
  auto game = state.game.lock();
  save_game_locked(state.paths.game, *game, force);
}

// This and the next two hand out references into the state, not copies. The game has to be locked
// by the caller before use, while quest_looking is atomic and needs no lock.
Guarded<GameState>& game_of(AppState& state) { return state.game; }
const std::filesystem::path& game_path(AppState& state) { return state.paths.game; }
std::atomic<bool>& quest_looking(AppState& state) { return state.quest_looking; }
// The answer holds for the moment of the call; the library lock is released on return, so the pet
// may be gone by the time the caller acts on it.
bool pet_in_library(AppState& state, std::string_view pet_key) {
  auto library = state.library.lock();
  return library->pets.find(std::string(pet_key)) != library->pets.end();
}

// Answers everything under one library lock, so the check of the keys and the lists describe the
// same library.
LibraryFacts library_facts(AppState& state, const std::vector<std::string_view>& keys, bool want_keys,
                           bool want_pets) {
  LibraryFacts facts;
  auto library = state.library.lock();
  for (std::string_view key : keys) {
    if (library->pets.find(std::string(key)) != library->pets.end()) continue;
    // Stops at the first key not found: for a, b, c with b and c unknown, missing is b, and the
    // lists stay empty even if they were asked for.
    facts.missing = std::string(key);
    return facts;
  }
  if (want_keys) {
    facts.keys.reserve(library->pets.size());
    for (const auto& [key, entry] : library->pets) facts.keys.push_back(key);
  }
  if (want_pets) {
    facts.pets.reserve(library->pets.size());
    for (const auto& [key, entry] : library->pets) facts.pets.push_back({key, entry.kind, entry.animation.has_value()});
  }
  return facts;
}

// Gathers its facts in steps, copying what it needs from the library first. That lock ends with
// its block, so this function does not hold the library and the game together.
GameView build_game_view(AppState& state) {
  ViewFacts facts;
  {
    auto library = state.library.lock();
    facts.library_keys.reserve(library->pets.size());
    for (const auto& [key, entry] : library->pets) facts.library_keys.push_back(key);
  }
  facts.care = snapshot_care_needs(state);
  // Works from the snapshot just taken, so the needs of the pets out agree with the needs of all
  // pets in the same view.
  facts.pets_out = needs_of_pets_out(state, facts.care);
  facts.now = now_unix_seconds();
  // Locked last and kept until the return, so the rev handed back belongs to exactly the state
  // that was written as text.
  auto game = state.game.lock();
  Result<std::string> text = write_game_view(*game, facts);
  // Empty when the writer failed (its one failure: text that is not UTF-8).
  return GameView{text ? std::move(text).value() : std::string(), game->rev};
}

// Builds nothing unless the manager window exists, as the view would have no receiver. A view that
// could not be written is empty and is not sent.
void emit_game_changed(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state || !app.window("manager")) return;
  if (GameView view = build_game_view(*state); !view.json.empty()) app.emit_to("manager", "game-changed", view.json);
}

// Forces the save, so the wait between saves does not apply. The view is built after it and so
// shows the raised rev. The game lock is released in between, which lets another thread's change
// slip into the view as well.
GameView save_and_emit_game_changed(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return {};
  save_game_state(*state, true);
  GameView view = build_game_view(*state);
  if (!view.json.empty()) app.emit_to("manager", "game-changed", view.json);
  return view;
}

// Records a debt without writing or raising rev. The new number matters as much as the flag: it
// stops a write already under way, which lacks this change, from clearing pending.
void mark_game_save_pending() {
  GameSaveState& m = game_save_mark();
  std::lock_guard lock(m.mu);
  ++m.generation;
  m.pending = true;
}

// Writes what earlier requests put off, and does nothing when no write is owed. The game is locked
// before the mark is read, so the text holds the changes made under that lock up to now.
void flush_if_pending(AppState& state) {
  auto game = state.game.lock();
  GameSaveState& m = game_save_mark();
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(m.mu);
    if (!m.pending) return;
    // Takes the current number instead of a new one, since nothing has changed. A successful write
    // then clears pending, and a failed one leaves it set for the next flush.
    generation = m.generation;
    m.last_save = clock().mono();
  }
  write_owed(state.paths.game, *game, generation);
}

}  // namespace tumbleden::game
