// Drawing the bead boards and the habits picture on canvases. Names and units are canvas text, never
// markup; colours that are no colours draw in the first swatch.
import { drawIcon, shade } from "./icons.js";
import {
  PICTURE,
  boardColumns,
  list,
  monthLabels,
  num,
  partialQuarters,
  pictureBoardHeight,
  rowLetters,
  safeColour,
  targetOf,
  text,
} from "./habits.js";

export const LOOKS = {
  light: {
    face: "#dfe5ec",
    peg: "#c9d1db",
    ink: "#5a6472",
    missed: "#b9a3a8",
    rest: "#8fa3b8",
    wall: "#eef2f6",
  },
  dark: {
    face: "#2b2a35",
    peg: "#383744",
    ink: "#a7a6b6",
    missed: "#5d4852",
    rest: "#5d7391",
    wall: "#15141b",
  },
};
export const BOARD_GUTTER = 14;
export const BOARD_TOP = 12;
const FONT = '9px "Pixel", ui-monospace, monospace';

// One bead in a cell of `pitch` pixels at (x, y).
export function drawBead(ctx, mark, count, target, colour, look, x, y, pitch) {
  const s = pitch - 1;
  const hole = pitch >= 8;
  const ring = (ink) => {
    ctx.fillStyle = ink;
    ctx.fillRect(x + 1, y, s - 2, s);
    ctx.fillRect(x, y + 1, s, s - 2);
  };
  const centre = () => {
    if (!hole) return;
    ctx.fillStyle = look.face;
    ctx.fillRect(x + Math.floor(s / 2) - 1, y + Math.floor(s / 2) - 1, 2, 2);
  };
  switch (mark) {
    case "D":
      ring(colour);
      ctx.fillStyle = shade(colour, 0.5);
      ctx.fillRect(x + 1, y + 1, 2, 1);
      centre();
      break;
    case "P": {
      ring(look.peg);
      const h = Math.round((s * partialQuarters(count, target)) / 4);
      ctx.fillStyle = colour;
      ctx.fillRect(x + 1, y + s - h, s - 2, h);
      centre();
      break;
    }
    case "O":
      ring(colour);
      ctx.fillStyle = look.face;
      ctx.fillRect(x + 1, y + 1, s - 2, s - 2);
      break;
    case "R":
      ctx.fillStyle = look.rest;
      ctx.fillRect(x + 1, y + Math.floor(s / 2), s - 2, 1);
      break;
    case "M":
      ctx.fillStyle = look.missed;
      ctx.fillRect(x + Math.floor(s / 2) - 1, y + Math.floor(s / 2) - 1, 2, 2);
      break;
    case "N":
      ctx.fillStyle = look.peg;
      ctx.fillRect(x + Math.floor(s / 2), y + Math.floor(s / 2), 1, 1);
      break;
    default:
      ctx.fillStyle = look.peg;
      ctx.fillRect(x + Math.floor(s / 2), y + Math.floor(s / 2), 1, 1);
  }
}

// The board of a row: weekday letters beside every other row, month names above. Returns the
// board's columns so clicks can be mapped back to days.
export function drawBoard(ctx, row, weekStart, pitch, weeks, look, { labels = true, x0 = 0, y0 = 0 } = {}) {
  const board = boardColumns(row, weekStart, weeks);
  const colour = safeColour(row?.colour);
  const cells = text(row?.cells);
  const counts = list(row?.counts);
  const target = targetOf(row);
  const left = x0 + (labels ? BOARD_GUTTER : 0);
  const top = y0 + (labels ? BOARD_TOP : 0);
  ctx.font = FONT;
  ctx.textBaseline = "top";
  if (labels) {
    ctx.fillStyle = look.ink;
    rowLetters(weekStart).forEach((l, r) => {
      if (r % 2 === 0) ctx.fillText(l, x0, top + r * pitch - 1);
    });
    for (const m of monthLabels(board)) ctx.fillText(m.text, left + m.column * pitch, y0);
  }
  board.columns.forEach((col, c) => {
    const x = left + c * pitch;
    if (col.fused) {
      ctx.fillStyle = shade(colour, 0.55);
      ctx.globalAlpha = 0.45;
      ctx.fillRect(x, top, pitch - 1, 7 * pitch - 1);
      ctx.globalAlpha = 1;
    }
    col.days.forEach((index, r) => {
      if (index == null) return;
      const mark = index < cells.length ? cells[index] : "";
      drawBead(ctx, mark, num(counts[index]), target, colour, look, x, top + r * pitch, pitch);
    });
  });
  return { board, left, top };
}

export const boardSize = (pitch, weeks) => ({
  width: BOARD_GUTTER + weeks * pitch,
  height: BOARD_TOP + 7 * pitch,
});

// The picture at 800 × 450, drawn into `ctx`. `side` draws the portrait and pet column, if any.
export function drawPicture(ctx, layout, view, { weeks, look, side, address }) {
  const { width: W, height: H, margin } = PICTURE;
  ctx.fillStyle = look.wall;
  ctx.fillRect(0, 0, W, H);
  ctx.fillStyle = look.face;
  for (let y = 0; y < H; y += 8) ctx.fillRect(0, y, W, 1);
  ctx.fillStyle = look.ink;
  ctx.font = '16px "Pixel", ui-monospace, monospace';
  ctx.textBaseline = "top";
  ctx.fillText(layout.title, margin, 14);
  const p = layout.pitch;
  let y = 48;
  ctx.font = FONT;
  for (const b of layout.boards) {
    const colour = safeColour(b.row.colour);
    drawIcon(ctx, text(b.row.icon), colour, margin, y);
    ctx.fillStyle = look.ink;
    if (b.name) ctx.fillText(b.name, margin + 14, y, layout.width - 120);
    const w = ctx.measureText(b.right).width;
    ctx.fillText(b.right, margin + layout.width - w, y);
    drawBoard(ctx, b.row, num(view?.weekStart), p, weeks, look, {
      labels: false,
      x0: margin + 14,
      y0: y + (b.name ? 14 : 12),
    });
    y += pictureBoardHeight(p, Boolean(b.name));
  }
  if (side) side(ctx, W - margin - PICTURE.side + 10, 48);
  ctx.fillStyle = look.ink;
  ctx.fillText(layout.footer, margin, H - 24);
  if (address) {
    const w = ctx.measureText(address).width;
    ctx.fillText(address, W - margin - w, H - 24);
    drawIcon(ctx, "heart", "#d95763", W - margin - w - 14, H - 25);
  }
}

// The picture doubled without smoothing, as PNG bytes.
export async function pictureBytes(small, doc = document) {
  const big = doc.createElement("canvas");
  big.width = 2 * PICTURE.width;
  big.height = 2 * PICTURE.height;
  const ctx = big.getContext("2d");
  ctx.imageSmoothingEnabled = false;
  ctx.drawImage(small, 0, 0, big.width, big.height);
  const blob = await new Promise((resolve, reject) =>
    big.toBlob((b) => (b ? resolve(b) : reject(new Error("The picture couldn't be made."))), "image/png"),
  );
  return { blob, bytes: new Uint8Array(await blob.arrayBuffer()) };
}
