// A library pet's sprite sheet for the pages that draw a pet themselves: where a row's frame lies
// (the preview's cell rules), loading the sheet into a bitmap, and drawing one frame of it. The
// bitmap comes from the fetched bytes, so a canvas it is drawn on stays readable.
import { frameCell, previewRows } from "./preview.js";

// {cellW, cellH, rows, cell(row, frame) → {x, y, mirrored} or null}. Row 0 frame 0 is the idle
// pose: the sheet's first cell, never mirrored.
export function sheetLayout(entry, flipped = false) {
  const model = previewRows(entry, flipped);
  return {
    cellW: model.cellW,
    cellH: model.cellH,
    rows: model.rows.length,
    cell(row, frame) {
      const r = model.rows[row] ?? (row === 0 ? { sheetRow: 0, frames: 1, mirrored: false } : null);
      if (!r) return null;
      const f = Number.isInteger(frame) && frame >= 0 ? frame % r.frames : 0;
      return { ...frameCell(model, r, f), mirrored: r.mirrored };
    },
    frames: (row) => model.rows[row]?.frames ?? 1,
  };
}

// The decoded sheet; the caller closes it when done. Fails when it can't be fetched or decoded.
export async function loadSheet(url, deps = globalThis) {
  if (typeof url !== "string" || url === "") throw new Error("This pet has no sheet.");
  const answer = await deps.fetch(url);
  if (!answer.ok) throw new Error(`The sheet didn't load (${answer.status}).`);
  return deps.createImageBitmap(await answer.blob());
}

// Draws one cell of the sheet at (x, y), `scale` times its size, sharp and mirrored where the row is.
export function drawCell(ctx, sheet, layout, cell, x, y, scale = 1) {
  const w = layout.cellW * scale;
  const h = layout.cellH * scale;
  ctx.imageSmoothingEnabled = false;
  ctx.save();
  if (cell.mirrored) {
    ctx.translate(x + w, y);
    ctx.scale(-1, 1);
  } else {
    ctx.translate(x, y);
  }
  ctx.drawImage(sheet, cell.x, cell.y, layout.cellW, layout.cellH, 0, 0, w, h);
  ctx.restore();
}
