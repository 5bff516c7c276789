/*
 * Decides, from values alone, what one look at the pointer means. cursor_pass steps every pet,
 * then the card, then on Wayland the overlay, and last picks the wait, which needs the nearest
 * distance and the card's step from before. Near, over, streaming and input states are remembered
 * in the returned pets, so messages mark changes or movement and the caller must feed those states
 * into the next pass. Time comes in with the input; no clock is read. overlay_shape is a separate
 * step that turns the overlay's rectangles into whole-number window geometry.
 */
#include "pets/cursor_pass.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>

namespace tumbleden::pets {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// All four edges count as inside.
bool inside(const Frame& f, double px, double py) {
  return px >= f.x && px <= f.x + f.w && py >= f.y && py <= f.y + f.h;
}

// One pet of the pass; `out` is its copy in the result.
void step_pet(const PassInput& in, double probe_x, double probe_y, WatchedPet& pet, PassResult& out) {
  // Hidden pets are infinitely far away, so one that was near gets its leaving messages once and
  // then falls quiet.
  const double d = in.hidden ? kInf : distance_to(pet.frame, in.px, in.py);
  const bool watches = !pet.pose || pet.pose->pose.watches;
  const double r = pet_radius(pet.frame, in.look_factor, watches);
  auto send = [&](PetMsg m) { out.messages.emplace_back(pet.label, std::move(m)); };
  out.nearest = std::min(out.nearest, d);
  if (!pet.pose) {
    if (r >= d) {
      // A resting pointer sends nothing more, except on the pass in which it first comes near;
      // that is why the old flag is tested before it is set.
      if (in.moved || !pet.near) send(msg::Cursor{in.px, in.py});
      pet.near = true;
    } else if (pet.near) {
      send(msg::CursorLeave{});
      pet.near = false;
    }
    return;
  }
  PoseSlot& slot = *pet.pose;
  const bool near = r >= d;
  if (near != pet.near) send(msg::Near{near});
  bool over = false, interactive = false;
  if (hit_test(slot, pet.frame, probe_x, probe_y)) {
    over = interactive = true;
    slot.over_until = in.now + kOverHold;
  } else {
    // Just off the pet, the window keeps taking input while the pointer is on the grip, for up to
    // 500 ms after the last hit. The grip does not renew the time: a last hit at 1000 ms holds
    // through 1500 ms.
    interactive = slot.over_until && in.now <= *slot.over_until && on_grip(slot, pet.frame, probe_x, probe_y);
  }
  if (over != slot.over) send(msg::Over{over});
  slot.over = over;
  // Only a change is reported, which spares the caller a window call on every pass.
  if (slot.interactive != interactive) {
    slot.interactive = interactive;
    out.input_changes.emplace_back(pet.label, interactive);
  }
  if (over || (near && slot.pose.watches)) {
    // The first message of a stream goes out even if the pointer rests, so the page has a position
    // to start from.
    if (in.moved || !slot.streaming) send(msg::Cursor{in.px, in.py});
    slot.streaming = true;
  } else if (slot.streaming) {
    send(msg::CursorLeave{});
    slot.streaming = false;
  }
  pet.near = near;
}

void card_step(const PassInput& in, PassResult& out) {
  const CardView& c = in.card;
  // Closed asks nothing of the caller, so the pointer neither closes a nudge nor changes its
  // leaving time.
  if (!c.pet || c.nudge) {
    out.card = CardStep::Closed;
    return;
  }
  if (!c.pet_frame) {
    out.card = CardStep::Close;
    return;
  }
  const Frame& p = *c.pet_frame;
  bool in_card;
  // Wayland tests the exact rectangles that wayland_step lists for the card and its pet. Elsewhere
  // one box spans both plus a margin, so the gap between them can be crossed: a pet at x 100 to
  // 200 and a card at 210 to 400 give 86 to 414.
  if (in.wayland) {
    in_card = inside(c.card_frame, in.px, in.py) || (c.pet_no_shape && inside(p, in.px, in.py));
  } else {
    const double left = std::min(c.card_frame.x, p.x) - kCardMargin;
    const double top = std::min(c.card_frame.y, p.y) - kCardMargin;
    const double right = std::max(c.card_frame.x + c.card_frame.w, p.x + p.w) + kCardMargin;
    const double bottom = std::max(c.card_frame.y + c.card_frame.h, p.y + p.h) + kCardMargin;
    in_card = in.px >= left && in.px <= right && in.py >= top && in.py <= bottom;
  }
  if (in_card) {
    out.card = CardStep::Stays;
    out.card_left_at.reset();
    return;
  }
  // The first pass outside stamps the time and later ones keep it, provided the caller stored it.
  // Left at 1000 ms, the card closes on the first pass at or after 1400 ms.
  const Mono left_at = c.left_at.value_or(in.now);
  out.card_left_at = left_at;
  out.card = in.now - left_at >= kCardCloseDelay ? CardStep::Close : CardStep::Leaving;
}

void wayland_step(const PassInput& in, PassResult& out) {
  std::vector<OverlayRect> rects;
  for (const WatchedPet& p : in.pets)
    if (p.no_shape) rects.push_back({p.frame.x, p.frame.y, p.frame.w, p.frame.h});
  if (in.card.pet && !in.card.nudge)
    rects.push_back({in.card.card_frame.x, in.card.card_frame.y, in.card.card_frame.w, in.card.card_frame.h});
  // strong_order gives doubles a total order, NaN included, which std::sort needs from its
  // comparison.
  std::sort(rects.begin(), rects.end(), [](const OverlayRect& a, const OverlayRect& b) {
    if (auto c = std::strong_order(a.x, b.x); c != 0) return c < 0;
    return std::strong_order(a.y, b.y) < 0;
  });
  const bool over_one = std::any_of(rects.begin(), rects.end(), [&](const OverlayRect& r) {
    return inside(Frame{r.x, r.y, r.w, r.h}, in.px, in.py);
  });
  // With the pointer over none of them the list is empty but still set, which tells the caller to
  // clear the overlay; an unset one would leave it alone.
  if (!over_one) rects.clear();
  out.overlay = std::move(rects);
}

int to_int(double v) {
  // Converting NaN or an out-of-range double to int is undefined, hence the zero and the clamp.
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::clamp(v, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

}  // namespace

double look_factor_of(LookRange range) {
  switch (range) {
    case LookRange::Near:
      return 1.0;
    case LookRange::Far:
      return 6.0;
    case LookRange::Normal:
      break;
  }
  return 3.5;
}

double pet_radius(const Frame& f, std::optional<double> look_factor, bool watches) {
  double r = 2.5 * std::max(f.w, f.h);
  // A 100 × 80 frame has a base radius of 250; factor 3.5 raises it to 101 × 3.5 = 353.5, while
  // factor 1 leaves it at 250.
  if (look_factor && watches) r = std::max(r, (f.w + 1) * *look_factor);
  return r;
}

double distance_to(const Frame& f, double px, double py) {
  // On each axis at most one difference is positive. For a frame from (0, 0) to (100, 50), the
  // point (103, 54) gives 3 and 4, so 5.
  const double dx = std::max({f.x - px, px - (f.x + f.w), 0.0});
  const double dy = std::max({f.y - py, py - (f.y + f.h), 0.0});
  return std::hypot(dx, dy);
}

PassResult cursor_pass(const PassInput& in) {
  PassResult out;
  out.pets = in.pets;
  out.nearest = DBL_MAX;
  const double probe_x = in.hidden ? kInf : in.px, probe_y = in.hidden ? kInf : in.py;
  for (WatchedPet& pet : out.pets) step_pet(in, probe_x, probe_y, pet, out);
  card_step(in, out);
  if (in.wayland) wayland_step(in, out);
  const bool card_stays = out.card == CardStep::Stays || out.card == CardStep::Leaving;
  // An open card or a pet within 24 points gives 16 ms, movement in the last 600 ms gives 50,
  // anything else 125. The energy saver doubles these to 32, 100 and 250.
  milliseconds sleep = card_stays || out.nearest <= kCloseDistance ? kCloseInterval
                       : in.now - in.last_activity < kMovingFor    ? kMovingInterval
                                                                   : kStillInterval;
  out.sleep = in.saver ? sleep * 2 : sleep;
  return out;
}

OverlayShape overlay_shape(const std::vector<OverlayRect>& rects) {
  OverlayShape s;
  if (rects.empty()) return s;
  struct Box {
    std::int64_t x0, y0, x1, y1;
  };
  // Edges are clamped to the int range but kept in 64 bits, so the subtractions below cannot
  // overflow.
  auto cut = [](double v) { return static_cast<std::int64_t>(to_int(v)); };
  std::vector<Box> grown, holes;
  for (const OverlayRect& r : rects) {
    // Rounding goes outward so that fractions stay covered: x 10.5 with width 100 grows to -230 to
    // 351, and its hole runs from 10 to 111.
    grown.push_back({cut(std::floor(r.x - kOverlayRing)), cut(std::floor(r.y - kOverlayRing)),
                     cut(std::ceil(r.x + r.w + kOverlayRing)), cut(std::ceil(r.y + r.h + kOverlayRing))});
    holes.push_back({cut(std::floor(r.x)), cut(std::floor(r.y)), cut(std::ceil(r.x + r.w)), cut(std::ceil(r.y + r.h))});
  }
  Box box = grown.front();
  for (const Box& g : grown)
    box = {std::min(box.x0, g.x0), std::min(box.y0, g.y0), std::max(box.x1, g.x1), std::max(box.y1, g.y1)};
  // Positions count from the box's corner; the hole in that example starts at 10 + 230 = 240 and
  // is 101 wide.
  auto relative = [&](const Box& b) {
    return shell::InputRect{to_int(static_cast<double>(b.x0 - box.x0)), to_int(static_cast<double>(b.y0 - box.y0)),
                            to_int(static_cast<double>(b.x1 - b.x0)), to_int(static_cast<double>(b.y1 - b.y0))};
  };
  s.x = static_cast<int>(box.x0);
  s.y = static_cast<int>(box.y0);
  s.w = to_int(static_cast<double>(box.x1 - box.x0));
  s.h = to_int(static_cast<double>(box.y1 - box.y0));
  for (const Box& g : grown) s.rings.push_back(relative(g));
  for (const Box& h : holes) s.holes.push_back(relative(h));
  return s;
}

}  // namespace tumbleden::pets
