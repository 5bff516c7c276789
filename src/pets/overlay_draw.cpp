/*
 * Turns the state of a pet's effects at a given time into a list of items in window pixels, in
 * which later ones lie over earlier ones. The place is first reduced to a few anchors such as the
 * middle, the head and the size of an art pixel; the effects then measure from these and are
 * appended as art, text or plain boxes. Moving effects take their position from the share of their
 * life that has passed, so nothing is kept between calls. The hat and the grip are made by calls
 * of their own, since they do not depend on the time.
 */
#include "pets/overlay_draw.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace tumbleden::pets {
namespace {

using engine::EmoteKind;
using Kind = OverlayItem::Kind;

constexpr std::uint32_t kInk = 0x1b1a20, kWhite = 0xffffff;

int snap(double v) { return static_cast<int>(std::lround(v)); }

// Where the effects are drawn from, in window pixels.
struct At {
  double cx, cw, px, head_y, feet_y, room;
};

// An art pixel is a whole number of window pixels and at least 1: a width of 192 gives 3, a width
// of 20 rounds to 0 and is raised to 1. A cell height of 0 puts head and feet both on the margin
// instead of dividing by it.
At at_of(const OverlayPlace& p) {
  const double sy = p.cell_h > 0 ? p.sh / p.cell_h : 0;
  return {p.cw / 2, p.cw, std::max(1.0, std::round(p.cw / 64)), p.margin + p.row_top * sy,
          p.margin + p.row_bottom * sy, p.cw};
}

const engine::Picture* find(const std::map<std::string, engine::Picture>& in, const std::string& name) {
  auto it = in.find(name);
  return it == in.end() ? nullptr : &it->second;
}

// The picture a bubble shows, none for a glyph.
const engine::Picture* bubble_picture(const engine::Emote& e, const engine::PetArt& art) {
  // The step is held within 1 to 3 because it picks the coin picture directly. A nudge with an
  // unknown icon shows the bell; if the art lacks that too, the result is null and the bubble
  // falls back to a glyph.
  switch (e.kind) {
    case EmoteKind::Stash:
      return &art.coins[std::clamp(e.step, 1, 3)];
    case EmoteKind::Nudge:
      if (auto* p = find(art.nudge_icons, e.icon)) return p;
      return find(art.nudge_icons, "bell");
    case EmoteKind::Hungry:
      return find(art.foods, "meal");
    default:
      return nullptr;
  }
}

// Hungry and Nudge get here too when the art lacks their picture, and show the question mark.
std::string_view glyph_of(EmoteKind kind) {
  switch (kind) {
    case EmoteKind::Bored:
      return "?";
    case EmoteKind::Tired:
    case EmoteKind::Sad:
      return "\u2026";
    case EmoteKind::No:
      return "!";
    default:
      return "?";
  }
}

struct Box {
  double left, top, width, height;
};

// Sized to its picture (8 × 8 for a glyph), right of the middle, above the head.
Box bubble_box(const engine::Emote& e, const At& at, const engine::PetArt& art) {
  const engine::Picture* pic = bubble_picture(e, art);
  const int iw = pic ? pic->width : 8, ih = pic ? pic->height : 8;
  // The least size just fits a glyph: 8 + 6 by 8 + 3 is 14 × 11 art pixels. A 16 × 16 picture
  // gives 22 × 19, which is 66 × 57 window pixels when px is 3.
  const double width = std::max(14, iw + 6) * at.px, height = std::max(11, ih + 3) * at.px;
  // Of the four art pixels between bubble and head, the bubble's tail takes two.
  return {std::round(at.cx + 0.08 * at.cw), std::round(at.head_y - height - 4 * at.px), width, height};
}

OverlayItem art_item(const engine::Picture& pic, const std::string& name, const engine::PetArt& art, double p, double x,
                     double y, double alpha, int from = 0, int to = -1) {
  OverlayItem item;
  item.kind = Kind::Art;
  // Position and alpha stay out of the key, so a picture that moves or fades keeps the same one.
  // The name must therefore tell the picture apart from the others, as its rows are not in the key
  // either.
  item.key = fmt::format("{}:{}:{}:{}", name, p, from, to);
  item.pixels = art_pixels(pic, art.palette, p, from, to);
  item.x = std::round(x);
  item.y = std::round(y);
  item.alpha = alpha;
  return item;
}

OverlayItem fill(double x, double y, double w, double h, std::uint32_t colour, double alpha) {
  OverlayItem item;
  item.kind = Kind::Fill;
  item.x = x, item.y = y, item.w = w, item.h = h;
  item.colour = colour;
  item.alpha = alpha;
  return item;
}

OverlayItem text(std::string t, double x, double y, double font, std::uint32_t colour, double outline, double room,
                 double alpha) {
  OverlayItem item;
  item.kind = Kind::Text;
  item.text = std::move(t);
  item.x = x, item.y = y;
  item.font_px = font;
  item.colour = colour;
  item.outline = kInk;
  item.outline_px = outline;
  item.w = room;
  item.alpha = alpha;
  // Reads item.text because t has been moved from by now. The outline's colour is left out since
  // it is kInk for all texts made here.
  item.key = fmt::format("{}|{}|{:06x}|{}|{}", item.text, font, colour, outline, room);
  return item;
}

// Text with a dark outline, centred on x with its bottom at y, shrunk by the window layer to fit.
OverlayItem floating_text(std::string t, double x, double y, double size, std::uint32_t colour, const At& at,
                          double alpha) {
  // With px 3 and a width of 192 the outline is 4.2 and the room 192 - 2 × 7.2 = 177.6, so outline
  // and one art pixel stay free on both sides.
  const double outline = std::max(2.0, 1.4 * at.px);
  return text(std::move(t), x, y, std::round(8 * at.px * size), colour, outline, at.room - 2 * (outline + at.px),
              alpha);
}

}  // namespace

Pixels art_pixels(const engine::Picture& picture, const std::map<char, std::uint32_t>& palette, double p, int from,
                  int to) {
  Pixels out;
  const int cols = picture.width;
  // The range is brought inside the picture before it is used: to first, then from against it. An
  // empty range, no rows or a size of 0 or less gives a picture of 0 × 0 without pixels.
  if (to < 0 || to > cols) to = cols;
  from = std::clamp(from, 0, to);
  if (p <= 0 || picture.rows.empty() || from >= to) return out;
  out.w = std::max(1, snap((to - from) * p));
  out.h = std::max(1, snap(picture.height * p));
  // Starts fully transparent; characters the palette lacks and the ends of short rows stay so.
  out.argb.assign(std::size_t(out.w) * out.h, 0);
  for (int r = 0; r < picture.height && r < static_cast<int>(picture.rows.size()); ++r) {
    // Edges are snapped from the index rather than by adding up a rounded size, so a square starts
    // where the last one ended. With p 1.2 the edges are 0, 1, 2, 4, 5, 6: squares of one or two
    // pixels without gaps.
    const int y0 = snap(r * p), y1 = std::min(out.h, snap((r + 1) * p));
    for (int c = from; c < to && c < static_cast<int>(picture.rows[r].size()); ++c) {
      auto colour = palette.find(picture.rows[r][c]);
      if (colour == palette.end()) continue;
      const int x0 = snap((c - from) * p), x1 = std::min(out.w, snap((c - from + 1) * p));
      // Set pixels are opaque, so the plain colour is already its premultiplied form; fading is
      // left to the item's alpha.
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) out.argb[std::size_t(y) * out.w + x] = 0xff000000u | colour->second;
    }
  }
  return out;
}

std::vector<OverlayItem> overlay_items(const engine::Overlay& o, double now, const OverlayPlace& place,
                                       const engine::PetArt& art) {
  std::vector<OverlayItem> items;
  const At at = at_of(place);
  const double px = at.px, cx = at.cx, cw = at.cw;
  if (o.food) {
    const engine::Picture* rows = find(art.foods, o.food->food);
    std::string name = o.food->food;
    // The name changes along with the picture, or the snack would be stored under the key of the
    // missing food.
    if (!rows) rows = find(art.foods, name = "snack");
    if (rows) {
      const double p = 1.2 * px;
      // Moving the piece right by the columns already gone keeps the rest of the food in place
      // while it is eaten. With a width of 192, a picture 10 wide, p 3.6 and facing 1 it starts at
      // 120; with the first 4 columns gone, at 135.
      const engine::Columns cols = engine::food_columns(rows->width, engine::bite_step(*o.food, now), place.facing);
      items.push_back(art_item(*rows, "food:" + name, art, p, cx + place.facing * 0.22 * cw - rows->width * p / 2 + cols.from * p,
                               at.feet_y - rows->height * p, 1, cols.from, cols.to));
    }
  }
  if (o.emote && o.emote->kind == EmoteKind::Sleep) {
    // Marks drift right, rise and grow with f: at f 0.5, px 3 and a width of 192 a mark is 28.8
    // pixels above the head in a font of 21. Rounding the font also keeps down the number of
    // different text keys.
    const double outline = std::max(1.0, 0.9 * px);
    for (double f : engine::sleep_marks(*o.emote, now))
      items.push_back(text("z", std::round(cx + 0.12 * cw + f * 0.18 * cw), std::round(at.head_y - f * 0.3 * cw),
                           std::round(5 * px + 4 * px * f), 0xc9dcff, outline, 0, engine::sleep_opacity(f)));
  } else if (o.emote) {
    const engine::Emote& e = *o.emote;
    const double alpha = engine::emote_opacity(e, now);
    const Box b = bubble_box(e, at, art);
    const double bottom = b.top + b.height;
    // Two ink boxes, one narrower and one lower, leave the corners cut by one art pixel; the white
    // box covers their inside. The order matters, as the last white square opens the border above
    // the tail.
    items.push_back(fill(b.left + px, b.top, b.width - 2 * px, b.height, kInk, alpha));
    items.push_back(fill(b.left, b.top + px, b.width, b.height - 2 * px, kInk, alpha));
    items.push_back(fill(b.left + px, b.top + px, b.width - 2 * px, b.height - 2 * px, kWhite, alpha));
    items.push_back(fill(b.left + 2 * px, bottom, 3 * px, px, kInk, alpha));
    items.push_back(fill(b.left + 2 * px, bottom + px, px, px, kInk, alpha));
    items.push_back(fill(b.left + 3 * px, bottom - px, px, px, kWhite, alpha));
    if (const engine::Picture* pic = bubble_picture(e, art)) {
      const double x = std::round(b.left + (b.width - pic->width * px) / 2);
      const double y = std::round(b.top + (b.height - pic->height * px) / 2) + engine::bob(e, now) * px;
      // Kind, icon and step are what bubble_picture chooses by, so together they name the picture.
      items.push_back(art_item(*pic, fmt::format("bubble:{}:{}:{}", engine::emote_name(e.kind), e.icon, e.step), art,
                               px, x, y, alpha));
    } else {
      // A text's y is its bottom, so half the font is added to centre the glyph in the bubble.
      const double font = 7 * px;
      items.push_back(text(std::string(glyph_of(e.kind)), std::round(b.left + b.width / 2),
                           std::round(b.top + b.height / 2 + font / 2), font, e.kind == EmoteKind::No ? 0xff5555 : kInk,
                           0, 0, alpha));
    }
    if (engine::sparkle_on(e, now))
      items.push_back(art_item(art.sparkle, "sparkle", art, px, b.left + b.width - art.sparkle.width * px / 2,
                               b.top - art.sparkle.height * px / 2, alpha));
  }
  if (o.burst) {
    const double t = (now - o.burst->since) / engine::Life::burst;
    engine::Emote stash;
    stash.kind = EmoteKind::Stash;
    stash.step = o.burst->step;
    const Box b = bubble_box(stash, at, art);
    const int n = engine::burst_count(o.burst->step);
    const engine::Picture& coin = art.small_coin;
    for (int i = 0; i < n; ++i) {
      // Spreads the coins evenly: five get -0.5, -0.25, 0, 0.25 and 0.5 of the spread. A single
      // coin flies straight up, which also avoids dividing by zero.
      const double dx = (n > 1 ? double(i) / (n - 1) - 0.5 : 0) * 0.9 * cw * t;
      // y grows downwards, so coins rise first and then fall. (7 × i) % 3 runs 0, 1, 2, giving
      // starting speeds of 0.55, 0.75 and 0.95; the slowest coin is back at its start at t 0.5.
      const double dy = -cw * (0.55 + 0.2 * ((7 * i) % 3)) * t + 1.1 * cw * t * t;
      items.push_back(art_item(coin, "coin", art, px, b.left + b.width / 2 + dx - coin.width * px / 2,
                               b.top + b.height / 2 + dy - coin.height * px / 2, engine::fade_after(t, 0.7)));
    }
  }
  if (o.gold && o.gold->amount > 0) {
    const double t = (now - o.gold->since) / engine::Life::gold;
    const double y = at.head_y - t * 0.35 * cw, alpha = engine::fade_after(t, 0.75);
    items.push_back(floating_text("+" + engine::short_gold(o.gold->amount), cx, y, 1, 0xfbf236, at, alpha));
    // The ore's bottom is 9 art pixels above the gold's, one more than the gold's font of 8.
    if (o.gold->ore > 0)
      items.push_back(
          floating_text("+" + engine::short_gold(o.gold->ore) + " ore", cx, y - 9 * px, 0.75, 0xcbdbfc, at, alpha));
  }
  if (o.cheer) {
    const double t = (now - o.cheer->since) / engine::Life::cheer;
    const double alpha = engine::fade_after(t, 0.75);
    // Pops in at one and a half times its size: 1.5 at t 0, 1.26 at 0.04, and 1 from 0.08 on.
    items.push_back(
        floating_text(o.cheer->text, cx, at.head_y - t * 0.35 * cw, t < 0.08 ? 1.5 - 6 * t : 1, 0x99e550, at, alpha));
    // The two sparkles take turns by tenths of the life: left from t 0, right from 0.1, left again
    // from 0.2.
    const int blink = static_cast<int>(std::floor(t * 10)) % 2;
    const engine::Picture& s = art.sparkle;
    for (int j = 0; j < 2; ++j) {
      if (blink != j) continue;
      const double side = j == 0 ? -1 : 1;
      items.push_back(art_item(s, "sparkle", art, px, cx + side * 0.28 * cw - s.width * px / 2,
                               at.head_y - s.height * px - t * 0.25 * cw, alpha));
    }
  }
  const engine::Picture& heart = art.heart;
  for (const engine::Heart& h : o.hearts) {
    // Hearts may be given a start still to come, so that they rise one after another.
    if (now < h.since) continue;
    const double t = (now - h.since) / engine::Life::heart;
    // The sway is one art pixel either way; dx shifts its phase so that hearts side by side do not
    // move in step.
    const double x = cx + h.dx * 0.5 * cw - heart.width * px / 2 + std::sin(6 * t + 9 * h.dx) * px;
    const double y = at.head_y - heart.height * px - t * 0.35 * cw;
    items.push_back(art_item(heart, "heart", art, px, x, y, engine::fade_after(t, 0.7)));
  }
  return items;
}

std::optional<OverlayItem> hat_item(const std::string& hat, double head_x, double head_y, bool mirrored,
                                    const OverlayPlace& place, const engine::PetArt& art) {
  const engine::Picture* rows = find(art.hats, hat);
  if (!rows) return std::nullopt;
  const At at = at_of(place);
  const double sx = place.cell_w > 0 ? place.cw / place.cell_w : 0, sy = place.cell_h > 0 ? place.sh / place.cell_h : 0;
  // The head point belongs to the unmirrored cell: 60 in a cell 192 wide becomes 132.
  const double hx = mirrored ? place.cell_w - head_x : head_x;
  const double left = hx * sx - rows->width * at.px / 2;
  // Two art rows of the hat reach below the head point, so it sits on the head rather than above
  // it.
  const double top = place.margin + head_y * sy - (rows->height - 2) * at.px - std::round(place.lift);
  return art_item(*rows, "hat:" + hat, art, at.px, left, top, 1);
}

std::vector<OverlayItem> grip_items(const engine::Rect& grip, double margin) {
  std::vector<OverlayItem> items;
  const int n = snap(grip.w), x = snap(grip.x), y = snap(grip.y + margin);
  // The light steps go first, one pixel to the left, and the dark ones over them. The steps are
  // diagonals of 1, 4 and 7 pixels ending at the square's right edge: with n 12 the longest runs
  // from (5, 0) to (11, 6).
  for (auto [colour, alpha, shift] : {std::tuple{0xffffffu, 0.9, -1}, std::tuple{0x000000u, 0.85, 0}})
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i <= 3 * j; ++i) items.push_back(fill(x + (n - 1 - 3 * j + i + shift), y + i, 1, 1, colour, alpha));
  return items;
}

}  // namespace tumbleden::pets
