/*
 * Runs the drawn pets from a single timer. Wakes, page messages, pointer events and coin answers
 * reach a pet's controller and then settle, which draws if the look changed, refreshes the input
 * shape and books the next wake; arm then sets the timer to the earliest wake. The controller
 * answers back through Pet, its host, which moves the window or calls the hooks. Such a call may
 * detach the pet, so callers hold a shared pointer and check gone before going on. Pictures are
 * shared per key and size and live as long as some pet holds them.
 */
#include "pets/native.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include <fmt/format.h>

#include "pets/engine/messages.hpp"
#include "pets/hits.hpp"
#include "pets/pet.hpp"

namespace tumbleden::pets {
using json::Json;

namespace {

// One notch of the wheel, in the page's wheel units.
constexpr double kWheelNotch = 50;
// A timer that fires a little early still serves the pets due by then.
constexpr double kEarlyMs = 1;
// A display frame.
constexpr double kFrameMs = 16;

int whole(double v) { return saturate_int(v); }

// Every wake falls on one grid of display frames, as with a frame clock: ten walking pets wake the
// program once a frame, not ten times, and idle pets whose frames change within a frame of each
// other share a wake.
double on_display_frame(double at) { return std::ceil(at / kFrameMs) * kFrameMs; }
// Strictly after at, unlike on_display_frame: 32 gives 48 here and 32 there, while 33 gives 48 in
// both.
double after_display_frame(double at) { return (std::floor(at / kFrameMs) + 1) * kFrameMs; }

// Whether two views look the same wherever the window stands: a move alone draws nothing.
bool same_look(const engine::Shown& a, const engine::Shown& b) {
  // Only the corner is taken over from a, so a change of size still counts as a new look.
  engine::Shown placed = b;
  placed.window.x = a.window.x;
  placed.window.y = a.window.y;
  return a == placed;
}

// Two corners become a corner and a size: {2, 3, 5, 7} gives x 2, y 3, width 3, height 4.
std::vector<shell::InputRect> input_rects(const std::vector<ShapeRect>& rects) {
  std::vector<shell::InputRect> out;
  out.reserve(rects.size());
  for (const ShapeRect& r : rects) out.push_back({r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0});
  return out;
}

// A grey box with a darker edge where a pet's sheet cannot be drawn.
std::vector<std::uint32_t> placeholder_pixels(CellSize size) {
  std::vector<std::uint32_t> px(std::size_t(size.w) * size.h);
  for (int y = 0; y < size.h; ++y)
    for (int x = 0; x < size.w; ++x) {
      const bool edge = x == 0 || y == 0 || x == size.w - 1 || y == size.h - 1;
      // Premultiplied: half-clear grey inside, opaque darker grey at the edge.
      px[std::size_t(y) * size.w + x] = edge ? 0xff505050u : 0x80404040u;
    }
  return px;
}

// The debug view of a cell's hit mask in a window of the cell's size and margin: the mask's cells
// pink and see-through, the window's edge solid pink.
std::vector<std::uint32_t> mask_pixels(const library::HitMasks& m, std::uint32_t cell, bool mirrored, CellSize size,
                                       int margin) {
  const int w = size.w, h = size.h + margin;
  std::vector<std::uint32_t> px(std::size_t(w) * h, 0);
  // Stays null when the masks lack the cell; then only the window's edge is drawn.
  const library::FrameMask* frame = nullptr;
  for (const library::FrameMask& f : m.frames)
    if (f.cell == cell) frame = &f;
  const double d = std::max<int>(1, m.scale);
  const double sx = m.cell_w ? double(size.w) / m.cell_w : 0, sy = m.cell_h ? double(size.h) / m.cell_h : 0;
  for (std::uint32_t y = 0; frame && y < m.mask_h; ++y)
    for (std::uint32_t x = 0; x < m.mask_w; ++x) {
      const std::size_t k = std::size_t(y) * m.mask_w + x;
      // Same bit order as in mask_rects: lowest bit first, row by row, and bits past the end count
      // as clear.
      if (k / 8 >= frame->bits.size() || !(frame->bits[k / 8] >> (k % 8) & 1)) continue;
      // Left edge in cell pixels. Mirrored in a cell 10 wide with d = 2, mask column 1 covers 6 to
      // 8 instead of 2 to 4.
      const double a = mirrored ? m.cell_w - (x + 1) * d : x * d;
      // Cut to the picture, as the last mask column or row may run past the cell.
      const int x0 = std::max(0, whole(a * sx)), x1 = std::min(w, whole((a + d) * sx));
      const int y0 = std::max(0, whole(margin + y * d * sy)), y1 = std::min(h, whole(margin + (y + 1) * d * sy));
      for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx) px[std::size_t(yy) * w + xx] = 0x5959001cu;
    }
  // Drawn last so the edge lies over the mask. Row h - 1 and column w - 1 are written, so both
  // sizes have to be at least 1.
  for (int x = 0; x < w; ++x) px[x] = px[std::size_t(h - 1) * w + x] = 0xffff0050u;
  for (int y = 0; y < h; ++y) px[std::size_t(y) * w] = px[std::size_t(y) * w + w - 1] = 0xffff0050u;
  return px;
}

}  // namespace

// Pictures and outlines of one pet key at one size, shared by every pet of it at that size.
struct NativePets::Uploaded {
  std::string key;
  CellSize size;
  std::shared_ptr<const CellSet> set;  // none when the sheet could not be read
  // Filled by draw one cell at a time; an entry left null because no picture could be made is
  // tried again at the next draw.
  std::map<std::uint32_t, std::shared_ptr<const shell::Picture>> pictures;
  // Unmirrored and measured from the cell's own corner; outline fills it only while nothing
  // composites the screen.
  std::map<std::uint32_t, std::vector<ShapeRect>> outlines;
  std::shared_ptr<const shell::Picture> placeholder;
  std::map<std::pair<std::uint32_t, bool>, std::shared_ptr<const shell::Picture>> debug;  // (cell, mirrored)
};

struct NativePets::ShapeMemo {
  engine::ShapeKey key;
  int row = 0;
  double w = 0, h = 0;
  std::optional<engine::Rect> grip;
  bool operator==(const ShapeMemo&) const = default;
};

// The controller's host, with all that is kept per window. c is still null while the controller is
// being constructed, so a method reached from there must test it before use, as set_scale does.
struct NativePets::Pet final : engine::Host {
  Pet(NativePets& o, std::string l, std::shared_ptr<shell::DrawnWindow> w)
      : owner(o), label(std::move(l)), window(std::move(w)) {}

  NativePets& owner;
  std::string label, key;
  std::shared_ptr<shell::DrawnWindow> window;
  std::shared_ptr<shell::Channel> channel;
  std::unique_ptr<engine::Controller> c;
  Wakes::Id id = 0;
  Masks masks;
  std::unique_ptr<ShapeCache> shapes;
  std::shared_ptr<Uploaded> up;
  // Cleared to force a redraw at the next settle.
  std::optional<engine::Shown> drawn;
  // These tell a shape not set yet from one set to none, which look the same in the optionals
  // below.
  bool input_set = false, outline_set = false;
  std::optional<std::vector<shell::InputRect>> input, outline;
  std::optional<ShapeMemo> shaped;  // what the input shape was last worked out from
  std::optional<std::pair<double, double>> collected;
  std::vector<ShapeRect> overlay_outline;  // window pixels
  std::optional<engine::Rect> frame;       // the window as last placed
  // gone is set by detach and the destructor; code that has just called the controller tests it
  // before it touches the pet's window or wakes again.
  bool ready = false, pressed = false, over = false, gone = false, warned = false;
  // Minus infinity, so before the first tick reschedule goes by now alone.
  double ticked_at = -std::numeric_limits<double>::infinity();
  engine::Mode mode = engine::Mode::Idle;

  // ---- what the pet asks
  void set_frame(const engine::Rect& f, bool sized) override {
    // Kept in the fractions the controller asked for, while the window gets whole pixels and a
    // size of at least 1 × 1.
    frame = f;
    if (sized)
      window->move_resize(whole(f.x), whole(f.y), std::max(1, whole(f.w)), std::max(1, whole(f.h)));
    else
      window->set_position(whole(f.x), whole(f.y));
    if (owner.hooks_.frame) owner.hooks_.frame(label, f, sized);
  }
  void set_scale(double scale) override {
    if (owner.hooks_.scale) owner.hooks_.scale(label, scale);
    // Kept with its place at the new size, so it comes back where it stands (its feet where they
    // were), not at the old size's corner.
    if (frame && c && owner.hooks_.persist) owner.hooks_.persist(label, frame->x, frame->y + c->shown().margin);
    // The size settled: the key's sheet and the sizes no pet shows go.
    owner.store_.settle(key);
  }
  void persist(double x, double y, engine::Lane) override {
    if (owner.hooks_.persist) owner.hooks_.persist(label, x, y);
  }
  void hover(bool on) override {
    if (owner.hooks_.hover) owner.hooks_.hover(label, on);
  }
  void care(std::string_view action) override {
    if (owner.hooks_.care) owner.hooks_.care(label, action);
  }
  void collect() override {
    if (!owner.hooks_.collect) {
      // Answered once the controller's own call has returned.
      collected = std::pair{0.0, 0.0};
      return;
    }
    // The answer may come after the owner has been destroyed, so it holds the owner weakly; the
    // copied id lets collected check that the label still means this pet.
    std::weak_ptr<NativePets> self = owner.weak_from_this();
    owner.hooks_.collect(label, [self, label = label, id = id](double gold, double ore) {
      if (auto me = self.lock()) me->collected(label, id, gold, ore);
    });
  }
  void nudge() override {
    if (owner.hooks_.nudge) owner.hooks_.nudge(label);
  }
  void context_menu() override {
    if (owner.hooks_.menu) owner.hooks_.menu(label);
  }
  void play_coins(int step, double volume) override {
    if (owner.hooks_.coins) owner.hooks_.coins(label, step, volume);
  }
  void log(std::string_view level, std::string_view message) override {
    if (owner.hooks_.log) owner.hooks_.log(label, level, message);
  }
};

NativePets::NativePets(shell::App& app, NativeHooks hooks)
    : app_(app), hooks_(std::move(hooks)), store_([this](const std::string& key) -> Result<SheetPixels> {
        if (!hooks_.sheet) return make_error("no sheets");
        return hooks_.sheet(key);
      }) {}

NativePets::~NativePets() {
  // The pointer handlers hold a raw this and the windows may outlive this object, so the handlers
  // must be taken off here.
  for (auto& [label, pet] : pets_) {
    pet->gone = true;
    pet->window->on_pointer(nullptr);
    if (pet->channel) pet->channel->end();
  }
}

Result<void> NativePets::attach(const std::string& label, std::shared_ptr<shell::DrawnWindow> window) {
  if (pets_.contains(label)) return make_error(fmt::format("a pet labelled {} is already out", label));
  if (!timer_) timer_ = app_.make_timer([this] { pass(); });
  auto pet = std::make_shared<Pet>(*this, label, std::move(window));
  // A label can be used again after a detach, whereas ids only count up.
  pet->id = next_id_++;
  std::weak_ptr<NativePets> self = weak_from_this();
  shell::App& app = app_;
  // Posted text is handled in a job on the main thread; by then the owner or the pet may be gone,
  // hence the weak pointer and the lookup by label.
  pet->channel = std::make_shared<shell::Channel>(label, 0, [self, label, &app](std::string data) {
    app.run_on_main([self, label, data = std::move(data)] {
      auto me = self.lock();
      if (!me) return;
      // Parsed without exceptions: text that is not JSON gives a discarded value, which is not an
      // object and so is dropped.
      Json posted = Json::parse(data, nullptr, false);
      if (posted.is_object() && posted.contains("message")) me->message(label, posted["message"]);
    });
  });
  if (!hooks_.start) return make_error("pets cannot start");
  Result<Json> start = hooks_.start(label, pet->channel);
  if (!start) {
    // The pet is in none of the maps yet, so ending the channel is all the undoing a failed start
    // needs.
    pet->channel->end();
    return make_error(start.error());
  }
  engine::PetStart ps = engine::read_pet_start(*start);
  if (ps.entry.is_object() && ps.entry.contains("key") && ps.entry["key"].is_string())
    pet->key = ps.entry["key"].get<std::string>();
  if (hooks_.masks) pet->masks = hooks_.masks(pet->key);
  if (pet->masks) pet->shapes = std::make_unique<ShapeCache>(pet->masks);
  std::weak_ptr<Pet> weak = pet;
  // The raw this is why detach and the destructor clear the handler. The pet is held weakly
  // because it owns the window: a strong pointer here would make a cycle that keeps both alive.
  pet->window->on_pointer([this, weak](const shell::PointerEvent& e) {
    if (auto p = weak.lock(); p && !p->gone) pointer(*p, e);
  });
  pets_[label] = pet;
  by_id_[pet->id] = label;
  const double now = hooks_.now();
  std::random_device seed;
  pet->c = std::make_unique<engine::Controller>(ps, *pet, seed(), now);
  // The first settle draws the pet, sets its input shape, books its first wake and reports it
  // ready.
  settle(*pet, now);
  store_.settle(pet->key);
  arm();
  return {};
}

void NativePets::detach(const std::string& label) {
  auto it = pets_.find(label);
  if (it == pets_.end()) return;
  // Keeps the pet alive past the erase, for the rest of this function.
  std::shared_ptr<Pet> pet = it->second;
  pets_.erase(it);
  by_id_.erase(pet->id);
  wakes_.remove(pet->id);
  pet->gone = true;
  pet->window->on_pointer(nullptr);
  // A pet taken away in the middle of a drag would otherwise leave the pointer grabbed.
  if (pet->pressed) pet->window->ungrab_pointer();
  if (pet->channel) pet->channel->end();
  const std::string key = pet->key;
  // Let go before forget_unused, which can drop an entry only once no pet holds it.
  pet->up.reset();
  // The last pet of its key takes the key's pictures with it.
  if (std::none_of(pets_.begin(), pets_.end(), [&](const auto& e) { return e.second->key == key; })) store_.forget(key);
  forget_unused();
  arm();
}

void NativePets::set_composited(bool on) {
  if (composited_ == on) return;
  composited_ = on;
  // Drawn again with the new outline, which the draw sets first.
  for (auto& [label, pet] : pets_) {
    // draw calls outline itself; a pet not drawn yet has only its outline to update.
    if (pet->drawn)
      draw(*pet, hooks_.now());
    else
      outline(*pet);
  }
}

void NativePets::message(const std::string& label, const Json& m) {
  auto it = pets_.find(label);
  if (it == pets_.end()) return;
  std::shared_ptr<Pet> pet = it->second;
  const double now = hooks_.now();
  const Json& type = engine::read::at(m, "type");
  if (engine::read::is_text(type, "reload")) {
    const Json& entry = engine::read::at(m, "pet");
    pet->c->reload(entry);
    store_.forget(pet->key);
    pet->up.reset();
    // Without a last look, settle draws even if the reloaded pet looks the same.
    pet->drawn.reset();
    forget_unused();
    if (hooks_.masks) pet->masks = hooks_.masks(pet->key);
    pet->shapes = pet->masks ? std::make_unique<ShapeCache>(pet->masks) : nullptr;
    // Gets shape past both of its early returns, so the shape is set again from the new masks even
    // if key, row and size are unchanged.
    pet->input_set = false;
  } else if (!engine::apply_message(*pet->c, m, now)) {
    return;
  }
  if (pet->gone) return;
  settle(*pet, now);
  arm();
}

// The pointer is borrowed and holds until the pet is detached; an unknown label gives null.
const engine::Controller* NativePets::controller(const std::string& label) const {
  auto it = pets_.find(label);
  return it == pets_.end() ? nullptr : it->second->c.get();
}

// Counts the sprite pictures and placeholders of entries some pet still holds; debug pictures are
// left out.
std::size_t NativePets::pictures() const {
  std::size_t n = 0;
  for (const auto& [key, weak] : uploads_)
    if (auto up = weak.lock()) n += up->pictures.size() + (up->placeholder ? 1 : 0);
  return n;
}

// ---- the one clock ------------------------------------------------------------------------------------

void NativePets::pass() {
  // The timer has fired, so arm must set it again even if the next wake equals the old one.
  armed_at_.reset();
  const double now = hooks_.now();
  for (Wakes::Id id : wakes_.take_due(now + kEarlyMs)) {
    // Looked up afresh for each id, since serving one pet can detach another that is due in the
    // same pass.
    auto named = by_id_.find(id);
    if (named == by_id_.end()) continue;
    auto it = pets_.find(named->second);
    if (it == pets_.end()) continue;
    std::shared_ptr<Pet> pet = it->second;
    // Read once, before timers runs: whether to tick is judged by what was due when this pet's
    // turn came.
    const engine::Schedule s = pet->c->next();
    if (s.timers_at <= now + kEarlyMs) pet->c->timers(now);
    // A wake for a timer alone does not tick the pet, unless it runs on display frames, which tick
    // at any wake.
    if (!pet->gone && (s.frames || s.tick_at <= now + kEarlyMs)) {
      pet->c->tick(now);
      pet->ticked_at = now;
    }
    if (!pet->gone) settle(*pet, now);
  }
  arm();
}

void NativePets::collected(const std::string& label, Wakes::Id id, double gold, double ore) {
  auto it = pets_.find(label);
  // The pet went, or another came under its label, while its coins were being taken.
  if (it == pets_.end() || it->second->id != id) return;
  std::shared_ptr<Pet> pet = it->second;
  const double now = hooks_.now();
  pet->c->collected(gold, ore, now);
  if (pet->gone) return;
  settle(*pet, now);
  arm();
}

void NativePets::reschedule(Pet& pet, double now) {
  const engine::Schedule s = pet.c->next();
  // A hidden or dormant pet never ticks, whatever it asked before; a pet that asks for display
  // frames ticks at the next one.
  constexpr double kNever = std::numeric_limits<double>::infinity();
  const bool frozen = pet.c->frozen();
  // The next frame after now, and half a frame after the last tick: a pass a little early or late
  // ticks once a frame, and a pointer event between passes never puts the tick off.
  const double next_frame = after_display_frame(std::max(now, pet.ticked_at + kFrameMs / 2));
  // next_frame keeps a tick from repeating: after a tick at 47.2 for the frame at 48, max(47.2,
  // 55.2) leads to 64, where now alone would lead to 48 again.
  const double tick_at = frozen ? kNever : s.frames ? next_frame : s.tick_at;
  // A frozen pet wakes only for a deadline still to come (a resting place to keep).
  const double timers_at = frozen && !(s.timers_at > now) ? kNever : s.timers_at;
  // At now = 100 a timer due at 130 wakes the pet at 144, the next multiple of 16, while one due
  // at 90 waits for next_frame.
  double at = std::min(tick_at, timers_at);
  // Served now already: never again in the same pass.
  at = at <= now ? next_frame : on_display_frame(at);
  wakes_.set(pet.id, at);
}

// Must follow any change of the wakes, as the timer knows only the one deadline it was given. With
// no wake left it is disarmed; a deadline already past arms it with 0.
void NativePets::arm() {
  if (!timer_) return;
  const std::optional<double> next = wakes_.next();
  if (!next) {
    if (armed_at_) timer_->disarm();
    armed_at_.reset();
    return;
  }
  // The timer already stands at this wake, so it is left running.
  if (armed_at_ && *armed_at_ == *next) return;
  armed_at_ = next;
  timer_->arm(std::max(0.0, *next - hooks_.now()));
}

// ---- after every call ---------------------------------------------------------------------------------

void NativePets::settle(Pet& pet, double now) {
  // An answer put by in collect while the controller was still in its own call. It is cleared
  // before it is handed over, so a request made during that call is kept for the next settle.
  if (pet.collected) {
    auto [gold, ore] = *pet.collected;
    pet.collected.reset();
    pet.c->collected(gold, ore, now);
    if (pet.gone) return;
  }
  if (!pet.drawn || !same_look(*pet.drawn, pet.c->shown())) draw(pet, now);
  shape(pet);
  reschedule(pet, now);
  if (hooks_.debug && pet.c->state().mode != pet.mode && hooks_.log) {
    const engine::PetState& st = pet.c->state();
    hooks_.log(pet.label, "info",
               fmt::format("{} → {} row={} ax={:.1f} ay={:.1f}", engine::mode_name(pet.mode), engine::mode_name(st.mode),
                           st.row, st.ax, st.ay));
  }
  pet.mode = pet.c->state().mode;
  if (!pet.ready) {
    // Set before the hook runs, so a settle started from inside the hook does not report the pet
    // twice.
    pet.ready = true;
    if (hooks_.ready) hooks_.ready(pet.label);
  }
}

// Gives the entry that pets of this key and size share, or makes it. A sheet that cannot be read
// still yields an entry, without a set, so draw shows the placeholder and the sheet is not asked
// for again while a pet holds that entry.
std::shared_ptr<NativePets::Uploaded> NativePets::uploaded(Pet& pet, CellSize size) {
  const auto id = std::make_tuple(pet.key, size.w, size.h);
  if (auto it = uploads_.find(id); it != uploads_.end())
    if (auto up = it->second.lock()) return up;
  auto up = std::make_shared<Uploaded>();
  up->key = pet.key;
  up->size = size;
  Result<std::shared_ptr<const CellSet>> set = store_.cells(pet.key, size);
  if (set) {
    up->set = *set;
  } else if (!pet.warned) {
    // Logged once per pet, as each new size could report the same failure again.
    pet.warned = true;
    if (hooks_.log) hooks_.log(pet.label, "error", fmt::format("could not load the sheet of {}: {}", pet.key, set.error()));
  }
  // Held weakly: the pets' own up pointers decide how long the pictures live.
  uploads_[id] = up;
  return up;
}

void NativePets::forget_unused() {
  std::erase_if(uploads_, [](const auto& e) { return e.second.expired(); });
}

void NativePets::draw(Pet& pet, double now) {
  const engine::Shown& v = pet.c->shown();
  // Recorded first because outline, called further down, reads the drawn view.
  pet.drawn = v;
  // The window less its margin: 96 × 110 with a margin of 14 leaves a sprite of 96 × 96, and
  // neither side falls below 1.
  const CellSize size{std::max(1, whole(v.window.w)), std::max(1, whole(v.window.h) - v.margin)};
  if (!pet.up || pet.up->size != size) {
    // The assignment lets go of the old size before the sweep, which then drops its entry if no
    // other pet holds it.
    pet.up = uploaded(pet, size);
    forget_unused();
  }
  Uploaded& up = *pet.up;
  const SpriteDraw d = sprite_draw(v.cell, v.mirrored, v.margin, v.lift, v.tilt, size);
  shell::Layer layer;
  const ScaledCell* cell = up.set ? up.set->find(d.cell) : nullptr;
  if (cell) {
    auto& picture = up.pictures[d.cell];
    if (!picture) picture = app_.make_picture(cell->argb.data(), cell->w, cell->h);
    layer.picture = picture;
    layer.smooth = !up.set->nearest;
  } else {
    if (!up.placeholder) {
      const std::vector<std::uint32_t> px = placeholder_pixels(size);
      up.placeholder = app_.make_picture(px.data(), size.w, size.h);
    }
    layer.picture = up.placeholder;
  }
  layer.y = d.top;
  layer.mirrored = d.mirrored;
  layer.tilt = d.tilt;
  const engine::SheetModel& sheet = pet.c->sheet();
  // The tilt turns about the middle of the width, at the scaled top of the row: a row top of 8 in
  // a cell 64 high lies 12 pixels below d.top when the sprite is 96 high.
  layer.pivot_x = size.w / 2.0;
  layer.pivot_y = d.top + (sheet.cell_h > 0 ? sheet.row(v.row).top * size.h / sheet.cell_h : 0);
  // One buffer serves all pets to save allocations, so a draw has to finish before another begins.
  std::vector<shell::Layer>& layers = layers_;
  layers.clear();
  if (layer.picture) layers.push_back(layer);
  // Has to come before outline, which adds the rectangles this call collects in overlay_outline.
  overlay(pet, now, size, d, layer, layers);
  if (hooks_.debug && pet.masks) {
    // Keyed by mirroring too, because the flip is drawn into these pixels, whereas the sprite's
    // picture is flipped by its layer.
    auto& picture = up.debug[{d.cell, d.mirrored}];
    if (!picture) {
      const std::vector<std::uint32_t> px = mask_pixels(*pet.masks, d.cell, d.mirrored, size, v.margin);
      picture = app_.make_picture(px.data(), size.w, size.h + v.margin);
    }
    shell::Layer masks;
    masks.picture = picture;
    if (masks.picture) layers.push_back(std::move(masks));
  }
  // The outline first: the frame drawn after it covers what the new outline lays bare.
  outline(pet);
  pet.window->draw(layers);
}

// Finds or makes the picture of an item. It is stored under the item's key alone, so items that
// look different need different keys. A failure gives null and is not stored, so the next draw
// tries again. The pointer holds until a later miss clears the full map.
const NativePets::Made* NativePets::made(const OverlayItem& item, shell::DrawnWindow& window) {
  if (auto it = made_.find(item.key); it != made_.end()) return &it->second;
  // A cheer or a gold text is new each time: the oldest go in one sweep.
  if (made_.size() >= 512) made_.clear();
  Made m;
  ScaledCell pixels;
  if (item.kind == OverlayItem::Kind::Art) {
    pixels = {item.pixels.w, item.pixels.h, item.pixels.argb};
  } else {
    shell::TextStyle style{item.font_px, item.colour, item.outline, item.outline_px, item.w};
    std::optional<shell::TextPixels> text = window.text_pixels(style, item.text);
    if (!text) return nullptr;
    pixels = {text->width, text->height, std::move(text->argb)};
  }
  if (pixels.w <= 0 || pixels.h <= 0) return nullptr;
  m.picture = app_.make_picture(pixels.argb.data(), pixels.w, pixels.h);
  if (!m.picture) return nullptr;
  m.outline = alpha_rects(pixels);
  m.w = pixels.w;
  m.h = pixels.h;
  return &made_.emplace(item.key, std::move(m)).first->second;
}

void NativePets::overlay(Pet& pet, double now, const CellSize& size, const SpriteDraw& d, const shell::Layer& sprite,
                         std::vector<shell::Layer>& layers) {
  // Cleared before the early return, so rectangles from the last draw do not linger in the
  // outline.
  pet.overlay_outline.clear();
  if (!hooks_.art) return;
  const engine::Shown& v = pet.c->shown();
  const engine::SheetModel& sheet = pet.c->sheet();
  OverlayPlace place;
  place.cw = size.w;
  place.margin = v.margin;
  place.sh = size.h;
  place.cell_w = sheet.cell_w;
  place.cell_h = sheet.cell_h;
  place.row_top = sheet.row(v.row).top;
  place.row_bottom = sheet.row(v.row).bottom;
  place.facing = v.dir;
  place.lift = v.lift;
  auto add = [&](const OverlayItem& item, bool with_sprite) {
    shell::Layer layer;
    layer.alpha = item.alpha;
    if (item.kind == OverlayItem::Kind::Fill) {
      layer.x = item.x, layer.y = item.y, layer.w = item.w, layer.h = item.h;
      layer.colour = item.colour;
      // Rounded outwards, so a partly covered pixel still falls inside the outline.
      pet.overlay_outline.push_back({whole(std::floor(item.x)), whole(std::floor(item.y)), whole(std::ceil(item.x + item.w)),
                                     whole(std::ceil(item.y + item.h))});
    } else {
      const Made* m = made(item, *pet.window);
      if (!m) return;
      layer.picture = m->picture;
      const bool text = item.kind == OverlayItem::Kind::Text;
      // Text is placed by the middle of its bottom edge, art by its top left corner: text 30 wide
      // and 12 high at (50, 40) starts at (35, 28).
      layer.x = text ? std::round(item.x - m->w / 2.0) : item.x;
      layer.y = text ? std::round(item.y - m->h) : item.y;
      for (const ShapeRect& r : shift_rects(m->outline, m->w, false, whole(layer.x), whole(layer.y)))
        pet.overlay_outline.push_back(r);
    }
    // The hat turns about the sprite's pivot, not one of its own, and so stays on the head while
    // the pet tilts.
    if (with_sprite) {
      layer.tilt = sprite.tilt;
      layer.pivot_x = sprite.pivot_x;
      layer.pivot_y = sprite.pivot_y;
    }
    layers.push_back(std::move(layer));
  };
  // The hat sits on the head of the frame shown and turns with the sprite.
  const std::optional<std::string>& hat = pet.c->hat_shown();
  if (v.hat && hat && pet.masks)
    for (const library::FrameMask& f : pet.masks->frames)
      if (f.cell == d.cell && f.head)
        if (auto item = hat_item(*hat, f.head->first, f.head->second, d.mirrored, place, *hooks_.art)) add(*item, true);
  if (pet.c->lane_walked() == engine::Lane::Bottom)
    for (const OverlayItem& item : overlay_items(pet.c->overlay(), now, place, *hooks_.art)) add(item, false);
  if (v.grip)
    if (std::optional<engine::Rect> g = pet.c->grip())
      for (const OverlayItem& item : grip_items(*g, v.margin)) add(item, false);
}

// Works out which part of the window takes clicks. None, used for an interactive pet or one
// without masks, leaves the whole window open; otherwise it is the union of the row's frames, plus
// the grip if asked for. Two checks spare the window a call: equal inputs first, then an equal
// result.
void NativePets::shape(Pet& pet) {
  const engine::ShapeKey& k = pet.c->shape();
  const engine::Shown& v = pet.c->shown();
  // Asked after every tick: the same key, row, size and grip give the same shape, already set.
  ShapeMemo memo{k, v.row, v.window.w, v.window.h, k.grip ? pet.c->grip() : std::nullopt};
  if (pet.input_set && pet.shaped == memo) return;
  pet.shaped = memo;
  std::optional<std::vector<shell::InputRect>> want;
  if (!k.interactive) {
    // The same size as draw works out, or the rectangles would not lie on the picture.
    const CellSize size{std::max(1, whole(v.window.w)), std::max(1, whole(v.window.h) - v.margin)};
    const engine::SheetModel& sheet = pet.c->sheet();
    std::vector<std::uint32_t> cells;
    // A negative cell index becomes cell 0, since the masks number their cells without a sign.
    for (int f = 0; f < static_cast<int>(sheet.frames(v.row)); ++f)
      cells.push_back(static_cast<std::uint32_t>(std::max(0.0, sheet.cell_index(v.row, f))));
    // The last argument is the top of the sprite in the window: a margin of 14 and a lift of 5 put
    // it 9 pixels down.
    const std::vector<ShapeRect>* rects = pet.shapes ? pet.shapes->rects(cells, size, v.mirrored, v.margin - v.lift) : nullptr;
    // Without masks the whole window takes the clicks.
    if (rects) {
      // Copied, because the list belongs to the cache and must not gain the grip.
      std::vector<ShapeRect> all = *rects;
      if (k.grip)
        if (std::optional<engine::Rect> g = pet.c->grip()) all.push_back(grip_rect(g->x, g->y, g->w, v.margin));
      want = input_rects(all);
    }
  }
  if (pet.input_set && want == pet.input) return;
  pet.input_set = true;
  pet.input = want;
  pet.window->set_input_shape(want);
}

// Sets the window's outline where nothing blends its alpha. On a composited screen want stays
// none, which also withdraws an outline set earlier.
void NativePets::outline(Pet& pet) {
  std::optional<std::vector<shell::InputRect>> want;
  // The debug view draws over the whole window.
  if (!composited_ && !hooks_.debug && pet.up && pet.drawn) {
    // The view last drawn, as the outline has to fit the pixels in the window.
    const engine::Shown& v = *pet.drawn;
    const SpriteDraw d = sprite_draw(v.cell, v.mirrored, v.margin, v.lift, v.tilt, pet.up->size);
    const ScaledCell* cell = pet.up->set ? pet.up->set->find(d.cell) : nullptr;
    std::vector<ShapeRect> rects;
    if (cell) {
      // Kept unmirrored per cell, so both facings share one entry and only the shift differs.
      auto it = pet.up->outlines.find(d.cell);
      if (it == pet.up->outlines.end()) it = pet.up->outlines.emplace(d.cell, alpha_rects(*cell)).first;
      rects = shift_rects(it->second, cell->w, d.mirrored, 0, whole(d.top));
    } else {
      // The placeholder has no clear pixels, so its whole box counts.
      rects.push_back({0, whole(d.top), pet.up->size.w, whole(d.top) + pet.up->size.h});
    }
    rects.insert(rects.end(), pet.overlay_outline.begin(), pet.overlay_outline.end());
    want = input_rects(rects);
  }
  if (pet.outline_set && want == pet.outline) return;
  pet.outline_set = true;
  pet.outline = want;
  pet.window->set_bounding_shape(want);
}

// ---- the pointer --------------------------------------------------------------------------------------

bool NativePets::hit(Pet& pet, double x, double y) const {
  // Agrees with shape, which lets the whole window take input when there are no masks.
  if (!pet.masks) return true;
  const engine::Shown& v = pet.c->shown();
  PoseSlot slot;
  slot.pose.cell = static_cast<std::uint32_t>(std::max(0.0, v.cell));
  slot.pose.flip = v.mirrored;
  slot.pose.margin = v.margin;
  slot.pose.lift = v.lift;
  slot.masks = pet.masks;
  // The event's coordinates count from the window's corner, so the frame starts at 0, 0 and not at
  // its place on the screen.
  const Frame frame{0, 0, v.window.w, v.window.h};
  return hit_test(slot, frame, x, y);
}

void NativePets::pointer(Pet& pet, const shell::PointerEvent& e) {
  // Holds the pet through the controller's calls, which may lead to detach. Asking contains first
  // keeps operator[] from adding an empty entry under the label.
  std::shared_ptr<Pet> keep = pets_.contains(pet.label) ? pets_[pet.label] : nullptr;
  if (!keep) return;
  const double now = hooks_.now();
  engine::Controller& c = *pet.c;
  using Kind = shell::PointerEvent::Kind;
  // Passes on changes only, so motion across the pet does not repeat the same news to the
  // controller.
  auto set_over = [&](bool on) {
    if (on == pet.over) return;
    pet.over = on;
    c.over(on);
  };
  switch (e.kind) {
    case Kind::Press:
      if (e.button == 1 && !pet.pressed) {
        pet.pressed = true;
        // With the grab, motion and the release still arrive when a fast drag leaves the window.
        pet.window->grab_pointer();
        c.pointer_down(now, e.root_x, e.root_y, e.x, e.y);
      } else if (e.button == 3) {
        c.context_menu();
      }
      break;
    case Kind::Release:
      if (e.button == 1 && pet.pressed) {
        pet.pressed = false;
        pet.window->ungrab_pointer();
        c.pointer_up(now);
        // Enter and Leave were ignored during the drag, so over is worked out anew from the place
        // where it ended.
        set_over(hit(pet, e.x, e.y));
      }
      break;
    case Kind::Motion:
      // A drag goes by root coordinates, since the window itself may move under the pointer.
      if (pet.pressed)
        c.pointer_move(now, e.root_x, e.root_y);
      else
        set_over(hit(pet, e.x, e.y));
      break;
    case Kind::Enter:
      if (!pet.pressed) set_over(hit(pet, e.x, e.y));
      break;
    case Kind::Leave:
      if (!pet.pressed) set_over(false);
      break;
    case Kind::Scroll:
      // A scroll of 2 in one event gives 100 wheel units; Ctrl and Alt count alike.
      c.wheel(e.scroll * kWheelNotch, e.ctrl || e.alt, now);
      break;
  }
  // Settling a detached pet would draw in its window and book a wake for an id already removed.
  if (pet.gone) return;
  settle(pet, now);
  arm();
}

}  // namespace tumbleden::pets
