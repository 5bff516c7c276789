import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { ROW, buildSheet } from "../src/pet/sheet.js";
import { animation, animationEntry, grid, gridEntry } from "./pet-fixtures.mjs";

describe("grid sheet", () => {
  it("lays cells out in 8 columns of 192 × 208, row by row", () => {
    const sheet = grid();
    assert.equal(sheet.unit, 1);
    assert.equal(sheet.cellIndex(ROW.wave, 2), 3 * 8 + 2);
    assert.deepEqual(sheet.cellOrigin(13), { x: 5 * 192, y: 208 });
    assert.equal(sheet.frameMs(ROW.rest, 0), 190);
    assert.equal(sheet.delays, null);
    assert.equal(sheet.cells().length, 6 + 8 + 8 + 4 + 5 + 8 + 6 + 6 + 6 + 8 + 8);
    assert.deepEqual(sheet.cells().slice(5, 8), [5, 8, 9]);
  });

  it("reads a version-1 sheet's look rows, and any missing row, as row 0", () => {
    const v1 = grid({ version: 1 });
    assert.equal(v1.version, 1);
    assert.equal(v1.cells().length, 6 + 8 + 8 + 4 + 5 + 8 + 6 + 6 + 6);
    assert.equal(v1.cellIndex(ROW.lookA, 3), 3);
    assert.equal(v1.row(ROW.lookB), v1.row(0));
    const holes = buildSheet({
      ...gridEntry(),
      rows: [{ frames: 6, top: 1, bottom: 2, left: 3, right: 4 }, null, null, "x"],
    });
    assert.equal(holes.cellIndex(ROW.wave, 1), 1);
    assert.deepEqual(holes.row(ROW.wave), holes.row(0));
    assert.deepEqual(holes.cells(), [0, 1, 2, 3, 4, 5]);
  });

  it("keeps frame counts between 1 and the grid's 8 columns", () => {
    const rows = [{ frames: 0 }, { frames: -3 }, { frames: 2.7 }, { frames: 1e6 }, { frames: "6" }];
    const sheet = buildSheet(gridEntry({ rows }));
    assert.deepEqual(
      [0, 1, 2, 3, 4].map((r) => sheet.frames(r)),
      [1, 1, 2, 8, 1],
    );
    assert.equal(sheet.cellIndex(3, 50), 3 * 8 + 7, "a frame past the row's end shows its last cell");
  });
});

describe("run rows", () => {
  // [runFacing, flipped, sheet row of runRight, of runLeft, runRight mirrored, runLeft mirrored]
  const cases = [
    [null, false, 1, 2, false, false],
    [null, true, 2, 1, false, false],
    [{ row1: "right", row2: "left", base: 1 }, false, 1, 2, false, false],
    [{ row1: "right", row2: "left", base: 1 }, true, 2, 1, false, false],
    [{ row1: "left", row2: "right", base: 1 }, false, 2, 1, false, false],
    [{ row1: "left", row2: "right", base: 1 }, true, 1, 2, false, false],
    [{ row1: "right", row2: "right", base: 1 }, false, 1, 1, false, true],
    [{ row1: "right", row2: "right", base: 1 }, true, 1, 1, true, false],
    [{ row1: "right", row2: "right", base: 2 }, false, 2, 2, false, true],
    [{ row1: "left", row2: "left", base: 1 }, false, 1, 1, true, false],
    [{ row1: "left", row2: "left", base: 2 }, true, 2, 2, false, true],
    [{ row1: "up", row2: "left", base: 1 }, false, 1, 2, false, false],
  ];
  for (const [runFacing, flipped, right, left, mirrorRight, mirrorLeft] of cases) {
    it(`${JSON.stringify(runFacing)}${flipped ? " flipped" : ""}`, () => {
      const sheet = buildSheet(gridEntry({ runFacing }), flipped);
      assert.equal(sheet.cellIndex(ROW.runRight, 0), right * 8);
      assert.equal(sheet.cellIndex(ROW.runLeft, 0), left * 8);
      assert.equal(sheet.mirrored(ROW.runRight), mirrorRight);
      assert.equal(sheet.mirrored(ROW.runLeft), mirrorLeft);
    });
  }

  it("reflects a mirrored row's bounds in the 192-pixel cell", () => {
    const sheet = buildSheet(gridEntry({ runFacing: { row1: "left", row2: "left", base: 1 } }));
    const out = {};
    assert.deepEqual(sheet.extents(ROW.runRight, true, 1, out), {
      left: 192 - 140 - 96,
      right: 192 - 50 - 96,
      height: 159,
    });
    assert.deepEqual(sheet.extents(ROW.runRight, false, 0.5, out), { left: -23, right: 22, height: 79.5 });
  });
});

describe("animation layout", () => {
  it("plays the one animation for every behaviour row, with the layout's delays", () => {
    const sheet = animation({ faces: "left", delays: [50, 0, -1, "70", 1e9] });
    assert.equal(sheet.animated, true);
    assert.equal(sheet.version, 1);
    assert.equal(sheet.unit, 2);
    assert.equal(sheet.faces, -1);
    assert.equal(sheet.cellIndex(ROW.rest, 3), 3);
    assert.equal(sheet.cellIndex(ROW.jump, 99), 5);
    assert.deepEqual(sheet.cellOrigin(4), { x: 96, y: 104 });
    assert.deepEqual(sheet.cells(), [0, 1, 2, 3, 4, 5]);
    assert.deepEqual(
      [0, 1, 2, 3, 4, 5].map((f) => sheet.frameMs(ROW.idle, f)),
      [50, 100, 100, 100, 1e9, 100],
    );
    assert.equal(sheet.row(ROW.lookB), sheet.row(ROW.idle));
  });

  it("is drawn mirrored whenever the pet faces away from its artwork", () => {
    const left = animation({ faces: "left" });
    assert.equal(left.flippedFor(ROW.idle, 1), true);
    assert.equal(left.flippedFor(ROW.idle, -1), false);
    assert.equal(animation().flippedFor(ROW.runLeft, -1), true);
  });

  it("reaches as far as the run row mirrored or not", () => {
    const out = {};
    // left 20, right 70 of 96, mirrored 26 .. 76: reach 20 .. 76 around the centre 48, at k 2.
    assert.deepEqual(animation().runExtents(2, out), { extL: -56, extR: 56 });
  });

  // Cell sizes, column counts and frame counts that are unusable fall back rather than divide.
  for (const [name, layout, rows, expect] of [
    ["cellH 0", { cellH: 0 }, undefined, { unit: 1, cellH: 208 }],
    ["string cell size", { cellW: "96", cellH: "104" }, undefined, { cellW: 192, cellH: 208 }],
    ["cols 0", { cols: 0 }, undefined, { cols: 6 }],
    ["no rows", {}, [], { frames: 1 }],
    ["10^6 frames", {}, [{ frames: 1e6, top: 0, bottom: 9, left: 0, right: 9 }], { frames: 1e6 }],
  ]) {
    it(`reads ${name} as a usable sheet`, () => {
      const entry = animationEntry();
      const sheet = buildSheet({
        ...entry,
        layout: { ...entry.layout, ...layout },
        rows: rows ?? entry.rows,
      });
      for (const [key, value] of Object.entries(expect)) {
        assert.equal(key === "frames" ? sheet.frames(0) : sheet[key], value, key);
      }
      const origin = sheet.cellOrigin(sheet.cellIndex(0, 5));
      assert.ok(Number.isFinite(origin.x) && Number.isFinite(origin.y));
    });
  }

  it("reads an entry that is not an object as a one-frame grid pet", () => {
    for (const entry of [null, "pet", 5, {}]) {
      const sheet = buildSheet(entry);
      assert.equal(sheet.animated, false);
      assert.equal(sheet.frames(ROW.jump), 1);
      assert.deepEqual(sheet.row(ROW.jump), { frames: 1, top: 0, bottom: 208, left: 0, right: 192 });
    }
  });
});
