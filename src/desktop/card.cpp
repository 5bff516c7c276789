/*
 * Keeps a single card window beside one pet: works out its place and tail, fills it with JSON
 * messages and opens, refits or closes it. show_nudge_card copies the pet's frame, makes sure the
 * window exists, records pet, nudge and bounds in the shared card state, then sends the message
 * and posts the bounds to the main thread. refit_card repeats the placement from that recorded
 * state when the pet or the height has changed. Shared state is copied out in short lock scopes,
 * so code that runs after a gap checks again that the card still belongs to the same pet.
 */
#include "desktop/card.hpp"

#include <algorithm>
#include <cmath>

#include "buddy/nudge.hpp"
#include "base/clock.hpp"
#include "app/state.hpp"
#include "desktop/notch.hpp"
#include "shell/app.hpp"
#include "base/log.hpp"

namespace tumbleden {
namespace {

using json::Json;

constexpr std::string_view kNotch = "notch";
constexpr std::string_view kLogTarget = "tumbleden_lib::windows::card";

constexpr double kGap = 4;         // between pet and card, and the side margin in the work area
constexpr double kTailInset = 20;  // the tail keeps this far from either card edge
constexpr std::size_t kCharsPerLine = 30;

// JSON has no NaN or infinity, so such values are written as null.
Json number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

Json needs_or_null(const std::optional<Needs>& needs) { return needs ? write_needs(*needs) : Json(nullptr); }

template <class T>
Json or_null(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

// One overload for each message kind, picked by std::visit; a new kind without an overload does
// not compile. The "type" word tells the page which keys follow, and absent optionals are written
// as null so that their keys are still there.
struct Fields {
  Json& j;
  void operator()(const card_msg::Show& m) {
    j["type"] = "show";
    j["pet"] = library::write_library_entry(m.pet);
    j["instance"] = write_instance_json(m.instance);
    j["needs"] = needs_or_null(m.needs);
    j["care"] = m.care;
    j["theme"] = theme_word(m.theme);
    j["motion"] = motion_word(m.motion);
    j["level"] = or_null(m.level);
    j["tier"] = or_null(m.tier);
  }
  void operator()(const card_msg::Update& m) {
    j["type"] = "update";
    j["instance"] = write_instance_json(m.instance);
    j["needs"] = needs_or_null(m.needs);
  }
  void operator()(const card_msg::Notice& m) {
    j["type"] = "notice";
    j["text"] = m.text;
  }
  void operator()(const card_msg::Nudge& m) {
    j["type"] = "nudge";
    j["nudge"] = buddy::write_nudge(m.nudge);
    j["theme"] = theme_word(m.theme);
    j["tailX"] = number(m.tail_x);
    j["below"] = m.below;
  }
};

// Unicode code points: every byte that does not continue a sequence.
std::size_t code_points(std::string_view s) {
  // "é" is the bytes C3 A9: the second masks to 0x80 and is skipped, so it counts as one.
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

double lines_of(std::string_view s) {
  // Division rounded up: 30 characters give 59 / 30 = 1 line and 31 give 60 / 30 = 2. Empty text
  // gives 0 and is raised to one line.
  return static_cast<double>(std::max<std::size_t>(1, (code_points(s) + kCharsPerLine - 1) / kCharsPerLine));
}

void send_attention(AppState& state, const std::string& label, bool on) {
  auto windows = state.pet_windows.lock();
  if (auto it = windows->find(label); it != windows->end())
    pets::send_pet_message(it->second.channel, pets::msg::Attention{on});
}

void store_last_message(AppState& state, const CardMessage& message) { *state.last_card_message.lock() = message; }

}  // namespace

// Attention moves from the card's previous pet to this one; posts only, under the map's lock.
void move_card_attention(AppState& state, const std::optional<std::string>& previous, const std::string& label) {
  auto windows = state.pet_windows.lock();
  // When the card stays with the same pet no "off" is sent, just the "on" below.
  if (previous && *previous != label)
    if (auto it = windows->find(*previous); it != windows->end())
      pets::send_pet_message(it->second.channel, pets::msg::Attention{false});
  if (auto it = windows->find(label); it != windows->end())
    pets::send_pet_message(it->second.channel, pets::msg::Attention{true});
}

Json write_card_message(const CardMessage& message) {
  Json j = Json::object();
  std::visit(Fields{j}, message);
  return j;
}

// ---- placement ---------------------------------------------------------------------------------------------

double card_start_height(AppState& state) { return state.settings.lock()->care ? kCardHeightCare : kCardHeightPlain; }

CardPlacement place_card(const std::vector<pets::DisplayInfo>& displays, const pets::Frame& pet, Lane lane, double cw,
                         double ch) {
  const double cx = pet.x + pet.w / 2, cy = pet.y + pet.h / 2;
  double left = 4, top = 0, right = 1440, bottom = 900;
  if (!displays.empty()) {
    auto holds = [&](const pets::DisplayInfo& d) { return cx >= d.x && cx < d.x + d.w && cy >= d.y && cy < d.y + d.h; };
    // The pet's centre decides the display. A pet whose centre is on none of them is placed by the
    // first display.
    auto found = std::find_if(displays.begin(), displays.end(), holds);
    const pets::DisplayInfo& d = found == displays.end() ? displays.front() : *found;
    left = d.wx + kGap;
    top = d.wy;
    right = d.wx + d.ww;
    bottom = d.wy + d.wh;
  }
  // With a work area from 0 to 1440 and a card 300 wide, x may run from 4 to 1440 - 300 - 4 =
  // 1136. If the card is wider than the area, the limit falls back to the left margin, so the
  // card's left side stays in view.
  const double max_x = std::max(right - cw - kGap, left);
  CardPlacement p;
  p.w = cw;
  p.h = ch;
  // A pet in the bottom lane gets the card above it if there is room: with the pet at y 700 and a
  // height of 200 the card starts at 496. At y 100 it would start at -104, above the work area, so
  // it goes below instead, as it does for the other lanes.
  if (lane == Lane::Bottom && pet.y - ch - kGap >= top) {
    p.y = pet.y - ch - kGap;
    p.below = false;
  } else {
    // Near the lower edge the card is pulled up to end at the bottom of the work area, which can
    // lay it over the pet; it still counts as below.
    p.y = std::min(pet.y + pet.h + kGap, bottom - ch);
    p.below = true;
  }
  p.x = std::min(std::max(cx - cw / 2, left), max_x);
  p.x = std::round(p.x);
  p.y = std::round(p.y);
  return p;
}

double card_tail_x(double pet_x, double pet_w, double card_x, double card_w) {
  // The tail is measured from the card's left edge. A pet at 1400, 40 wide, under a card at 1136,
  // 300 wide, asks for 1420 - 1136 = 284 and gets the limit 280. A card narrower than two insets
  // puts the tail at the inset.
  const double limit = std::max(card_w - kTailInset, kTailInset);
  return std::round(std::min(std::max(pet_x + pet_w / 2 - card_x, kTailInset), limit));
}

double estimate_nudge_height(const buddy::Nudge& nudge) {
  // A guess for a new nudge, from line counts alone. A text of 31 characters with two buttons and
  // no steps gives 18 * 2 + 42 = 78, plus 36 for the buttons and 12 at the end: 126. Three or more
  // buttons take 74 instead of 36.
  double h = 18 * lines_of(nudge.text) + 42;
  for (const buddy::NudgeStep& step : nudge.steps) h += 18 * lines_of(step.label) + 6;
  if (!nudge.steps.empty()) h += 6;
  h += nudge.buttons.size() < 3 ? 36 : 74;
  return std::round(h + 12);
}

std::optional<double> fitted_card_height(double height) {
  // std::clamp would let NaN through, so it is turned away first. refit_card reads an empty height
  // as "keep the present one". Rounding up keeps a fraction of a point from cutting off the
  // content.
  if (!std::isfinite(height)) return std::nullopt;
  return std::ceil(std::clamp(height, kCardMinFit, kCardMaxFit));
}

// ---- the window ------------------------------------------------------------------------------------------

Result<void> ensure_card_window(shell::App& app) {
  if (app.window(kCardLabel)) return {};
  auto state = app.try_state<AppState>();
  if (!state) return make_error("Tumbleden is still starting");
  const double height = card_start_height(*state);
  const bool protect = state->settings.lock()->hide_from_capture;

  shell::WindowOptions o;
  o.label = std::string(kCardLabel);
  o.url = "card.html";
  o.title = std::string(kCardTitle);
  o.width = static_cast<int>(kCardWidth);
  o.height = pets::saturate_int(height);
  o.visible = false;
  o.resizable = false;
  o.transparent = true;
  o.decorations = false;
  o.always_on_top = true;
  o.all_workspaces = true;
  o.skip_taskbar = true;
  o.focusable = false;
  o.companion = true;

  // Made and set up in one job on the main thread, so the card is never up without override-redirect;
  // a second caller that lost the race finds the window made.
  Result<void> made = make_error("Tumbleden is closing");
  // The result starts as an error, so if the job is not run the caller sees a failure and not a
  // window that does not exist.
  app.run_on_main_sync([&] {
    if (app.window(kCardLabel)) {
      made = {};
      return;
    }
    Result<std::shared_ptr<shell::Window>> w = app.create_window(o);
    if (!w) {
      made = make_error(w.error());
      return;
    }
    made = {};
    shell::Window& window = **w;
    pets::set_size_request_clamped(window, kCardWidth, height);
    pets::make_override_redirect(window);
    pets::fix_webview_zoom(app, window);
    (void)pets::send_window_flag_request(window, protect);  // the desktop may offer no protection
  });
  return made;
}

void send_to_card(AppState& state, const CardMessage& message) {
  // Held while writing and sending, so messages reach the page in the order of the calls.
  auto channel = state.card_channel.lock();
  // Without a connected page the message is dropped here; nothing is queued.
  if (*channel) (*channel)->send(write_card_message(message));
}

namespace {

// Size, GTK size request and place on the main thread, then show and raise when asked; posted, never waited for.
void post_bounds(shell::App& app, const CardPlacement& p, bool show) {
  if (!app.window(kCardLabel)) return;
  const int w = pets::saturate_int(p.w), h = pets::saturate_int(p.h);
  const int x = pets::saturate_int(p.x), y = pets::saturate_int(p.y);
  app.run_on_main([&app, w, h, x, y, show] {
    // Looked up again because the window may have gone between posting and running.
    auto window = app.window(kCardLabel);
    auto state = app.try_state<AppState>();
    if (!window || !state) return;
    window->set_size(w, h);
    pets::set_size_request_clamped(*window, w, h);
    window->set_position(x, y);
    // A refit stops here, so moving or resizing a hidden card does not bring it up.
    if (!show) return;
    // A web view mapped before its page has drawn holds the main loop until it has, up to half a
    // second, while the page's load waits on that loop: everything would stop and the card show
    // empty. The first card shows when its page connects (show_waiting_card).
    if (!*state->card_channel.lock()) return;
    window->show();
    raise_card_window(app);
  });
}

}  // namespace

void set_card_bounds(shell::App& app, const CardPlacement& p) { post_bounds(app, p, true); }

void show_waiting_card(shell::App& app) {
  // Size and place need no work here: post_bounds applies them even when it leaves the window
  // hidden for want of a channel.
  app.run_on_main([&app] {
    auto state = app.try_state<AppState>();
    // A card closed meanwhile stays hidden.
    if (!state || !state->card.lock()->pet) return;
    if (auto window = app.window(kCardLabel)) {
      window->show();
      raise_card_window(app);
    }
  });
}

void raise_card_window(shell::App& app) {
  auto window = app.window(kCardLabel);
  if (window && window->is_visible()) window->raise();
}

bool card_shows_nudge(AppState& state) {
  auto card = state.card.lock();
  // Both are needed: close_card clears the pet but leaves the last nudge key in place.
  return card->pet && card->nudge;
}

void close_card(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  std::optional<std::string> pet;
  {
    auto card = state->card.lock();
    // The pet is taken out under one lock, so of two closings at once just one goes on to end the
    // attention and hide the window. A moved-from optional still holds a value, hence the reset.
    pet = std::move(card->pet);
    card->pet.reset();
  }
  if (!pet) return;
  send_attention(*state, *pet, false);
  if (!app.window(kCardLabel)) return;
  app.run_on_main([&app] {
    if (auto window = app.window(kCardLabel)) window->hide();
  });
}

void close_card_of_pet(shell::App& app, std::string_view pet_label) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  {
    auto card = state->card.lock();
    // A closed card has no pet and compares unequal, so it returns here too. The lock ends with
    // this block because close_card takes it again.
    if (card->pet != pet_label) return;
  }
  close_card(app);
}

void refresh_card_care(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  std::string label;
  {
    auto card = state->card.lock();
    // A card showing a nudge has no needs to update, so it is left alone.
    if (!card->pet || card->nudge) return;
    label = *card->pet;
  }
  std::optional<Instance> instance;
  {
    auto windows = state->pet_windows.lock();
    if (auto it = windows->find(label); it != windows->end()) instance = it->second.instance;
  }
  // The card's pet no longer has a window, so the card closes with it.
  if (!instance) return close_card(app);
  std::optional<Needs> needs;
  // With care off the needs stay empty and reach the page as null.
  if (state->settings.lock()->care) needs = stored_needs(*state, instance->pet_key);
  send_to_card(*state, card_msg::Update{*instance, needs});
}

bool show_nudge_card(shell::App& app, std::string_view pet_label, const buddy::Nudge& nudge, Theme theme, bool fresh) {
  auto state = app.try_state<AppState>();
  if (!state) return false;
  const std::string label(pet_label);
  pets::Frame frame;
  Lane lane = Lane::Bottom;
  {
    auto windows = state->pet_windows.lock();
    auto it = windows->find(label);
    // The failures come before any card state is changed: false means an earlier card and its pet
    // are left as they were.
    if (it == windows->end()) return false;
    frame = it->second.frame;
    lane = it->second.instance.lane;
  }
  // Called with no lock held, since it waits for the main thread and a job there may need the same
  // locks.
  if (Result<void> made = ensure_card_window(app); !made) {
    log::error(kLogTarget, "could not open the speech bubble: {}", made.error());
    return false;
  }
  std::optional<std::string> previous;
  std::optional<buddy::NudgeKey> previous_nudge;
  std::chrono::steady_clock::time_point previous_start;
  double previous_height = 0;
  {
    auto card = state->card.lock();
    // Read before the new values overwrite them; height and start time below depend on what the
    // card showed last.
    previous = card->pet;
    previous_nudge = card->nudge;
    previous_start = card->shown_at;
    previous_height = card->card_frame.h;
  }
  const bool same_pet = !fresh && previous == label;
  // The same nudge on the same pet keeps its height, which refit_card may have corrected, so the
  // card does not jump back to the estimate. Another nudge, another pet or a fresh showing is
  // estimated anew.
  const double height =
      same_pet && previous_nudge && *previous_nudge == nudge.key ? previous_height : estimate_nudge_height(nudge);
  // On the same pet a following nudge carries on the earlier start time, even with a different
  // key; otherwise time starts now.
  const auto start = same_pet && previous_nudge ? previous_start : clock().mono();
  const CardPlacement placement = place_card(pets::current_displays(app).displays, frame, lane, kCardWidth, height);
  {
    auto card = state->card.lock();
    card->pet = label;
    card->nudge = nudge.key;
    card->shown_at = start;
    card->left_at.reset();
    card->card_frame = {placement.x, placement.y, placement.w, placement.h};
    card->pet_frame = frame;
  }
  move_card_attention(*state, previous, label);
  const CardMessage message =
      card_msg::Nudge{nudge, theme, card_tail_x(frame.x, frame.w, placement.x, placement.w), placement.below};
  // Kept so that refit_card can change the tail and send the whole nudge again.
  store_last_message(*state, message);
  send_to_card(*state, message);
  set_card_bounds(app, placement);
  return true;
}

void refit_card(shell::App& app, std::optional<double> height) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  std::string label;
  double w = 0, h = 0;
  {
    auto card = state->card.lock();
    // Refits just a nudge card; a card of another kind keeps its bounds.
    if (!card->pet || !card->nudge) return;
    label = *card->pet;
    w = card->card_frame.w;
    h = card->card_frame.h;
  }
  pets::Frame frame;
  Lane lane = Lane::Bottom;
  {
    auto windows = state->pet_windows.lock();
    auto it = windows->find(label);
    if (it == windows->end()) return;
    frame = it->second.frame;
    lane = it->second.instance.lane;
  }
  // Without a new height the card keeps its present one and only follows the pet.
  const CardPlacement placement = place_card(pets::current_displays(app).displays, frame, lane, w, height.value_or(h));
  {
    auto card = state->card.lock();
    // The lock was released while placing, so the card may have closed or gone to another pet; its
    // new bounds must not be overwritten with these.
    if (card->pet != label || !card->nudge) return;
    card->card_frame = {placement.x, placement.y, placement.w, placement.h};
    card->pet_frame = frame;
  }
  std::optional<CardMessage> resend;
  {
    auto last = state->last_card_message.lock();
    if (*last)
      if (auto* n = std::get_if<card_msg::Nudge>(&**last)) {
        // Changed in the stored message itself, so a later refit starts from the current tail and
        // side. The copy is sent after the lock is released.
        n->tail_x = card_tail_x(frame.x, frame.w, placement.x, placement.w);
        n->below = placement.below;
        resend = *n;
      }
  }
  if (resend) send_to_card(*state, *resend);
  post_bounds(app, placement, false);
}

// ---- nudge targets ------------------------------------------------------------------------------------------

bool nudges_go_to_notch(shell::App& app) {
  auto state = app.try_state<AppState>();
  if (!state) return false;
  const bool nudges = state->settings.lock()->notch.nudges;
  auto s = state->notch.lock();
  // The notch takes nudges when the setting allows it, its page is ready and an island is present;
  // otherwise they belong to a pet.
  return nudges && s->page_ready && s->island.has_value();
}

void withdraw_nudge(shell::App& app, std::string_view target) {
  // A target is either the notch word or a pet's label; each label leads to the one shared card.
  if (target == kNotch) return desktop::withdraw_nudge_from_notch(app);
  close_card(app);
}

void resolve_nudge_target(shell::App& app, std::string_view target, const pets::PetMsg& message) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  if (target != kNotch) {
    // A pet gets the message unchanged through its channel; if its window is gone the message is
    // dropped.
    auto windows = state->pet_windows.lock();
    if (auto it = windows->find(std::string(target)); it != windows->end())
      pets::send_pet_message(it->second.channel, message);
    return;
  }
  // The notch reacts to a nudge alone, by showing its icon as a badge; other messages have no
  // effect there.
  if (const auto* nudge = std::get_if<pets::msg::Nudge>(&message)) desktop::set_notch_badge(app, nudge->icon);
}

}  // namespace tumbleden
