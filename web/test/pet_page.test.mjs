import assert from "node:assert/strict";
import { test } from "node:test";

import { firstCell, placeCell } from "../src/pet/page.js";

test("the first cell is the grid's or the animation's", () => {
  assert.deepEqual(firstCell({ layout: { kind: "zarvo" } }), { w: 192, h: 208, pixelated: true });
  assert.deepEqual(firstCell({}), { w: 192, h: 208, pixelated: true });
  assert.deepEqual(firstCell({ layout: { kind: "animation", cellW: 64, cellH: 48, pixelated: false } }), {
    w: 64,
    h: 48,
    pixelated: false,
  });
  // A layout without a usable cell size falls back to the grid.
  assert.deepEqual(firstCell({ layout: { kind: "animation", cellW: 0, cellH: 48 } }).w, 192);
});

test("the cell fills the window at its size and stands on the bottom edge", () => {
  assert.deepEqual(placeCell({ w: 192, h: 208 }, 96, 104), { x: 0, y: 0, w: 96, h: 104 });
  assert.deepEqual(placeCell({ w: 64, h: 32 }, 96, 104), { x: 0, y: 56, w: 96, h: 48 });
});
