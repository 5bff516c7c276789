/*
 * Works out the ground for a pet: which display and lane it uses, how large it is drawn, and the
 * bounds, ledges, gaps and den spots its moves aim for. The pet's place is an anchor point, and
 * extents are offsets from it, so a sprite's edges are ax + ext_l and ax + ext_r. Areas are
 * checked by the valid_ functions before use, and an invalid one falls through to the next choice.
 * The scale comes first, since lane_world and window_frame need it. Returned pointers refer to the
 * caller's vectors and last only as long as those do.
 */
#include "pets/engine/lanes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pets/engine/numbers.hpp"

namespace tumbleden::pets::engine {
namespace {

bool is_num(double v) { return std::isfinite(v); }

}  // namespace

bool valid_display(const Display& d) {
  return is_coordinate(d.x) && is_coordinate(d.y) && is_coordinate(d.w) && is_coordinate(d.h) && is_coordinate(d.wx) &&
         is_coordinate(d.wy) && is_coordinate(d.ww) && is_coordinate(d.wh);
}
bool valid_den(const Den& den) {
  return is_coordinate(den.left) && is_coordinate(den.right) && is_coordinate(den.top) && is_coordinate(den.floor) &&
         is_coordinate(den.hide_left) && is_coordinate(den.hide_right);
}
bool valid_pen(const Pen& pen) {
  return is_coordinate(pen.x) && is_coordinate(pen.y) && is_coordinate(pen.w) && is_coordinate(pen.h);
}
bool valid_span(const Span& s) { return is_coordinate(s.left) && is_coordinate(s.right); }

Lane lane_walked(Lane lane, const std::optional<Den>& den) {
  if (lane == Lane::Notch) return den && valid_den(*den) ? Lane::Notch : Lane::Top;
  return lane;
}

const Display* display_at(const std::vector<Display>& displays, double x, double y) {
  const Display* best = nullptr;
  double best_distance = std::numeric_limits<double>::infinity();
  for (const Display& d : displays) {
    if (!valid_display(d)) continue;
    // Zero when x lies within the display's width, else the distance to its nearer side; dy does
    // the same for height, so a point inside has distance 0.
    double dx = nmax(nmax(d.x - x, 0.0), x - (d.x + d.w));
    double dy = nmax(nmax(d.y - y, 0.0), y - (d.y + d.h));
    double distance = std::hypot(dx, dy);
    if (distance < best_distance) {
      best = &d;
      best_distance = distance;
    }
  }
  return best;
}

double top_bar_height(const Display& display) {
  double h = display.wy - display.y;
  // A work area starting less than 10 below the display's top shows no usable bar, so 24 is
  // assumed. An offset of 37 is taken as it is.
  return h >= 10 ? h : 24;
}

double effective_scale(const ScaleInput& in) {
  double user = is_num(in.scale) && in.scale > 0 ? in.scale : 1;
  double k = user * in.sheet->unit;
  if (is_raised(in.lane)) {
    // The height limit comes from the den, else the pen, else the display's top bar. With none of
    // them valid the scale is not shrunk.
    std::optional<double> limit;
    if (in.lane == Lane::Notch && in.den && valid_den(*in.den))
      limit = in.den->floor - in.den->top - 1;
    else if (in.pen && valid_pen(*in.pen))
      limit = in.pen->h;
    else if (in.display && valid_display(*in.display))
      limit = top_bar_height(*in.display) - 1;
    if (limit) {
      const RowInfo& row0 = in.sheet->row(0);
      // Uses the drawn height of row 0, not the whole cell: a limit of 23 and a row 46 high cap k
      // at 0.5. The floor of 1 prevents division by zero for an empty row.
      k = nmin(k, *limit / nmax(1.0, row0.bottom - row0.top));
    }
  }
  return nclamp(k, kLeastScale, kMostScale);
}

WindowSize window_size(const SheetModel& sheet, double k, Lane lane) {
  int w = static_cast<int>(nmax(1.0, round_half_up(sheet.cell_w * k)));
  int h = static_cast<int>(nmax(1.0, round_half_up(sheet.cell_h * k)));
  return {w, h, lane == Lane::Bottom ? static_cast<int>(round_half_up(0.34 * h)) : 0};
}

Rect window_frame(double ax, double ay, int row, const SheetModel& sheet, double k, Lane lane) {
  WindowSize size = window_size(sheet, k, lane);
  // Puts the row's bottom edge on ay, so rows with different bottoms move the window while the
  // anchor stays put. The margin is added above, leaving the sprite where it was.
  return {round_half_up(ax - size.w / 2.0), round_half_up(ay - sheet.row(row).bottom * k) - size.margin,
          static_cast<double>(size.w), static_cast<double>(size.h + size.margin)};
}

// The reverse of window_frame for row 0, apart from rounding and the margin: (x, y) is the cell's
// corner, not the window's.
Anchor start_anchor(double x, double y, const SheetModel& sheet, double k) {
  double w = nmax(1.0, round_half_up(sheet.cell_w * k));
  return {x + w / 2, y + sheet.row(0).bottom * k};
}

int chosen_gap(const std::vector<Span>& gaps, double ax, double ext_l, double ext_r) {
  double pet_w = ext_r - ext_l;
  int nearest = -1;
  double nearest_distance = std::numeric_limits<double>::infinity();
  int widest = -1;
  // Starts below any width, so a valid gap is always found even when none fits the pet.
  double widest_w = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    const Span& g = gaps[i];
    if (!valid_span(g)) continue;
    double width = g.right - g.left;
    if (width > widest_w) {
      widest = static_cast<int>(i);
      widest_w = width;
    }
    if (width < pet_w) continue;
    // lo and hi bound the anchor while the whole pet is inside the gap. A gap from 100 to 200 with
    // extents -10 and 10 allows 110 to 190, so an anchor at 50 is 60 away.
    double lo = g.left - ext_l;
    double hi = g.right - ext_r;
    double distance = ax < lo ? lo - ax : ax > hi ? ax - hi : 0;
    if (distance < nearest_distance) {
      nearest = static_cast<int>(i);
      nearest_distance = distance;
    }
  }
  return nearest >= 0 ? nearest : widest;
}

// Tries the den, then the pen, then the display's top bar, and last the work area or the fallback
// world. A notch lane without a valid den is treated as the top bar, and a raised lane with
// neither pen nor display gets the fallback.
World lane_world(const LaneInput& in) {
  const SheetModel& sheet = *in.sheet;
  RunExtents run = sheet.run_extents(in.k);
  World out;
  if (in.lane == Lane::Notch && in.den && valid_den(*in.den)) {
    out.left = in.den->left;
    out.right = in.den->right;
    out.top = in.den->top;
    out.floor = in.den->floor;
    return out;
  }
  const Display* d = in.display && valid_display(*in.display) ? in.display : nullptr;
  if (is_raised(in.lane) && in.pen && valid_pen(*in.pen)) {
    const Pen& pen = *in.pen;
    int i = pen.gaps ? chosen_gap(*pen.gaps, in.ax, run.ext_l, run.ext_r) : -1;
    out.left = i >= 0 ? (*pen.gaps)[static_cast<std::size_t>(i)].left : pen.x;
    out.right = i >= 0 ? (*pen.gaps)[static_cast<std::size_t>(i)].right : pen.x + pen.w;
    out.top = pen.y;
    out.floor = pen.y + pen.h;
    return out;
  }
  if (is_raised(in.lane) && d) {
    out.left = d->x;
    out.right = d->x + d->w;
    out.top = d->y;
    out.floor = d->y + top_bar_height(*d);
    return out;
  }
  if (!d) {
    out.left = kFallbackWorld.left;
    out.right = kFallbackWorld.right;
    out.top = kFallbackWorld.top;
    out.floor = kFallbackWorld.floor;
  } else {
    out.left = d->wx;
    out.right = d->wx + d->ww;
    out.top = d->wy;
    out.floor = d->wy + d->wh;
    double pet_w = run.ext_r - run.ext_l;
    // The dock becomes a ledge only if the ground on both sides is at least 1.5 pet widths: a pet
    // 40 wide needs 60 left and 60 right. Otherwise the floor stays level at the work area's
    // bottom.
    if (in.dock_edges && in.gravity && d->dock && valid_span(*d->dock) && d->dock->left - out.left >= 1.5 * pet_w &&
        out.right - d->dock->right >= 1.5 * pet_w) {
      // The dock's top must take the work area's bottom before the next line lowers the floor to
      // the display's bottom.
      out.dock = Dock{d->dock->left, d->dock->right, out.floor};
      out.floor = d->y + d->h;
    }
  }
  // Runs for the fallback world too, so the room for bubbles is counted there as well.
  if (in.lane == Lane::Bottom) out.top += window_size(sheet, in.k, in.lane).margin + sheet.max_top * in.k;
  return out;
}

double floor_at(const World& world, double x) {
  return world.dock && x >= world.dock->left && x <= world.dock->right ? world.dock->top : world.floor;
}

std::optional<double> ledge_point(const std::optional<Dock>& dock, double ax, int dir, double ext_l, double ext_r,
                                  double w) {
  if (!dock) return std::nullopt;
  // On the dock, including its very ends, the walk goes to the edge it faces.
  if (ax >= dock->left && ax <= dock->right) return dir > 0 ? dock->right : dock->left;
  // From the ground, the pet stops with its leading side 0.2 w short of the dock: left edge 300,
  // ext_r 20 and w 50 give 270. Walking away from the dock meets no ledge.
  if (dir > 0 && ax < dock->left) return dock->left - ext_r - 0.2 * w;
  if (dir < 0 && ax > dock->right) return dock->right - ext_l + 0.2 * w;
  return std::nullopt;
}

const Span* neighbour_gap(const std::vector<Span>* gaps, const World& world, int dir, double pet_w) {
  if (!gaps) return nullptr;
  const Span* best = nullptr;
  for (const Span& g : *gaps) {
    if (!valid_span(g) || g.right - g.left < pet_w) continue;
    // Skips gaps that overlap the current world or lie behind it; one that only touches its edge
    // still counts.
    if (dir > 0 ? g.left < world.right : g.right > world.left) continue;
    if (!best || (dir > 0 ? g.left < best->left : g.right > best->right)) best = &g;
  }
  return best;
}

bool inside_den(const Den& den, double ax, const Extents& idle) {
  // The half point of slack keeps small rounding differences from counting as outside.
  return ax + idle.left >= den.hide_left - 0.5 && ax + idle.right <= den.hide_right + 0.5;
}

DenSpot draw_den_spot(Random& rnd) {
  static constexpr DenSpot kSpots[] = {DenSpot::Inside, DenSpot::PeekLeft, DenSpot::PeekRight, DenSpot::PorchLeft,
                                       DenSpot::PorchRight};
  static constexpr double kWeights[] = {0.3, 0.175, 0.175, 0.175, 0.175};
  double r = rnd.next();
  // Takes weights off the draw until it drops below zero: 0.4 leaves 0.1 after Inside, then goes
  // negative at PeekLeft.
  for (int i = 0; i < 5; ++i) {
    r -= kWeights[i];
    if (r < 0) return kSpots[i];
  }
  // Reached if rounding leaves r at or just above zero after the last weight.
  return DenSpot::PorchRight;
}

double den_spot(DenSpot name, const Den& den, double min_x, double max_x, double ext_l, double ext_r, Random& rnd) {
  // When the pet is too wide for the stretch the bounds cross, so the midpoint is used and no
  // random number is drawn.
  auto within = [&](double a, double b) { return a > b ? (a + b) / 2 : rnd.uniform(a, b); };
  double x = 0;
  switch (name) {
    case DenSpot::PeekLeft:
      // With the anchor on the zone's edge, the sprite straddles it and shows in part.
      x = den.hide_left;
      break;
    case DenSpot::PeekRight:
      x = den.hide_right;
      break;
    case DenSpot::PorchLeft:
      // The right side stays out of the hiding zone: hide_left 100, ext_r 20 and min_x 40 draw
      // from 40 to 80.
      x = within(min_x, den.hide_left - ext_r);
      break;
    case DenSpot::PorchRight:
      x = within(den.hide_right - ext_l, max_x);
      break;
    case DenSpot::Inside:
      x = within(den.hide_left - ext_l, den.hide_right - ext_r);
      break;
  }
  // A peek edge or a midpoint can lie outside the anchor range, so the result is clamped last.
  return nclamp(x, min_x, max_x);
}

}  // namespace tumbleden::pets::engine
