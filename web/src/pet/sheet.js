// The sheet model: which sheet cell shows which behaviour row and frame, how long a frame lasts, and
// the drawn bounds of each row. Built from the pet's library entry; everything a library entry can
// get wrong (missing rows, counts of 0, delays that are not numbers) is read as a usable value here,
// so the behaviour never divides by it.

import { reflectBounds, runRows } from "../shared/runrows.js";

export const ROW = {
  idle: 0,
  runRight: 1,
  runLeft: 2,
  wave: 3,
  jump: 4,
  rest: 5,
  waiting: 6,
  think: 7,
  review: 8,
  lookA: 9,
  lookB: 10,
};
// Frame time of each behaviour row when the sheet gives no per-frame delays.
export const ROW_MS = [180, 120, 120, 150, 110, 190, 170, 160, 200, 150, 150];

export const GRID_CELL_W = 192;
export const GRID_CELL_H = 208;
const GRID_COLS = 8;
const MISSING_DELAY_MS = 100;

const isNum = (v) => typeof v === "number" && Number.isFinite(v);
const isPositive = (v) => isNum(v) && v > 0;
// A cell is at least a pixel and no larger than any image can be.
const isCellSize = (v) => isNum(v) && v >= 1 && v <= 1e6;
const frameCount = (v, most) => (isNum(v) && v >= 1 ? Math.min(Math.floor(v), most) : 1);

// A row's bounds lie within its cell; a bound that is not a number is the cell's edge.
const within = (v, size, missing) => (isNum(v) ? Math.max(0, Math.min(size, v)) : missing);

function rowRecord(raw, cellW, cellH, mostFrames) {
  const r = raw !== null && typeof raw === "object" ? raw : {};
  return {
    frames: frameCount(r.frames, mostFrames),
    top: within(r.top, cellH, 0),
    bottom: within(r.bottom, cellH, cellH),
    left: within(r.left, cellW, 0),
    right: within(r.right, cellW, cellW),
  };
}

export { runRows };

export class SheetModel {
  constructor(entry, flipped = false) {
    const e = entry !== null && typeof entry === "object" ? entry : {};
    const layout = e.layout !== null && typeof e.layout === "object" ? e.layout : {};
    const entryRows = Array.isArray(e.rows) ? e.rows : [];
    this.animated = layout.kind === "animation";

    if (this.animated) {
      this.version = 1;
      this.cellW = isCellSize(layout.cellW) ? layout.cellW : GRID_CELL_W;
      this.cellH = isCellSize(layout.cellH) ? layout.cellH : GRID_CELL_H;
      const only = rowRecord(entryRows[0], this.cellW, this.cellH, Number.MAX_SAFE_INTEGER);
      this.rows = Array.from({ length: 9 }, () => only);
      const delays = Array.isArray(layout.delays) ? layout.delays.slice(0, only.frames) : [];
      this.delays = delays.map((d) => (isPositive(d) ? d : MISSING_DELAY_MS));
      this.faces = layout.faces === "left" ? -1 : 1;
      this.pixelated = layout.pixelated === true;
      this.cols = isNum(layout.cols) && layout.cols >= 1 ? Math.floor(layout.cols) : only.frames;
      this.sheetRows = null;
      this.mirrors = null;
    } else {
      this.version = e.version === 2 ? 2 : 1;
      this.cellW = GRID_CELL_W;
      this.cellH = GRID_CELL_H;
      this.delays = null;
      this.faces = 1;
      this.pixelated = false;
      this.cols = GRID_COLS;
      const count = this.version === 2 ? 11 : 9;
      const present = (r) => r < count && entryRows[r] !== null && typeof entryRows[r] === "object";
      const run = runRows(e.runFacing, flipped);
      this.sheetRows = Array.from({ length: count }, (_, i) => {
        const r = i === ROW.runRight ? run.right : i === ROW.runLeft ? run.left : i;
        return present(r) ? r : 0;
      });
      this.mirrors = Array.from(
        { length: count },
        (_, i) => (i === ROW.runRight && run.mirrorRight) || (i === ROW.runLeft && run.mirrorLeft),
      );
      // More frames than the grid has columns would show the next sheet row's cells.
      this.rows = this.sheetRows.map((r) => rowRecord(entryRows[r], this.cellW, this.cellH, GRID_COLS));
      this.usedRows = Array.from({ length: count }, (_, r) => r).filter(present);
      this.usedFrames = this.usedRows.map(
        (r) => rowRecord(entryRows[r], this.cellW, this.cellH, GRID_COLS).frames,
      );
    }
    this.reflected = this.rows.map((b) => reflectBounds(b, this.cellW));
    this.unit = GRID_CELL_H / this.cellH;
    this.maxTop = Math.max(...this.rows.map((b) => b.top));
  }

  row(i) {
    return this.rows[i] ?? this.rows[0];
  }

  // The record as drawn: mirrored for grid run rows that are mirrored, and for a flipped animation.
  bounds(i, flipped) {
    return (flipped ? this.reflected[i] : this.rows[i]) ?? (flipped ? this.reflected[0] : this.rows[0]);
  }

  frames(i) {
    return this.row(i).frames;
  }

  frameMs(i, frame) {
    if (this.delays !== null) return this.delays[frame] ?? MISSING_DELAY_MS;
    return ROW_MS[i] ?? ROW_MS[0];
  }

  mirrored(i) {
    return this.mirrors !== null && this.mirrors[i] === true;
  }

  // Whether the behaviour row is drawn mirrored for a pet facing dir.
  flippedFor(i, dir) {
    return this.animated ? dir !== this.faces : this.mirrored(i);
  }

  cellIndex(i, frame) {
    const last = this.frames(i) - 1;
    const f = Math.max(0, Math.min(frame, last));
    if (this.animated) return f;
    return (this.sheetRows[i] ?? 0) * GRID_COLS + f;
  }

  // A row's drawn bounds relative to the anchor (the cell's bottom centre at the row's feet) at scale k.
  extents(i, flipped, k, out) {
    const b = this.bounds(i, flipped);
    const half = this.cellW / 2;
    out.left = (b.left - half) * k;
    out.right = (b.right - half) * k;
    out.height = (b.bottom - b.top) * k;
    return out;
  }

  // The running pet's widest reach: the runRight row as it is and, for an animation, mirrored too.
  runExtents(k, out) {
    const b = this.bounds(ROW.runRight, false);
    let left = b.left;
    let right = b.right;
    if (this.animated) {
      const m = this.bounds(ROW.runRight, true);
      left = Math.min(left, m.left);
      right = Math.max(right, m.right);
    }
    const half = this.cellW / 2;
    out.extL = (left - half) * k;
    out.extR = (right - half) * k;
    return out;
  }

  cellOrigin(cell) {
    return {
      x: (cell % this.cols) * this.cellW,
      y: Math.floor(cell / this.cols) * this.cellH,
    };
  }

  cells() {
    if (this.animated) return Array.from({ length: this.rows[0].frames }, (_, f) => f);
    return this.usedRows.flatMap((r, i) =>
      Array.from({ length: this.usedFrames[i] }, (_, f) => r * GRID_COLS + f),
    );
  }
}

export const buildSheet = (entry, flipped = false) => new SheetModel(entry, flipped);
