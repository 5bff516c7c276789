// Where a pet's frames lie on its sheet, and loading the sheet.
import { describe, it } from "node:test";
import assert from "node:assert/strict";

import { loadSheet, sheetLayout } from "../src/manager/sheet.js";

describe("sheet layout", () => {
  it("finds a row's frame in both layouts, the idle pose first and unmirrored", () => {
    const grid = sheetLayout({
      layout: { kind: "zarvo" },
      rows: Array(9).fill({ frames: 4 }),
      runFacing: { row1: "left", row2: "left", base: 1 },
    });
    const anim = sheetLayout({
      layout: { kind: "animation", cellW: 10, cellH: 20, cols: 3 },
      rows: [{ frames: 5 }],
    });
    const cases = [
      [grid, 0, 0, { x: 0, y: 0, mirrored: false }],
      [grid, 1, 1, { x: 192, y: 208, mirrored: true }],
      [grid, 2, 5, { x: 192, y: 208, mirrored: false }],
      [grid, 3, 2, { x: 384, y: 624, mirrored: false }],
      [anim, 0, 0, { x: 0, y: 0, mirrored: false }],
      [anim, 0, 4, { x: 10, y: 20, mirrored: false }],
    ];
    for (const [layout, row, frame, cell] of cases)
      assert.deepEqual(layout.cell(row, frame), cell, `${row}/${frame}`);
    assert.deepEqual([grid.cellW, grid.cellH, anim.cellW, anim.cellH], [192, 208, 10, 20]);
    assert.equal(grid.cell(20, 0), null);
    // An entry with no rows still has its idle cell.
    assert.deepEqual(sheetLayout({}).cell(0, 0), { x: 0, y: 0, mirrored: false });
  });

  it("loads a sheet into a bitmap and fails on a missing or broken one", async () => {
    const deps = (answer) => ({
      fetch: async () => answer,
      createImageBitmap: async (blob) => {
        if (blob !== "png") throw new Error("not an image");
        return { closed: false };
      },
    });
    assert.deepEqual(
      await loadSheet("tumbleden://localhost/sheet/a", deps({ ok: true, blob: async () => "png" })),
      {
        closed: false,
      },
    );
    await assert.rejects(loadSheet("tumbleden://localhost/sheet/a", deps({ ok: false, status: 404 })));
    await assert.rejects(
      loadSheet("tumbleden://localhost/sheet/a", deps({ ok: true, blob: async () => "junk" })),
    );
    await assert.rejects(loadSheet(undefined, deps({ ok: true, blob: async () => "png" })));
  });
});
