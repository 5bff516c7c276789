// Which clicks the pet's window takes: the page's own hit test against the masks, the resize grip's
// square, and the window's input shape (the rest of the window lets clicks through to what lies
// below). All positions are logical points; "cell area" is the window below its margin.
import { maskHit, maskRects } from "./masks.js";

export const GRIP_SIZE = 12;
const GRIP_SLACK = 2;

// The grip's square in the cell area: the top-right corner of the drawn row's bounds.
export function gripSquare(sheet, row, mirrored, w) {
  const b = sheet.bounds(row, mirrored);
  const f = w / sheet.cellW;
  return {
    x: Math.min(w - GRIP_SIZE, Math.round(b.right * f)),
    y: Math.max(0, Math.round(b.top * f) - GRIP_SLACK),
    size: GRIP_SIZE,
  };
}

// Whether a window point lies on the grip or within its slack.
export function onGrip(grip, margin, x, y) {
  const top = grip.y + margin;
  return (
    x >= grip.x - GRIP_SLACK &&
    x < grip.x + grip.size + GRIP_SLACK &&
    y >= top - GRIP_SLACK &&
    y < top + grip.size + GRIP_SLACK
  );
}

// The page's hit test of the cursor (screen points) against the cell shown.
// v: { cursor, masks, sheet, cell, mirrored, origin, margin, lift, w, h, den (notch lane only) }
export function pageHit(v) {
  const c = v.cursor;
  if (c === null || v.masks === null) return false;
  const den = v.den;
  if (den != null && c.y <= den.floor && c.x >= den.hideLeft && c.x <= den.hideRight) return false;
  const x = c.x - v.origin.x;
  const y = c.y - v.origin.y - v.margin + v.lift;
  if (!(x >= 0 && y >= 0 && x < v.w && y < v.h)) return false;
  let cx = (x * v.sheet.cellW) / v.w;
  if (v.mirrored) cx = v.sheet.cellW - cx;
  return maskHit(v.masks, v.cell, cx, (y * v.sheet.cellH) / v.h);
}

// The cells of every frame of a behaviour row.
export function rowCells(sheet, row) {
  const cells = [];
  for (let f = 0; f < sheet.frames(row); f++) cells.push(sheet.cellIndex(row, f));
  return cells;
}

// What the input shape depends on; the shape is sent again only when this changes.
export function shapeKey(v) {
  if (v.interactive) return "whole";
  const g = v.grip;
  const grip = g === null ? "-" : `${g.x},${g.y}`;
  return `${v.row}|${v.mirrored}|${v.w}x${v.h}|${v.margin - v.lift}|${grip}`;
}

// The window's input shape: null (the whole window) while interactive, else the rectangles
// [x, y, w, h] of the union of the row's frames, and the grip grown by its slack while it shows.
// v: { interactive, masks, sheet, row, mirrored, w, h, margin, lift, grip }
export function inputShape(v) {
  if (v.interactive) return null;
  const { sheet, w, h } = v;
  const o = v.margin - v.lift;
  const fx = w / sheet.cellW;
  const fy = h / sheet.cellH;
  const rects = [];
  if (v.masks !== null) {
    for (const [x0, y0, x1, y1] of maskRects(v.masks, rowCells(sheet, v.row))) {
      const a = v.mirrored ? sheet.cellW - x1 : x0;
      const b = v.mirrored ? sheet.cellW - x0 : x1;
      const left = Math.floor(a * fx);
      const right = Math.ceil(b * fx);
      const top = Math.floor(y0 * fy + o);
      const bottom = Math.ceil(y1 * fy + o);
      rects.push([left, top, right - left, bottom - top]);
    }
  }
  const g = v.grip;
  if (g !== null)
    rects.push([
      g.x - GRIP_SLACK,
      g.y + v.margin - GRIP_SLACK,
      g.size + 2 * GRIP_SLACK,
      g.size + 2 * GRIP_SLACK,
    ]);
  return rects;
}
