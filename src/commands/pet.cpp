/*
 * Answers the pet pages' commands and those that summon, dismiss and size pets. A page is known by
 * its window label, which finds its record in pet_windows: pet_init stores its channel and returns
 * its start-up facts, pet_ready lets the window be shown, and later calls move it, shape it and
 * report its pose and care. Locks are taken in short separate blocks, so a window may vanish
 * between two of them and its record is looked up again. pet_ready, pet_set_frame and
 * pet_set_shape hand their window work to the main thread.
 */
#include "commands/pet.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "commands/card.hpp"
#include "base/clock.hpp"
#include "pages/events.hpp"
#include "app/instances.hpp"
#include "app/state.hpp"
#include "desktop/card.hpp"
#include "desktop/tray.hpp"
#include "pets/cursor.hpp"
#include "pets/pet.hpp"
#include "pets/pets.hpp"
#include "quest/care.hpp"
#include "quest/app.hpp"
#include "quest/game.hpp"
#include "base/log.hpp"

namespace tumbleden::commands {
using json::Json;

namespace {

constexpr std::string_view kLogTarget = "tumbleden_lib::commands::pet";
constexpr std::size_t kMaxLogChars = 2000;

std::string not_found(std::string_view name) { return fmt::format("pet not found: {}", name); }

// Takes exactly four 32-bit integers. The position may be negative but the two sizes may not: [-5,
// 0, 10, 10] is read, [0, 0, -1, 10] is refused.
Result<shell::InputRect> read_rect(const Json& v) {
  if (!v.is_array())
    return make_error(fmt::format("invalid type: {}, expected a rectangle [x, y, w, h]", json::describe(v)));
  if (v.size() != 4) return make_error(fmt::format("invalid length {}, expected a rectangle [x, y, w, h]", v.size()));
  std::int32_t n[4];
  for (std::size_t i = 0; i < 4; ++i) {
    Result<std::int32_t> r = json::read_i32(v[i]);
    if (!r) return make_error(r.error());
    n[i] = *r;
  }
  for (std::size_t i = 2; i < 4; ++i)
    if (n[i] < 0) return make_error(fmt::format("invalid value: integer `{}`, expected a size of 0 or more", n[i]));
  return shell::InputRect{n[0], n[1], n[2], n[3]};
}

// Reads a size a page asks for its window.
Result<void> check_side(std::string_view key, const std::optional<double>& side) {
  // An absent side passes, since a page may move its window without sizing it. NaN and infinity
  // are refused along with sizes out of range, before any of them reaches the window.
  if (!side || (std::isfinite(*side) && *side >= 1 && *side <= kMaxWindowSide)) return {};
  return make_error(invalid_args_text(
      key, "pet_set_frame",
      fmt::format("invalid value: {}, expected a size from 1 to {}", *side, static_cast<int>(kMaxWindowSide))));
}

}  // namespace

Result<InputShape> read_arg(const Json& value, ArgTag<InputShape>) {
  if (!value.is_array()) return make_error(fmt::format("invalid type: {}, expected a sequence", json::describe(value)));
  // Counted before anything is read: a page cannot make the program build a huge region.
  if (value.size() > kMaxShapeRects)
    return make_error(fmt::format("invalid length {}, expected at most {} rectangles", value.size(), kMaxShapeRects));
  InputShape shape;
  shape.rects.reserve(value.size());
  for (const Json& element : value) {
    // The first bad rectangle fails the whole argument, so no half-read shape is handed on.
    Result<shell::InputRect> r = read_rect(element);
    if (!r) return make_error(r.error());
    shape.rects.push_back(*r);
  }
  return shape;
}

// Accepts the name as plain text or as a map with one key and a null value: "petted" and
// {"petted": null} mean the same.
Result<PetCareAction> read_arg(const Json& value, ArgTag<PetCareAction>) {
  std::string name;
  if (value.is_string()) {
    name = value.get<std::string>();
  } else if (value.is_object()) {
    if (value.size() != 1)
      return make_error(fmt::format("invalid length {}, expected map with a single key", value.size()));
    if (!value.begin().value().is_null())
      return make_error(fmt::format("invalid type: {}, expected unit", json::describe(value.begin().value())));
    name = value.begin().key();
  } else {
    return make_error(fmt::format("invalid type: {}, expected enum PetCareAction", json::describe(value)));
  }
  if (name == "petted") return PetCareAction::Petted;
  if (name == "wake") return PetCareAction::Wake;
  return make_error(fmt::format("unknown variant `{}`, expected `petted` or `wake`", name));
}

std::string loggable_page_text(std::string_view message) {
  std::string out;
  std::size_t chars = 0;
  // The limit counts characters taken from the message, not bytes written, so an escape such as \n
  // uses up one, and well-formed text is cut between characters.
  for (std::size_t i = 0; i < message.size() && chars < kMaxLogChars; ++chars) {
    const auto lead = static_cast<unsigned char>(message[i]);
    const std::size_t len = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
    // substr stops at the end of the message, so a sequence cut short there gives a shorter piece,
    // and the position moves by what was really taken.
    const std::string_view ch = message.substr(i, len);
    i += ch.size();
    // A line of the page's must stay one line of the log, with nothing a terminal would act on.
    const bool c1 = ch.size() == 2 && lead == 0xc2 && static_cast<unsigned char>(ch[1]) < 0xa0;
    if (lead == '\n') {
      out += "\\n";
    } else if (lead == '\r') {
      out += "\\r";
    } else if (lead == '\t') {
      out += "\\t";
    } else if (lead < 0x20 || lead == 0x7f) {
      out += fmt::format("\\u{{{:x}}}", lead);
    } else if (c1) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(ch[1]));
    } else {
      out += ch;
    }
  }
  return out;
}

// ---- the pet pages' commands ------------------------------------------------------------------------------

Result<Json> pet_init(const CommandContext& ctx, std::shared_ptr<shell::Channel> channel) {
  AppState& state = ctx.state;
  Instance instance;
  pets::Frame frame;
  {
    auto windows = state.pet_windows.lock();
    auto it = windows->find(ctx.window);
    if (it == windows->end()) return make_error(not_found(ctx.window));
    // Copied, because the record may go with its window once the lock is released.
    instance = it->second.instance;
    frame = it->second.frame;
  }
  std::optional<library::LibraryEntry> entry;
  {
    auto library = state.library.lock();
    if (auto it = library->pets.find(instance.pet_key); it != library->pets.end()) entry = it->second;
  }
  if (!entry) {
    // The pet left the library while its window was open: its window goes too.
    bool closed = false;
    for (const Instance& out : snapshot_instances(state)) {
      if (out.id != instance.id) continue;
      pets::close_pet_window(ctx.app, out.id);
      closed = true;
    }
    // The event and the tray follow only if a window was really closed, while the page gets the
    // not-found error either way.
    if (closed) {
      emit_instances_changed(ctx.app);
      rebuild_tray_menu(ctx.app);
    }
    return make_error(not_found(instance.pet_key));
  }
  // One copy serves the rest of the answer, so its parts agree and the settings lock isn't held
  // meanwhile.
  const Settings settings = state.settings.copy();
  const pets::Displays displays = pets::current_displays(ctx.app);
  bool hidden_mark = false;
  {
    // Looked up again, since the window may have gone after the first block. In that case the
    // channel isn't kept, but the page still gets its answer.
    auto windows = state.pet_windows.lock();
    if (auto it = windows->find(ctx.window); it != windows->end()) {
      // A reloaded page starts afresh: no pose, no walk, not near.
      PetWindow& w = it->second;
      w.channel = std::move(channel);
      w.near = false;
      w.walk.reset();
      w.pose.reset();
      hidden_mark = w.hidden;
    }
  }
  std::optional<Needs> needs = settings.care ? needs_of_pet(state, instance.pet_key) : std::nullopt;
  std::optional<std::string> hat;
  int stash = 0;
  {
    auto game = state.game.lock();
    if (settings.quest) hat = game::hero_of_pet(*game, instance.pet_key).hat;
    if (settings.quest && settings.quest_coins) {
      auto held = game->stash.find(instance.pet_key);
      // A pet without a stash counts as 0. The page is sent the step that coin_step makes of the
      // amount, not the amount itself.
      stash = game::coin_step(held == game->stash.end() ? 0 : held->second, game->cleared, game->stars);
    }
  }
  Json start = Json::object();
  start["pet"] = library::write_library_entry(*entry);
  start["instance"] = write_instance_json(instance);
  start["settings"] = settings_to_json(settings);
  start["displays"] = pets::write_display_list(displays.displays);
  start["x"] = frame.x;
  start["y"] = frame.y;
  start["paused"] = state.paused.load();
  // Either is enough: all pets hidden, or the mark on this window alone.
  start["hidden"] = state.hidden.load() || hidden_mark;
  start["dormant"] = state.dormancy.load() != 0;
  start["pen"] = nullptr;  // no top-bar walking area on this desktop
  start["den"] = nullptr;  // the notch island is never up here
  start["needs"] = needs ? write_needs(*needs) : Json(nullptr);
  start["hat"] = hat ? Json(*hat) : Json(nullptr);
  start["stash"] = stash;
  start["quiet"] = state.quiet.load();
  start["saver"] = state.energy_saver.load();
  start["mover"] = false;  // no backend walker: the page walks its pet
  start["hits"] = false;   // the page decides its clicks with its own input shape
  return start;
}

// The window is shown from here, once its page reports itself ready. The record is marked ready
// even if the window stays hidden, and the lock is released before the main thread is asked to
// show it.
void pet_ready(const CommandContext& ctx) {
  bool found = false, hidden_mark = false;
  {
    auto windows = ctx.state.pet_windows.lock();
    if (auto it = windows->find(ctx.window); it != windows->end()) {
      it->second.ready = true;
      hidden_mark = it->second.hidden;
      found = true;
    }
  }
  wake_cursor_watcher(ctx.state);
  // A window without a record is on its way out.
  if (!found || hidden_mark || ctx.state.hidden.load()) return;
  // The label is copied and the window looked up on the main thread, because it may be gone by the
  // time this runs.
  ctx.app.run_on_main([&app = ctx.app, label = ctx.window] {
    if (auto w = app.window(label)) pets::show_pet_window(*w);
  });
}

Result<void> pet_set_frame(const CommandContext& ctx, double x, double y, std::optional<double> w,
                           std::optional<double> h) {
  if (Result<void> r = check_side("w", w); !r) return r;
  if (Result<void> r = check_side("h", h); !r) return r;
  std::shared_ptr<shell::Window> window = ctx.app.window(ctx.window);
  if (!window) return make_error(fmt::format("window not found: {}", ctx.window));
  // Resizing needs both sides; with only one given, the window moves and keeps its size.
  const bool resize = w && h;
  // A refusal by run_on_main is reported as the program closing, and the frame recorded below is
  // then left as it was.
  if (!ctx.app.run_on_main([window, resize, x, y, w, h] {
        if (resize) {
          window->set_size(pets::saturate_int(*w), pets::saturate_int(*h));
          pets::set_size_request_clamped(*window, *w, *h);
        }
        window->set_position(pets::saturate_int(x), pets::saturate_int(y));
      }))
    return make_error("Tumbleden is closing");
  auto windows = ctx.state.pet_windows.lock();
  if (auto it = windows->find(ctx.window); it != windows->end()) {
    pets::Frame& f = it->second.frame;
    // The record keeps the page's exact numbers, while the window gets the whole ones that
    // saturate_int makes of them.
    f.x = x;
    f.y = y;
    if (w) f.w = *w;
    if (h) f.h = *h;
  }
  return {};
}

Result<void> pet_set_interactive(const CommandContext& ctx, bool interactive) {
  return pets::set_window_interactive(ctx.app, ctx.window, !interactive);
}

Result<void> pet_set_shape(const CommandContext& ctx, std::optional<InputShape> rects) {
  {
    auto windows = ctx.state.pet_windows.lock();
    // Only a missing argument marks the window as having no shape. An empty list still counts as a
    // shape, one without rectangles.
    if (auto it = windows->find(ctx.window); it != windows->end()) it->second.no_shape = !rects;
  }
  std::optional<std::vector<shell::InputRect>> shape;
  if (rects) shape = std::move(rects->rects);
  if (!ctx.app.run_on_main([&app = ctx.app, label = ctx.window, shape = std::move(shape)] {
        if (auto w = app.window(label)) pets::set_input_shape(*w, shape);
      }))
    return make_error("Tumbleden is closing");
  return {};
}

void pet_set_scale(const CommandContext& ctx, double scale) {
  {
    auto windows = ctx.state.pet_windows.lock();
    // Only the record changes here, with the scale clamped first. The event below goes out even if
    // the window has no record.
    if (auto it = windows->find(ctx.window); it != windows->end()) it->second.instance.scale = clamp_pet_scale(scale);
  }
  emit_instances_changed(ctx.app);
}

void pet_persist(const CommandContext& ctx, double x, double y, Lane) {
  {
    auto windows = ctx.state.pet_windows.lock();
    if (auto it = windows->find(ctx.window); it != windows->end()) {
      Instance& i = it->second.instance;
      // Kept as whole numbers: 10.6 is saved as 11.
      i.x = std::round(x);
      i.y = std::round(y);
      i.lane = Lane::Bottom;  // pets walk the bottom lane only here, whichever the page names
    }
  }
  emit_instances_changed(ctx.app);
}

void pet_care(const CommandContext& ctx, PetCareAction action) {
  if (!ctx.state.settings.lock()->care) return;
  std::optional<std::string> key;
  {
    auto windows = ctx.state.pet_windows.lock();
    if (auto it = windows->find(ctx.window); it != windows->end()) key = it->second.instance.pet_key;
  }
  if (!key) return;
  // The change is passed as a function, so it works on the needs that change_needs hands it and
  // not on a copy read earlier.
  change_needs(ctx.state, *key, [action](Needs& n) {
    if (action == PetCareAction::Petted) {
      n.fun += 6;
      n.bond += 1;
      return;
    }
    // Reached for Wake alone, because Petted has returned above.
    apply_sleep_rule(n, false);
  });
  emit_care_changed(ctx.app, {*key});
  save_care_file(ctx.app);
}

// Any level other than "error" is logged as info, so an unknown level doesn't lose the message.
void pet_log(const CommandContext& ctx, std::string level, std::string message) {
  const std::string text = loggable_page_text(message);
  if (level == "error")
    log::error(kLogTarget, "[{}] {}", ctx.window, text);
  else
    log::info(kLogTarget, "[{}] {}", ctx.window, text);
}

void pet_nudge(const CommandContext& ctx) { buddy::wake_buddy_thread(ctx.state.buddy_wake, {.show_on = ctx.window}); }

// Gives a pet's hit masks from the cache if they still fit its sheet, and otherwise through load.
// No lock is held while load runs, as it may be slow. Two callers can therefore load the same
// masks at once, and the one that stores last stays in the cache.
Result<pets::Masks> masks_of_pet(AppState& state, const std::string& key, const MasksLoader& load) {
  std::optional<library::MasksSource> source;
  {
    auto library = state.library.lock();
    source = library::locate_pet_masks(*library, key);
  }
  if (!source) return make_error(not_found(key));
  {
    // A cached entry counts only while its cells, cell size and sheet hash match, so a pet whose
    // sheet was replaced is loaded again under the same key.
    auto cache = state.hit_masks.lock();
    if (auto it = cache->find(key);
        it != cache->end() &&
        library::masks_match_sheet(*it->second, source->cells, source->cell_w, source->cell_h, source->sheet_hash))
      return it->second;
  }
  library::LibResult<std::string> bytes = load(*source);
  if (!bytes) return make_error(bytes.error().text);
  std::optional<library::HitMasks> parsed = library::parse_hit_masks(*bytes);
  if (!parsed) return make_error("unreadable hit masks");
  // Shared and constant, so a pose slot can go on using these masks after the cache has replaced
  // them.
  pets::Masks masks = std::make_shared<const library::HitMasks>(std::move(*parsed));
  (*state.hit_masks.lock())[key] = masks;
  return masks;
}

Result<void> store_pet_pose(AppState& state, const std::string& label, pets::PetPose pose, const MasksLoader& load) {
  std::string key;
  {
    auto windows = state.pet_windows.lock();
    auto it = windows->find(label);
    if (it == windows->end()) return make_error(not_found(label));
    key = it->second.instance.pet_key;
  }
  // Runs with the windows unlocked, because loading may take a while. That is why the record is
  // looked up again below and not reached through the old iterator.
  Result<pets::Masks> masks = masks_of_pet(state, key, load);
  auto windows = state.pet_windows.lock();
  auto it = windows->find(label);
  if (it == windows->end()) return {};  // the window went while the masks were loaded
  std::optional<pets::PoseSlot>& slot = it->second.pose;
  if (!masks) {
    // The old pose is dropped as well, so it isn't kept beside masks that may no longer fit the
    // pet.
    slot.reset();
    return make_error(masks.error());
  }
  if (!slot) {
    // Logged only when the slot goes from empty to filled, not for each pose. pet_init empties it,
    // so a reloaded page is logged afresh.
    log::info(kLogTarget, "[{}] the backend now tells when the cursor is over the pet", label);
    slot = pets::PoseSlot{std::move(pose), std::move(*masks)};
  } else {
    slot->pose = std::move(pose);
    slot->masks = std::move(*masks);
  }
  return {};
}

Result<void> pet_pose(const CommandContext& ctx, pets::PetPose pose) {
  return store_pet_pose(ctx.state, ctx.window, std::move(pose), library::load_or_build_hit_masks);
}

// On leaving, closes the card if it is this pet's hover card. On entering, it gathers the pet's
// record, library entry and frame in separate locked blocks, claims the card for this label, then
// stores and sends the message and places the card. Any missing piece ends the call quietly.
void pet_hover(const CommandContext& ctx, bool on) {
  AppState& state = ctx.state;
  shell::App& app = ctx.app;
  // Exactly one "pet-" names the record: the label is the caller's own.
  const std::string label = "pet-" + std::string(pet_id_of(ctx.window));
  if (!on) {
    bool mine = false;
    {
      auto card = state.card.lock();
      // A card that shows a nudge or already belongs to another pet stays open, so a late leave
      // from one pet doesn't close the next one's card.
      mine = card->pet == label && !card->nudge;
    }
    // The test's outcome is carried out of the block so that close_card runs without the card lock
    // held here.
    if (mine) close_card(app);
    return;
  }
  // A nudge on the card is never covered by a hover card.
  const bool hover_card = state.settings.lock()->hover_card;
  if (!hover_card || card_shows_nudge(state)) return;
  Instance instance;
  pets::Frame frame;
  {
    auto windows = state.pet_windows.lock();
    auto it = windows->find(label);
    if (it == windows->end()) return;
    instance = it->second.instance;
    frame = it->second.frame;
  }
  std::optional<library::LibraryEntry> entry;
  {
    auto library = state.library.lock();
    if (auto it = library->pets.find(instance.pet_key); it != library->pets.end()) entry = it->second;
  }
  if (!entry) return;
  // Made before the card's state is touched, so a failure leaves that state as it was.
  if (Result<void> made = ensure_card_window(app); !made) {
    log::error("tumbleden_lib::windows::card", "could not open the card: {}", made.error());
    return;
  }
  const CardPlacement placement =
      place_card(pets::current_displays(app).displays, frame, instance.lane, kCardWidth, card_start_height(state));
  std::optional<std::string> previous;
  {
    auto card = state.card.lock();
    // The label shown before is kept for move_card_attention, which gets the old and the new one
    // after the lock is released.
    previous = card->pet;
    card->pet = label;
    card->nudge.reset();
    // A new hover starts its time afresh, and the reset below forgets when the cursor left an
    // earlier one.
    card->shown_at = clock().mono();
    card->left_at.reset();
    card->card_frame = {placement.x, placement.y, placement.w, placement.h};
    card->pet_frame = frame;
  }
  wake_cursor_watcher(state);
  move_card_attention(state, previous, label);
  card_msg::Show show;
  bool quest = true;
  {
    auto settings = state.settings.lock();
    show.care = settings->care;
    show.theme = settings->theme;
    show.motion = settings->motion;
    quest = settings->quest;
  }
  if (show.care) show.needs = needs_of_pet(state, instance.pet_key);
  if (quest) {
    auto game = state.game.lock();
    const game::Hero hero = game::hero_of_pet(*game, instance.pet_key);
    show.level = hero.level;
    show.tier = hero.tier;
  }
  show.pet = std::move(*entry);
  show.instance = instance;
  // The same message is stored as the last one and then sent, so the two can't differ.
  const CardMessage message = std::move(show);
  *state.last_card_message.lock() = message;
  send_to_card(state, message);
  set_card_bounds(app, placement);
}

Result<void> pet_walk(const CommandContext&, pets::WalkLeg) {
  // No backend walker: the page keeps walking its pet itself.
  return make_error("the pet has no window");
}

Json pet_walk_stop(const CommandContext& ctx, std::uint32_t leg, bool rewind) {
  auto windows = ctx.state.pet_windows.lock();
  auto it = windows->find(ctx.window);
  // The leg must be the one now under way: a stop for leg 3 that arrives when leg 4 has begun
  // leaves leg 4 alone and answers null.
  if (it == windows->end() || !it->second.walk || it->second.walk->leg.id != leg) return nullptr;
  // Moved out before the slot is cleared, because the answer is built from it. With rewind the
  // page gets the state stored with the leg, otherwise the slot's present one.
  pets::WalkSlot slot = std::move(*it->second.walk);
  it->second.walk.reset();
  return Json{
      {"leg", slot.leg.id}, {"state", pets::write_walk_state(rewind ? slot.leg.state : slot.now)}, {"end", nullptr}};
}

Json pet_collect(const CommandContext& ctx) {
  const auto answer = [](const game::CollectResult& got) {
    Json j = Json::object();
    // JSON has no infinity or NaN, so such an amount goes out as null.
    j["gold"] = std::isfinite(got.gold) ? Json(got.gold) : Json(nullptr);
    j["ore"] = got.ore;
    return j;
  };
  // Cuts the window's name from its first "pet-" on: "x-pet-7" gives "pet-7". A name without it
  // gives an empty label.
  const std::size_t from = ctx.window.find("pet-");
  const std::string label = from == std::string::npos ? std::string() : ctx.window.substr(from);
  std::string key;
  {
    auto windows = ctx.state.pet_windows.lock();
    auto it = windows->find(label);
    // An unknown window and switched-off coins both answer with a default result, so the page
    // finds the same two keys as after a real collection.
    if (it == windows->end()) return answer({});
    key = it->second.instance.pet_key;
  }
  if (!quest_coins_on(ctx.state)) return answer({});
  const bool looking = ctx.state.quest_looking.load();
  game::CollectResult got;
  {
    auto game = ctx.state.game.lock();
    got = game::take_stash(*game, key, looking);
  }
  // Done even when nothing was taken, whereas the save and the event below need gold above 0.
  refresh_coin_steps(ctx.app);
  if (got.gold > 0) {
    game::save_game_state(ctx.state, true);
    game::emit_game_changed(ctx.app);
  }
  return answer(got);
}

// ---- summoning and sending home ------------------------------------------------------------------------

Result<Json> summon(const CommandContext& ctx, std::string key) {
  Result<std::string> id = pets::summon_pet(ctx.app, key);
  if (!id) return make_error(id.error());
  return Json(*id);
}

Json summon_many(const CommandContext& ctx, std::vector<std::string> keys) {
  // A failure is the text of the answer and not a failed call; null means there was none.
  std::optional<std::string> failure = pets::summon_many(ctx.app, keys);
  return failure ? Json(*failure) : Json(nullptr);
}

void dismiss_pet(const CommandContext& ctx, std::string key) { pets::dismiss_pets(ctx.app, {key}); }
void dismiss_many(const CommandContext& ctx, std::vector<std::string> keys) { pets::dismiss_pets(ctx.app, keys); }
void set_pet_scale(const CommandContext& ctx, std::string key, double scale) {
  pets::set_pet_scale(ctx.app, key, scale);
}

}  // namespace tumbleden::commands
