// The preview stage's rows: what each shows of the sheet, for how long each frame stays, and where
// a frame's cell lies. Without the DOM, so node can test it.
import { runRows } from "../shared/runrows.js";

const GRID_CELL_W = 192;
const GRID_CELL_H = 208;
const GRID_COLS = 8;
const MISSING_DELAY_MS = 100;
export const MAX_FRAME_BUTTONS = 24;

const GRID_NAMES = [
  "Idle",
  "Run right",
  "Run left",
  "Waving",
  "Jumping",
  "Failed",
  "Waiting",
  "Running",
  "Review",
  "Look 1",
  "Look 2",
];
const GRID_MS = [180, 120, 120, 150, 110, 190, 170, 160, 200];
const LATE_ROW_MS = 400;

const isNum = (v) => typeof v === "number" && Number.isFinite(v);
const frameCount = (v, most) => (isNum(v) && v >= 1 ? Math.min(Math.floor(v), most) : 1);
const cellSize = (v, missing) => (isNum(v) && v >= 1 && v <= 1e6 ? Math.floor(v) : missing);

/**
 * The rows the preview offers for a library entry: {animated, cellW, cellH, cols, pixelated, rows}, each row
 * {name, title, frames, sheetRow, mirrored, ms: [per frame]}. `flipped` is whether the pet's key
 * is in the setting runFlipped.
 */
export function previewRows(entry, flipped = false) {
  const e = entry && typeof entry === "object" ? entry : {};
  const layout = e.layout && typeof e.layout === "object" ? e.layout : {};
  const rows = Array.isArray(e.rows) ? e.rows : [];
  if (layout.kind === "animation") {
    const frames = frameCount(rows[0]?.frames, 100000);
    const delays = Array.isArray(layout.delays) ? layout.delays : [];
    const ms = Array.from({ length: frames }, (_, f) =>
      isNum(delays[f]) && delays[f] > 0 ? delays[f] : MISSING_DELAY_MS,
    );
    return {
      animated: true,
      cellW: cellSize(layout.cellW, GRID_CELL_W),
      cellH: cellSize(layout.cellH, GRID_CELL_H),
      cols: isNum(layout.cols) && layout.cols >= 1 ? Math.floor(layout.cols) : frames,
      pixelated: true,
      rows: [{ name: "Animation", title: `${frames} frames`, frames, sheetRow: 0, mirrored: false, ms }],
    };
  }
  const run = runRows(e.runFacing, flipped);
  const out = [];
  for (let i = 0; i < rows.length; i++) {
    let sheetRow = i;
    let mirrored = false;
    if (i === 1) [sheetRow, mirrored] = [run.right, run.mirrorRight];
    if (i === 2) [sheetRow, mirrored] = [run.left, run.mirrorLeft];
    if (sheetRow >= rows.length) sheetRow = i;
    const frames = frameCount(rows[sheetRow]?.frames, GRID_COLS);
    const each = i < GRID_MS.length ? GRID_MS[i] : LATE_ROW_MS;
    out.push({
      name: GRID_NAMES[i] ?? `Row ${i + 1}`,
      title: `${frames} frames`,
      frames,
      sheetRow,
      mirrored,
      ms: Array.from({ length: frames }, () => each),
    });
  }
  return {
    animated: false,
    cellW: GRID_CELL_W,
    cellH: GRID_CELL_H,
    cols: GRID_COLS,
    pixelated: true,
    rows: out,
  };
}

// Where frame f of a row lies on the sheet.
export function frameCell(model, row, f) {
  const cell = model.animated ? f : row.sheetRow * GRID_COLS + f;
  return { x: (cell % model.cols) * model.cellW, y: Math.floor(cell / model.cols) * model.cellH };
}
